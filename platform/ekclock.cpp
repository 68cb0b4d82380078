#include "platform/ekclock.h"

#include <cerrno>
#include <sched.h>
#include <sys/sysinfo.h>

void EKClock::Now(timeval* tv)
{
    gettimeofday(tv, nullptr);
}

void EKClock::Monotonic(timespec* ts)
{
    clock_gettime(CLOCK_MONOTONIC, ts);
}

void EKClock::SleepMicros(long long usec)
{
    if (usec <= 0)
        return;
    timespec req;
    req.tv_sec = static_cast<time_t>(usec / 1000000);
    req.tv_nsec = static_cast<long>((usec % 1000000) * 1000);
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

void EKClockInstall(EKClock* clock)
{
    gClock = clock ? clock : &gRealClock;
}

EKClock& EKClockCurrent()
{
    return *gClock;
}

void EKGetTimeOfDay(timeval* tv)
{
    gClock->Now(tv);
}

time_t EKTimeNow()
{
    timeval tv;
    gClock->Now(&tv);
    return tv.tv_sec;
}

long long EKMonotonicMicros()
{
    timespec ts;
    gClock->Monotonic(&ts);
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
