// The recorder's list of each camera's PTZ presets (table preset).
#ifndef EKVANE_PTZ_PRESET_H
#define EKVANE_PTZ_PRESET_H

// Deletes the camera's patrols, then its presets. 0; -1 when the presets
// could not be deleted; -2 for a camera id below 1.
int PresetDeleteAll(int camId);

#endif
