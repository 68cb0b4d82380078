/*
 * Reads a short text through one descriptor and accepts it only as blanks, digits, blanks: "4711"
 * and a newline give 4711, while "12 34" or "0" gives -1.
 */
#include "platform/zumtpid.h"

#include <cctype>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

int ZUMTReadPidFile(const char* path)
{
    if (!path || !*path)
        return -1;
    // Non-blocking so that a FIFO planted at the path cannot hold the caller.
    int fd = open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat st;
    char text[32];
    ssize_t got = -1;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
        got = read(fd, text, sizeof(text) - 1);
    close(fd);
    if (got <= 0)
        return -1;
    text[got] = '\0';

    const char* at = text;
    while (isspace(static_cast<unsigned char>(*at)))
        ++at;
    long long pid = 0;
    const char* digits = at;
    while (isdigit(static_cast<unsigned char>(*at))) {
        pid = pid * 10 + (*at - '0');
        // Checked after every digit, so the value stays small enough that the next multiplication
        // by ten cannot overflow.
        if (pid > INT_MAX)
            return -1;
        ++at;
    }
    if (at == digits)
        return -1;
    while (isspace(static_cast<unsigned char>(*at)))
        ++at;
    if (*at != '\0' || pid < 1)
        return -1;
    return static_cast<int>(pid);
}
