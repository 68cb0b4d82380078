#include "foundation/ekdiag.h"

#include "platform/syslogsink.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// "foundation/ekdb.cpp" names the unit "ekdb".
std::string UnitName(const char* file)
{
    const char* base = strrchr(file, '/');
    base = base ? base + 1 : file;
    const char* dot = strrchr(base, '.');
    return dot ? std::string(base, dot - base) : std::string(base);
}

} // namespace

void EKDiagLine(int priority, const char* file, int line, const char* function,
                const char* format, ...)
{
    int savedErrno = errno;
    char message[2048];
    va_list args;
    va_start(args, format);
    errno = savedErrno;
    vsnprintf(message, sizeof(message), format, args);
    va_end(args);

    char text[2304];
    snprintf(text, sizeof(text), "%s:%d:%s(): %s", UnitName(file).c_str(), line, function,
             message);
    EKPlatformSyslog(priority, text);
    errno = savedErrno;
}

void EKPlainLine(int priority, const char* format, ...)
{
    int savedErrno = errno;
    char message[2048];
    va_list args;
    va_start(args, format);
    vsnprintf(message, sizeof(message), format, args);
    va_end(args);
    EKPlatformSyslog(priority, message);
    errno = savedErrno;
}
