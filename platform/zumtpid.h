// The platform's pid file reader.
#ifndef EKVANE_PLATFORM_ZUMTPID_H
#define EKVANE_PLATFORM_ZUMTPID_H

#include "platform/ekabi.h"

// The process id written in the pid file at path: decimal digits, blanks
// around them allowed. -1 when the file is missing, is no regular file (a
// link, a FIFO), or holds no process id.
int ZUMTReadPidFile(const char* path);

#endif
