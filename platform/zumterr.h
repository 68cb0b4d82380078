// Stand-in for the platform's last-error word: the platform calls that fail
// set it, and callers read it for their log lines.
#ifndef EKVANE_PLATFORM_ZUMTERR_H
#define EKVANE_PLATFORM_ZUMTERR_H

#include "platform/ekabi.h"

// The error code of the calling thread's last failed platform call (0 when
// none failed).
int ZUMTErrGet();
void ZUMTErrSet(int code);

// Codes set by the stand-ins.
enum {
    ZUMT_ERR_NONE = 0x0000,
    ZUMT_ERR_NOT_FOUND = 0x0200,
    ZUMT_ERR_BAD_PARAMETER = 0x0D00,
    ZUMT_ERR_NO_SUCH_SHARE = 0x1A00,
    ZUMT_ERR_BUFFER_TOO_SMALL = 0x1B00,
};

#endif
