// A virtual clock for tests: wall and monotonic time are set by the test and
// advance only when the code under test sleeps (or the test says so), so a
// long wait runs at once. Every sleep and yield is recorded.
#ifndef EKVANE_TESTS_SUPPORT_FAKECLOCK_H
#define EKVANE_TESTS_SUPPORT_FAKECLOCK_H

#include "platform/ekclock.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>
#include <vector>

class FakeClock : public EKClock {
public:
    // Starts at wall time 1,700,000,000 s (a plausible date, never zero) and
    // monotonic time 1,000 s.
    FakeClock();
    // Lets go every sleeper of blocking mode; join the threads that use the
    // clock before it goes.
    ~FakeClock() override;

    int Now(timeval* tv) override;
    int Monotonic(timespec* ts) override;
    // Advances both clocks by usec (when positive) and records the sleep.
    // In blocking mode it instead waits until the test has advanced the
    // monotonic clock by usec.
    void SleepMicros(long long usec) override;
    void Yield() override;
    // The monotonic clock in whole seconds plus the offset of SetUptimeOffset,
    // so the uptime moves with every sleep; -1 while SetUptimeFails is on.
    int SecondsSinceBoot(long* seconds) override;

    // Sets the wall clock only (a clock set back or forward); the monotonic
    // clock keeps going.
    void SetWallMicros(long long usec);
    void SetWall(time_t sec, long usec);
    long long WallMicros() const;
    long long MonotonicMicros() const;
    // Time passing outside any sleep (work the code under test does); in
    // blocking mode it wakes the sleepers whose time has come.
    void Advance(long long usec);

    void SetUptimeOffset(long long seconds);
    void SetUptimeFails(bool fails);

    // Blocking mode, for code that sleeps on threads of its own: sleeps wait
    // for the test to move time on with Advance, so the test decides how far
    // a thread gets. Switching it off lets every sleeper go.
    void SetBlockingSleeps(bool on);
    // Waits (for real, at most timeoutMs) until at least count threads sleep
    // in blocking mode; false on time-out.
    bool WaitForSleepers(int count, int timeoutMs = 5000);
    int Sleepers() const;
    // Waits (for real, at most timeoutMs) until at least count threads sleep
    // in blocking mode and none of them is due: every thread that the last
    // Advance woke has done its work and sleeps again. false on time-out.
    bool WaitForIdle(int count, int timeoutMs = 5000);

    std::vector<long long> Sleeps() const;
    long long TotalSleptMicros() const;
    int Yields() const;
    void ClearRecord();

    // Called after every sleep with the virtual microseconds slept, outside
    // the clock's lock; a test may change state or time from it.
    void SetOnSleep(std::function<void(long long)> hook);
    // Each virtual sleep or yield also sleeps this long for real (default 0),
    // so that other threads of a test get to run while one polls.
    void SetRealPauseMicros(long long usec);

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_blocking = false;
    int m_sleepers = 0;
    std::multiset<long long> m_wakes;   // monotonic wake times of the sleepers
    long long m_wall;
    long long m_monotonic;
    std::vector<long long> m_sleeps;
    long long m_slept = 0;
    int m_yields = 0;
    long long m_realPause = 0;
    long long m_uptimeOffset = 0;
    bool m_uptimeFails = false;
    std::function<void(long long)> m_onSleep;
};

// Installs a clock for the lifetime of the object and puts back the one that
// was installed before.
class ScopedClock {
public:
    explicit ScopedClock(EKClock& clock);
    ~ScopedClock();
    ScopedClock(const ScopedClock&) = delete;
    ScopedClock& operator=(const ScopedClock&) = delete;

private:
    EKClock* m_previous;
};

// A fake clock that is installed while it lives.
class InstalledFakeClock : public FakeClock {
public:
    InstalledFakeClock() : m_scope(*this) {}

private:
    ScopedClock m_scope;
};

#endif
