/*
 * Opens a path and inspects the opened descriptor rather than the name, so replacing the file in
 * between cannot change what was checked; a separate helper writes whole buffers.
 */
#include "foundation/regularfile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

int EKOpenRegularFile(const std::string& path, int flags, mode_t mode)
{
    bool truncate = (flags & O_TRUNC) != 0;
    int fd = open(path.c_str(), (flags & ~O_TRUNC) | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, mode);
    if (fd < 0)
        return -1;
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        errno = EINVAL;
        return -1;
    }
    // Non-blocking mode served only the open; later reads and writes get ordinary blocking
    // behaviour.
    int status = fcntl(fd, F_GETFL);
    if (status < 0 || fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0 ||
        (truncate && ftruncate(fd, 0) != 0)) {
        // close may overwrite errno, so the original failure is kept.
        int saved = errno;
        close(fd);
        errno = saved;
        return -1;
    }
    return fd;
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
        // A write may be partial: after 4096 of 10000 bytes, the next starts at 4096.
        done += static_cast<size_t>(wrote);
    }
    return true;
}
