// Keeping the other subsystems' tables in step with the camera table. Made
// in ptz/ekdbsync.cpp, beside the presets and guards it cleans: the camera
// records include nothing of the floors above them.
#ifndef EKVANE_CAMERA_EKDBSYNC_H
#define EKVANE_CAMERA_EKDBSYNC_H

#include "platform/ekabi.h"

// Removes what other subsystems keep for a deleted camera: its patrols and
// presets, its guard and its place in the local deny lists. 0, or -1 when the
// presets or the privileges could not be cleaned.
int UpdateCameraRelatedTable(int camId);

#endif
