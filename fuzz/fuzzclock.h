// A clock for the fuzz targets: the real clocks plus an offset that the
// target moves on (time passing between datagrams, replies) and that every
// pause of the library moves instead of sleeping, so that no input waits
// out a time-out.
#ifndef EKVANE_FUZZ_FUZZCLOCK_H
#define EKVANE_FUZZ_FUZZCLOCK_H

#include "platform/ekclock.h"

#include <atomic>

class FuzzClock : public EKClock {
public:
    int Now(timeval* tv) override
    {
        if (EKClock::Now(tv) != 0)
            return -1;
        long long micros = tv->tv_sec * 1000000LL + tv->tv_usec + offset_.load();
        tv->tv_sec = micros / 1000000;
        tv->tv_usec = micros % 1000000;
        return 0;
    }
    int Monotonic(timespec* ts) override
    {
        if (EKClock::Monotonic(ts) != 0)
            return -1;
        long long nanos = ts->tv_sec * 1000000000LL + ts->tv_nsec + offset_.load() * 1000;
        ts->tv_sec = nanos / 1000000000;
        ts->tv_nsec = nanos % 1000000000;
        return 0;
    }
    void SleepMicros(long long usec) override
    {
        if (usec > 0)
            offset_ += usec;
        EKClock::Yield();
    }
    void Advance(long long usec) { offset_ += usec; }

    // Installed once for the whole run.
    static FuzzClock& Installed()
    {
        static FuzzClock* clock = [] {
            FuzzClock* made = new FuzzClock;
            EKClockInstall(made);
            return made;
        }();
        return *clock;
    }

private:
    std::atomic<long long> offset_{0};
};

#endif
