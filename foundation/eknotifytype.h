// The notification types: which event a notification tells of. Their numbers
// index the filter's switches and the message tags.
#ifndef EKVANE_FOUNDATION_EKNOTIFYTYPE_H
#define EKVANE_FOUNDATION_EKNOTIFYTYPE_H

#include "platform/ekabi.h"

enum EK_NOTIFY_TYPE : int {
    EK_NOTIFY_TEST = 0,
    EK_NOTIFY_ADD_CAMERA = 1,
    EK_NOTIFY_DELETE_CAMERA = 2,
    EK_NOTIFY_CONNECTION_LOST = 3,
    EK_NOTIFY_CONNECTION_RESUME = 4,
    EK_NOTIFY_RECORDING_FAILED = 5,
    EK_NOTIFY_MOTION_DETECTED = 6,
    EK_NOTIFY_ALARM_TRIGGERED = 7,
    EK_NOTIFY_MOTION_ALARM_TRIGGERED = 8,
    EK_NOTIFY_ROTATION_LIMIT_REACHED = 9,
};

const int EK_NOTIFY_TYPE_COUNT = 10;

#endif
