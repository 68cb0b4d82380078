// A clock for tests of long waits: the monotonic clock runs ahead by a fixed
// step at every reading, so a ten-second wait passes in a few hundred polls.
// Wall time and sleeps stay real.
#ifndef EKVANE_TESTS_SUPPORT_FASTCLOCK_H
#define EKVANE_TESTS_SUPPORT_FASTCLOCK_H

#include "platform/ekclock.h"

#include <atomic>

class FastClock : public EKClock {
public:
    explicit FastClock(long long stepMicros) : step_(stepMicros) { EKClockInstall(this); }
    ~FastClock() override { EKClockInstall(nullptr); }
    void Monotonic(timespec* ts) override
    {
        EKClock::Monotonic(ts);
        long long ahead = offset_.fetch_add(step_) + step_;
        long long nanos = ts->tv_nsec + (ahead % 1000000) * 1000;
        ts->tv_sec += static_cast<time_t>(ahead / 1000000 + nanos / 1000000000);
        ts->tv_nsec = static_cast<long>(nanos % 1000000000);
    }

private:
    long long step_;
    std::atomic<long long> offset_{0};
};

#endif
