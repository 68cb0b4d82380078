#include "foundation/ekfile.h"

#include "foundation/ekdiag.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A descriptor that passed its checks: blocking from now on, emptied when
// asked. The descriptor, or -1 (closed, errno kept).
int Settle(int fd, bool truncate)
{
    int status = fcntl(fd, F_GETFL);
    if (status < 0 || fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0 ||
        (truncate && ftruncate(fd, 0) != 0)) {
        int saved = errno;
        close(fd);
        errno = saved;
        return -1;
    }
    return fd;
}

FILE* ReadStream(int fd)
{
    if (fd < 0)
        return nullptr;
    FILE* file = fdopen(fd, "r");
    if (!file)
        close(fd);
    return file;
}

} // namespace

EKFd::~EKFd()
{
    if (fd_ >= 0)
        close(fd_);
}

int EKOpenRegular(const std::string& path, int flags, mode_t mode)
{
    // O_TRUNC waits for the checks, so a file refused is never emptied.
    bool truncate = (flags & O_TRUNC) != 0;
    int fd = open(path.c_str(), (flags & ~O_TRUNC) | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode);
    if (fd < 0)
        return -1;
    struct stat st;
    bool writing = (flags & O_ACCMODE) != O_RDONLY;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || (writing && st.st_nlink != 1)) {
        close(fd);
        errno = EINVAL;
        return -1;
    }
    return Settle(fd, truncate);
}

FILE* EKOpenRegularRead(const std::string& path)
{
    return ReadStream(EKOpenRegular(path, O_RDONLY));
}

namespace {

int Refuse(int fd)
{
    if (fd >= 0)
        close(fd);
    errno = EPERM;
    return -1;
}

// Removes what was found at the name, only while it is still what was
// looked at, never a folder. Unlinking a name in place never touches what a
// link or a second hard link leads to.
bool RemovePlanted(const std::string& path, const struct stat* seen)
{
    struct stat now;
    if (lstat(path.c_str(), &now) != 0)
        return errno == ENOENT;
    if (S_ISDIR(now.st_mode))
        return false;
    if (seen && (now.st_dev != seen->st_dev || now.st_ino != seen->st_ino))
        return false;
    return unlink(path.c_str()) == 0 || errno == ENOENT;
}

} // namespace

// A second hard link could name a file of someone else (a reader would
// take its text, a writer would change it), a link or FIFO leads elsewhere
// or holds the caller.
bool EKFileTrusted(const struct stat& st)
{
    bool ours = st.st_uid == geteuid() || st.st_uid == 0;
    // A file replaced whole after it was opened has no name left (0 links):
    // it is still the one that was opened.
    return S_ISREG(st.st_mode) && st.st_nlink <= 1 && ours &&
           (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

int EKOpenOwned(const std::string& path, int flags, mode_t mode)
{
    bool truncate = (flags & O_TRUNC) != 0;
    bool create = (flags & O_CREAT) != 0;
    int base = (flags & ~(O_TRUNC | O_CREAT | O_EXCL)) | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    mode &= ~static_cast<mode_t>(S_IWGRP | S_IWOTH);
    for (int attempt = 0; attempt < 2; ++attempt) {
        // The second try makes the file itself, so it is ours for sure.
        int fd = open(path.c_str(), base | (create ? O_CREAT : 0) | (attempt ? O_EXCL : 0), mode);
        struct stat st;
        bool seen = false;
        if (fd >= 0) {
            if (fstat(fd, &st) != 0)
                return Refuse(fd);
            if (EKFileTrusted(st))
                return Settle(fd, truncate);
            close(fd);
            seen = true;
            EKLOGERR("Refused %s: not a plain file of ours (owner %u, mode %04o, %u names)",
                     path.c_str(), static_cast<unsigned>(st.st_uid),
                     static_cast<unsigned>(st.st_mode & 07777),
                     static_cast<unsigned>(st.st_nlink));
        } else if (attempt == 0 && (errno == ELOOP || errno == ENXIO || errno == EISDIR)) {
            // A link, a FIFO without a reader, a folder.
            EKLOGERR("Refused %s: not a plain file", path.c_str());
        } else {
            if (attempt > 0)
                EKLOGERR("Cannot make a fresh %s: %m", path.c_str());
            return -1;
        }
        if (!create || attempt > 0 || !RemovePlanted(path, seen ? &st : nullptr)) {
            if (create)
                EKLOGERR("Cannot make a fresh %s", path.c_str());
            return Refuse(-1);
        }
    }
    return Refuse(-1);
}

FILE* EKOpenOwnedRead(const std::string& path)
{
    return ReadStream(EKOpenOwned(path, O_RDONLY));
}

bool EKReadLine(FILE* file, std::string& line)
{
    line.clear();
    int c;
    bool any = false;
    while ((c = fgetc(file)) != EOF) {
        any = true;
        if (c == '\n')
            return true;
        line += static_cast<char>(c);
    }
    return any;
}

bool EKWriteAll(int fd, const std::string& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t wrote = write(fd, bytes.data() + done, bytes.size() - done);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            return false;
        done += static_cast<size_t>(wrote);
    }
    return true;
}
