// The placeholder set of a notification message, shared by the mail and the
// SMS sender.
#ifndef EKVANE_NOTIFY_NOTIFYPLACEHOLDERS_H
#define EKVANE_NOTIFY_NOTIFYPLACEHOLDERS_H

#include "platform/ekabi.h"

#include "notify/notificationfilter.h"
#include "platform/zumtcontainers.h"

class Camera;

// The size the set is allocated with.
const int EK_PLACEHOLDER_SET_SIZE = 512;

// Sets the placeholders of a message of type into *set: "%CAMERA%" for
// types 1 to 5 and 9; for types 6 to 8, when both eventTime (a time_t) and
// file (a C string) are given, "%EVENT_TIME%" (ctime_r without its newline),
// "%CAMERA%", "%FILE%" and, with cameraId, "%CAMERAID%". 0, or -1 when a
// value cannot be set.
int EKFillPlaceholders(EK_NOTIFY_TYPE type, Camera* camera, void* eventTime, void* file,
                       bool cameraId, ZUMTSZHASH** set);

#endif
