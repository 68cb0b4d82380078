// Opening a file that must be a plain file: never through a symbolic link,
// and never blocking on a FIFO planted in its place.
#ifndef EKVANE_FOUNDATION_REGULARFILE_H
#define EKVANE_FOUNDATION_REGULARFILE_H

#include <string>
#include <sys/types.h>

// open(path, flags | O_NOFOLLOW | O_CLOEXEC, mode) that gives the descriptor
// only for a regular file; -1 otherwise (errno ELOOP for a link, EINVAL for
// another kind of file). O_TRUNC is applied only after the check.
int EKOpenRegularFile(const std::string& path, int flags, mode_t mode);

// Writes every byte, going on after a signal: true, or false when a write
// fails or writes nothing.
bool EKWriteAll(int fd, const std::string& bytes);

#endif
