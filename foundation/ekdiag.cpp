/*
 * Formats a diagnostic line and passes it to EKPlatformSyslog. Each entry point saves errno before
 * anything else, builds its prefix and leaves the rest to Emit, which restores errno both for the
 * message and for the caller.
 */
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
    // Searched only after the last slash, so a dot in a folder name does not count;
    // "a.b/ekdb.test.cpp" gives "ekdb.test".
    const char* dot = strrchr(base, '.');
    return dot ? std::string(base, dot - base) : std::string(base);
}

// Writes prefix and message, keeping errno for the caller (and for "%m").
void Emit(int priority, const std::string& prefix, int savedErrno, const char* format,
          va_list args)
{
    char message[2048];
    // Building the prefix may have changed errno, and vsnprintf reads it for "%m".
    errno = savedErrno;
    // A message longer than 2047 bytes is cut, not refused.
    vsnprintf(message, sizeof(message), format, args);
    EKPlatformSyslog(priority, prefix + message);
    errno = savedErrno;
}

} // namespace

void EKDiagLine(int priority, const char* file, int line, const char* function,
                const char* format, ...)
{
    int savedErrno = errno;
    char prefix[512];
    snprintf(prefix, sizeof(prefix), "%s:%d:%s(): ", UnitName(file).c_str(), line, function);
    va_list args;
    va_start(args, format);
    Emit(priority, prefix, savedErrno, format, args);
    va_end(args);
}

void EKDiagLineShort(int priority, const char* file, int line, const char* format, ...)
{
    int savedErrno = errno;
    char prefix[512];
    snprintf(prefix, sizeof(prefix), "%s (%d) ", UnitName(file).c_str(), line);
    va_list args;
    va_start(args, format);
    Emit(priority, prefix, savedErrno, format, args);
    va_end(args);
}

void EKDiagPlain(int priority, const char* format, ...)
{
    int savedErrno = errno;
    va_list args;
    va_start(args, format);
    Emit(priority, std::string(), savedErrno, format, args);
    va_end(args);
}
