/*
 * Keeps a settable wall time and a monotonic time in microseconds, so that code under test sees
 * time move only when a test says so. A sleep either moves both times forward at once or, in
 * blocking mode, holds its thread until Advance reaches its wake time. One mutex guards the state,
 * and one condition variable serves both the sleepers and the tests waiting for them. ScopedClock
 * installs a clock for its own lifetime.
 */
#include "support/fakeclock.h"

#include <cerrno>
#include <chrono>
#include <thread>

FakeClock::FakeClock() : m_wall(1700000000LL * 1000000LL), m_monotonic(1000LL * 1000000LL) {}

FakeClock::~FakeClock()
{
    // Ends blocked sleeps, which would otherwise wait for an Advance that no longer comes.
    SetBlockingSleeps(false);
}

int FakeClock::Now(timeval* tv)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    long long sec = m_wall / 1000000;
    long long usec = m_wall % 1000000;
    // Division rounds toward zero, so a time before 1970 needs a borrow: -1 gives sec 0 and usec
    // -1, which becomes sec -1 and usec 999999.
    if (usec < 0) {
        usec += 1000000;
        sec -= 1;
    }
    // A time that 32-bit seconds cannot hold fails as the real clock does.
    if (static_cast<long long>(static_cast<time_t>(sec)) != sec) {
        tv->tv_sec = 0;
        tv->tv_usec = 0;
        errno = EOVERFLOW;
        return -1;
    }
    tv->tv_sec = static_cast<time_t>(sec);
    tv->tv_usec = static_cast<suseconds_t>(usec);
    return 0;
}

int FakeClock::Monotonic(timespec* ts)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    ts->tv_sec = static_cast<time_t>(m_monotonic / 1000000);
    ts->tv_nsec = static_cast<long>((m_monotonic % 1000000) * 1000);
    return 0;
}

void FakeClock::SleepMicros(long long usec)
{
    std::function<void(long long)> hook;
    long long pause;
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // Recorded before any waiting, and for zero or negative lengths too, which move no time.
        m_sleeps.push_back(usec);
        if (m_blocking && usec > 0) {
            long long wake = m_monotonic + usec;
            // Erased later by iterator, so that of two sleepers with the same wake time only this
            // one's entry goes.
            auto entry = m_wakes.insert(wake);
            ++m_sleepers;
            m_changed.notify_all();
            // Switching blocking off also ends the wait, before the wake time; the full length
            // still counts as slept.
            m_changed.wait(lock, [&] { return !m_blocking || m_monotonic >= wake; });
            --m_sleepers;
            m_wakes.erase(entry);
            m_slept += usec;
            m_changed.notify_all();
        } else if (usec > 0) {
            m_wall += usec;
            m_monotonic += usec;
            m_slept += usec;
        }
        // Copied under the lock but called after it is released, so the hook may itself call this
        // clock, for example Advance.
        hook = m_onSleep;
        pause = m_realPause;
    }
    if (pause > 0)
        std::this_thread::sleep_for(std::chrono::microseconds(pause));
    if (hook)
        hook(usec);
}

void FakeClock::Yield()
{
    long long pause;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_yields;
        pause = m_realPause;
    }
    if (pause > 0)
        std::this_thread::sleep_for(std::chrono::microseconds(pause));
    else
        std::this_thread::yield();
}

int FakeClock::SecondsSinceBoot(long* seconds)
{
    if (!seconds)
        return -1;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_uptimeFails) {
        *seconds = 0;
        return -1;
    }
    *seconds = static_cast<long>(m_monotonic / 1000000 + m_uptimeOffset);
    return 0;
}

void FakeClock::SetUptimeOffset(long long seconds)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_uptimeOffset = seconds;
}

void FakeClock::SetUptimeFails(bool fails)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_uptimeFails = fails;
}

void FakeClock::SetWallMicros(long long usec)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_wall = usec;
}

void FakeClock::SetWall(time_t sec, long usec)
{
    SetWallMicros(static_cast<long long>(sec) * 1000000LL + usec);
}

long long FakeClock::WallMicros() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_wall;
}

long long FakeClock::MonotonicMicros() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_monotonic;
}

void FakeClock::Advance(long long usec)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_wall += usec;
    // A negative step sets back the wall time alone; monotonic time must not go back.
    if (usec > 0)
        m_monotonic += usec;
    m_changed.notify_all();
}

void FakeClock::SetBlockingSleeps(bool on)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_blocking = on;
    m_changed.notify_all();
}

bool FakeClock::WaitForSleepers(int count, int timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                              [&] { return m_sleepers >= count; });
}

bool FakeClock::WaitForIdle(int count, int timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        // After Advance, a due sleeper stays counted until its thread runs. With a wake at 1001 s
        // and the time now 1002 s, this keeps waiting until that entry is gone.
        return m_sleepers >= count && (m_wakes.empty() || *m_wakes.begin() > m_monotonic);
    });
}

int FakeClock::Sleepers() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_sleepers;
}

std::vector<long long> FakeClock::Sleeps() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_sleeps;
}

long long FakeClock::TotalSleptMicros() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_slept;
}

int FakeClock::Yields() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_yields;
}

void FakeClock::ClearRecord()
{
    // Threads still asleep keep their entries; only the history is reset.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_sleeps.clear();
    m_slept = 0;
    m_yields = 0;
}

void FakeClock::SetOnSleep(std::function<void(long long)> hook)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_onSleep = std::move(hook);
}

void FakeClock::SetRealPauseMicros(long long usec)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_realPause = usec;
}

// Reads the current clock before the body replaces it. Nested scopes must end in reverse order to
// restore the right one.
ScopedClock::ScopedClock(EKClock& clock) : m_previous(&EKClockCurrent())
{
    EKClockInstall(&clock);
}

ScopedClock::~ScopedClock()
{
    EKClockInstall(m_previous);
}
