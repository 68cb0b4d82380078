/*
 * Reads the system clocks, sleeps and yields through a replaceable clock object. The EK functions
 * at the end go through gClock, which points to the built-in clock until EKClockInstall sets
 * another; installing null restores the built-in one.
 */
#include "platform/ekclock.h"

#include "platform/syslogsink.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <sched.h>
#include <string>
#include <syslog.h>
#include <sys/sysinfo.h>

int EKClock::Now(timeval* tv)
{
    if (gettimeofday(tv, nullptr) == 0)
        return 0;
    // EOVERFLOW leaves *tv as it was.
    tv->tv_sec = 0;
    tv->tv_usec = 0;
    ReportUnreadable("wall");
    return -1;
}

int EKClock::Monotonic(timespec* ts)
{
    if (clock_gettime(CLOCK_MONOTONIC, ts) == 0)
        return 0;
    ts->tv_sec = 0;
    ts->tv_nsec = 0;
    ReportUnreadable("monotonic");
    return -1;
}

void EKClock::ReportUnreadable(const char* which)
{
    // Once: a clock that cannot be read stays so, and every reader asks.
    static std::atomic<bool> reported{false};
    // Logging can change errno, so it is saved first and restored at the end for the caller of Now
    // or Monotonic.
    int error = errno;
    if (!reported.exchange(true))
        EKPlatformSyslog(LOG_ERR, std::string("ekclock.cpp: the ") + which +
                                      " clock cannot be read: " + strerror(error));
    errno = error;
}

void EKClock::SleepMicros(long long usec)
{
    if (usec <= 0)
        return;
    timespec req;
    // 2500000 microseconds become 2 seconds and 500000000 nanoseconds; tv_nsec has to stay below
    // one second.
    req.tv_sec = static_cast<time_t>(usec / 1000000);
    req.tv_nsec = static_cast<long>((usec % 1000000) * 1000);
    // An interrupted nanosleep writes the remaining time into req, so the next round sleeps only
    // the rest.
    while (nanosleep(&req, &req) != 0 && errno == EINTR) {
    }
}

void EKClock::Yield()
{
    sched_yield();
}

int EKClock::SecondsSinceBoot(long* seconds)
{
    if (!seconds)
        return -1;
    struct sysinfo info;
    if (sysinfo(&info) != 0) {
        *seconds = 0;
        return -1;
    }
    *seconds = info.uptime;
    return 0;
}

namespace {
EKClock gRealClock;
EKClock* gClock = &gRealClock;
} // namespace

// Only the pointer is kept, so the clock must outlive its use.
void EKClockInstall(EKClock* clock)
{
    gClock = clock ? clock : &gRealClock;
}

EKClock& EKClockCurrent()
{
    return *gClock;
}

int EKGetTimeOfDay(timeval* tv)
{
    return gClock->Now(tv);
}

time_t EKTimeNow()
{
    timeval tv;
    if (gClock->Now(&tv) != 0)
        return static_cast<time_t>(-1);
    return tv.tv_sec;
}

long long EKMonotonicMicros()
{
    timespec ts;
    gClock->Monotonic(&ts);
    // The nanoseconds are rounded down: 5 s and 1999 ns give 5000001.
    return static_cast<long long>(ts.tv_sec) * 1000000LL + ts.tv_nsec / 1000;
}

void EKSleepMicros(long long usec)
{
    gClock->SleepMicros(usec);
}

void EKSleepSeconds(unsigned seconds)
{
    gClock->SleepMicros(static_cast<long long>(seconds) * 1000000LL);
}

void EKYield()
{
    gClock->Yield();
}

int EKUptimeSeconds(long* seconds)
{
    return gClock->SecondsSinceBoot(seconds);
}
