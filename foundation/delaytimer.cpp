/*
 * Paces a loop by moving the stored period start ahead by whole periods, not to the time of
 * waking, so late wake-ups do not add up. The stamp helpers share its 64-bit difference.
 */
#include "foundation/delaytimer.h"

#include "platform/ekclock.h"

#include <climits>

namespace {
// Differences in 64 bits: an int holds only about 35 minutes of microseconds.
long long DiffMicros(const timeval& a, const timeval& b)
{
    return (static_cast<long long>(b.tv_sec) - a.tv_sec) * 1000000LL +
           (static_cast<long long>(b.tv_usec) - a.tv_usec);
}
} // namespace

DelayTimer::DelayTimer(int period) : m_period(period)
{
    m_start.tv_sec = 0;
    m_start.tv_usec = 0;
}

void DelayTimer::SetDelayTime(int period)
{
    m_period = period;
}

void DelayTimer::BeginTiming()
{
    EKGetTimeOfDay(&m_start);
}

void DelayTimer::Delay()
{
    // Zero seconds stands for a timer that was not begun, so the first call waits about one
    // period.
    if (m_start.tv_sec == 0)
        BeginTiming();
    timeval now;
    EKGetTimeOfDay(&now);
    long long elapsed = DiffMicros(m_start, now);
    // With a negative elapsed time the sleep below would last longer than a period.
    if (elapsed >= m_period || elapsed < 0) {
        m_start = now;
        EKYield();
        return;
    }
    // Carried in 64 bits: a 32-bit tv_usec plus a long period could overflow.
    long long usec = static_cast<long long>(m_start.tv_usec) + m_period;
    // A start at 10 s 980000 us with a period of 40000 gives 1020000, so the next start is 11 s
    // 20000 us.
    m_start.tv_sec += static_cast<time_t>(usec / 1000000);
    m_start.tv_usec = static_cast<suseconds_t>(usec % 1000000);
    EKSleepMicros(m_period - elapsed);
}

long long TimevalDiffMicros(const timeval& a, const timeval& b)
{
    return DiffMicros(a, b);
}

int TimevalDiff(const timeval& a, const timeval& b)
{
    long long diff = DiffMicros(a, b);
    if (diff > INT_MAX)
        return INT_MAX;
    if (diff < INT_MIN)
        return INT_MIN;
    return static_cast<int>(diff);
}

int IsTimeStampValid(timeval stamp, int maxAge)
{
    timeval now;
    EKGetTimeOfDay(&now);
    long long age = DiffMicros(stamp, now);
    if (age > maxAge)
        return -1;
    if (age < 0)
        return 1;
    return 0;
}
