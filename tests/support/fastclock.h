// Clocks for tests of long waits. FastClock: the monotonic clock runs ahead
// by a fixed step at every reading, so a ten-second wait passes in a few
// hundred polls; wall time and sleeps stay real. ScaledClock: the monotonic
// clock and every sleep run factor times as fast as real time (wall time
// stays real), so a ten-second deadline
// against a peer that trickles a byte every 0.5 s (in real time) passes in
// 10 / factor seconds, and the test asserts the bound in real time.
#ifndef EKVANE_TESTS_SUPPORT_FASTCLOCK_H
#define EKVANE_TESTS_SUPPORT_FASTCLOCK_H

#include "platform/ekclock.h"

#include <atomic>

class FastClock : public EKClock {
public:
    explicit FastClock(long long stepMicros) : step_(stepMicros) { EKClockInstall(this); }
    ~FastClock() override { EKClockInstall(nullptr); }
    int Monotonic(timespec* ts) override
    {
        if (EKClock::Monotonic(ts) != 0)
            return -1;
        long long ahead = offset_.fetch_add(step_) + step_;
        long long nanos = ts->tv_nsec + (ahead % 1000000) * 1000;
        ts->tv_sec += static_cast<time_t>(ahead / 1000000 + nanos / 1000000000);
        ts->tv_nsec = static_cast<long>(nanos % 1000000000);
        return 0;
    }

private:
    long long step_;
    std::atomic<long long> offset_{0};
};

class ScaledClock : public EKClock {
public:
    explicit ScaledClock(long long factor) : factor_(factor > 0 ? factor : 1)
    {
        EKClock::Monotonic(&start_);
        EKClockInstall(this);
    }
    ~ScaledClock() override { EKClockInstall(nullptr); }
    int Monotonic(timespec* ts) override
    {
        if (EKClock::Monotonic(ts) != 0)
            return -1;
        long long base = static_cast<long long>(start_.tv_sec) * 1000000000LL + start_.tv_nsec;
        long long now = static_cast<long long>(ts->tv_sec) * 1000000000LL + ts->tv_nsec;
        long long scaled = base + (now - base) * factor_;
        ts->tv_sec = static_cast<time_t>(scaled / 1000000000LL);
        ts->tv_nsec = static_cast<long>(scaled % 1000000000LL);
        return 0;
    }
    void SleepMicros(long long usec) override { EKClock::SleepMicros(usec / factor_); }

private:
    long long factor_;
    timespec start_;
};

#endif
