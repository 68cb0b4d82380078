// System log entries that the administrator sees.
#ifndef EKVANE_FOUNDATION_EKLOG_H
#define EKVANE_FOUNDATION_EKLOG_H

#include "platform/ekabi.h"

enum EK_LOG_TYPE : unsigned int {
    EK_LOG_CAMERA_ADD = 0x13300006,
    EK_LOG_CAMERA_DELETE = 0x13300007,
    EK_LOG_ROTATE_BY_DATE = 0x13300012,
    EK_LOG_ROTATE_BY_SIZE = 0x13300013,
    EK_LOG_EVENT_DELETE = 0x13300023,
    EK_LOG_PELQUA_ADD = 0x13300038,
    EK_LOG_PELQUA_DELETE = 0x13300039,
};

// The level of an entry type: 3, 2 or 1.
int EKLogLevel(unsigned int type);

// Writes one entry through the platform's system log; always 0.
int EKLog(EK_LOG_TYPE type, const char* arg1, const char* arg2, const char* arg3,
          const char* arg4);

#endif
