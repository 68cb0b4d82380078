// Starting the kernel's writeback of a file's dirty pages without waiting
// for it, and the seam through which a test sees each start instead.
#ifndef EKVANE_PLATFORM_EKWRITEBACK_H
#define EKVANE_PLATFORM_EKWRITEBACK_H

#include "platform/ekabi.h"

#include <cstdint>

// Starts writeback of length bytes of fd from offset (sync_file_range with
// SYNC_FILE_RANGE_WRITE) and returns at once: 0, or -1 with errno. Pages
// already under writeback are left to finish.
int EKStartWriteback(int fd, uint64_t offset, uint64_t length);

// The writeback seam: a test installs a function that sees every start
// instead of the kernel (null restores the real one).
typedef int (*EKWritebackStarter)(int fd, uint64_t offset, uint64_t length);
void EKWritebackInstall(EKWritebackStarter starter);

#endif
