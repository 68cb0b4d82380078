// Diagnostic lines: "%s:%d:%s(): " with the source unit, the line and the
// bare function name, then the message. "%m" stands for the errno text.
#ifndef EKVANE_FOUNDATION_EKDIAG_H
#define EKVANE_FOUNDATION_EKDIAG_H

#include "platform/ekabi.h"

#include <syslog.h>

void EKDiagLine(int priority, const char* file, int line, const char* function,
                const char* format, ...) __attribute__((format(printf, 5, 6)));

// The two shorter forms some callers keep: "%s (%d) " with the source unit
// and the line, and the message alone.
void EKDiagLineShort(int priority, const char* file, int line, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
void EKDiagPlain(int priority, const char* format, ...) __attribute__((format(printf, 2, 3)));

#define EKSYSLOG(priority, ...) EKDiagLine((priority), __FILE__, __LINE__, __func__, __VA_ARGS__)
#define EKLOGERR(...) EKSYSLOG(LOG_ERR, __VA_ARGS__)
#define EKLOGWARN(...) EKSYSLOG(LOG_WARNING, __VA_ARGS__)
#define EKLOGERR_SHORT(...) EKDiagLineShort(LOG_ERR, __FILE__, __LINE__, __VA_ARGS__)
#define EKLOGERR_PLAIN(...) EKDiagPlain(LOG_ERR, __VA_ARGS__)

#endif
