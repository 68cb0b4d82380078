#include "foundation/ekfile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

int EKOpenRegular(const std::string& path, int flags, mode_t mode)
{
    int fd = open(path.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode);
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
    if (status < 0 || fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) {
        close(fd);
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
