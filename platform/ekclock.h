// The one seam for clocks and pauses. Every pause, pacer and time-out of the
// library reads the time and sleeps through these calls; a test installs its
// own EKClock to run long waits without waiting.
#ifndef EKVANE_PLATFORM_EKCLOCK_H
#define EKVANE_PLATFORM_EKCLOCK_H

#include "platform/ekabi.h"

#include <ctime>
#include <sys/time.h>

class EKClock {
public:
    virtual ~EKClock() {}
    // Wall clock, as gettimeofday: 0, or -1 when it cannot be read (with
    // 32-bit seconds, any time past 2038-01-19), *tv then zero rather than
    // whatever the caller's memory held.
    virtual int Now(timeval* tv);
    // Monotonic clock, as clock_gettime(CLOCK_MONOTONIC): 0, or -1 with *ts
    // zero.
    virtual int Monotonic(timespec* ts);
    // Sleeps for the given microseconds (0 or less: returns at once).
    virtual void SleepMicros(long long usec);
    // Gives up the processor once.
    virtual void Yield();
    // Whole seconds since the system started, as sysinfo's uptime: 0, or -1
    // when it cannot be read.
    virtual int SecondsSinceBoot(long* seconds);

protected:
    // One log line for the first clock that cannot be read.
    static void ReportUnreadable(const char* which);
};

// Installs a clock (null restores the real one); the caller keeps ownership.
void EKClockInstall(EKClock* clock);
EKClock& EKClockCurrent();

// Shorthands for library code.
int EKGetTimeOfDay(timeval* tv);    // 0, or -1 with *tv zero
time_t EKTimeNow();                 // seconds since the epoch, or -1, as time(NULL)
long long EKMonotonicMicros();      // monotonic clock in microseconds
void EKSleepMicros(long long usec);
void EKSleepSeconds(unsigned seconds);
void EKYield();
int EKUptimeSeconds(long* seconds);  // SecondsSinceBoot of the current clock

#endif
