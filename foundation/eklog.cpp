/*
 * Sends an entry to the platform's system log under one fixed facility, with a level looked up
 * from its type; a type the switch does not list gets level 1.
 */
#include "foundation/eklog.h"

#include "platform/kyvolog.h"

namespace {
// The platform's facility of the recorder's entries.
const int kRecorderFacility = 8;
} // namespace

int EKLogLevel(unsigned int type)
{
    switch (type) {
    case 0x13300014:
    case 0x13300019:
    case 0x13300028:
    case 0x13300034:
        return 3;
    case 0x13300027:
    case 0x13300029:
        return 2;
    default:
        return 1;
    }
}

int EKLog(EK_LOG_TYPE type, const char* arg1, const char* arg2, const char* arg3,
          const char* arg4)
{
    KYVOLogSet1(kRecorderFacility, EKLogLevel(type), type, arg1, arg2, arg3, arg4);
    return 0;
}
