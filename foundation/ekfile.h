// Opening files whose names others can plant things at (fixed names in /tmp,
// files of an archive in a shared folder): a regular file only, never
// through a link, never a FIFO or device that could hold the caller. A file
// under a fixed name in a folder everyone may write to (a session, a search
// result, an event's metadata, a deletion's progress) is trusted only as a
// plain file of ours that nobody else may write: another local user can
// make such a name first.
#ifndef EKVANE_FOUNDATION_EKFILE_H
#define EKVANE_FOUNDATION_EKFILE_H

#include "platform/ekabi.h"

#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>

// Modes of the folders and files the library makes: readable by everyone
// (the share service reads recordings), writable by us alone. The process's
// umask can only take more bits away, so no umask makes them writable by
// group or others.
const mode_t EK_FOLDER_MODE = 0755;
const mode_t EK_FILE_MODE = 0644;

// Owns a descriptor: closed on every road out.
class EKFd {
public:
    explicit EKFd(int fd) : fd_(fd) {}
    ~EKFd();
    EKFd(const EKFd&) = delete;
    EKFd& operator=(const EKFd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// open(2) of a regular file with the flags (O_CREAT makes it with mode); a
// file opened for writing must have no second hard link. A blocking
// descriptor, or -1 (errno set; ELOOP for a link, EINVAL for anything that
// is no regular file). O_TRUNC is applied only after the checks.
int EKOpenRegular(const std::string& path, int flags, mode_t mode = 0644);

// A read stream of a regular file, or null.
FILE* EKOpenRegularRead(const std::string& path);

// Whether a file's status makes it one of ours: a regular file of one name,
// owned by the effective user (or root), not writable by group or others.
bool EKFileTrusted(const struct stat& st);

// open(2) of the file with the flags, trusted only when it is a regular
// file of one name, reached without a link, owned by the effective user (or
// root) and not writable by group or others. Anything else at the name is refused
// (logged); with O_CREAT it is then removed and a fresh file made in its
// place (mode without group and other write bits), and the call fails when
// it cannot be removed (a folder) or is planted again meanwhile. A blocking
// descriptor, or -1 with errno set (ENOENT for a missing file without
// O_CREAT, EPERM for a refused one). O_TRUNC is applied only after the
// checks.
int EKOpenOwned(const std::string& path, int flags, mode_t mode = 0600);

// A read stream of a trusted file, or null.
FILE* EKOpenOwnedRead(const std::string& path);

// Reads one line without its line end; false at the end of the stream.
bool EKReadLine(FILE* file, std::string& line);

// Writes every byte, going on after a signal: true, or false when a write
// fails or writes nothing.
bool EKWriteAll(int fd, const std::string& bytes);

#endif
