// Opening files whose names others can plant things at (fixed names in /tmp,
// files of an archive in a shared folder): a regular file only, never
// through a link, never a FIFO or device that could hold the caller.
#ifndef EKVANE_FOUNDATION_EKFILE_H
#define EKVANE_FOUNDATION_EKFILE_H

#include <cstdio>
#include <string>
#include <sys/types.h>

// open(2) of a regular file with the flags (O_CREAT makes it with mode); a
// file opened for writing must have no second hard link. A blocking
// descriptor, or -1 (errno set; ELOOP for a link, EINVAL for anything that
// is no regular file). O_TRUNC is applied only after the checks.
int EKOpenRegular(const std::string& path, int flags, mode_t mode = 0644);

// A read stream of a regular file, or null.
FILE* EKOpenRegularRead(const std::string& path);

// Reads one line without its line end; false at the end of the stream.
bool EKReadLine(FILE* file, std::string& line);

// Writes every byte, going on after a signal: true, or false when a write
// fails or writes nothing.
bool EKWriteAll(int fd, const std::string& bytes);

#endif
