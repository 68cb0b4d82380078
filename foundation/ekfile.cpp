#include "foundation/ekfile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

FILE* EKOpenRegularRead(const std::string& path)
{
    int fd = EKOpenRegular(path, O_RDONLY);
    if (fd < 0)
        return nullptr;
    FILE* file = fdopen(fd, "r");
    if (!file)
        close(fd);
    return file;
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
