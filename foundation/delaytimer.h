// A fixed-rate pacer for thread loops and helpers for timeval time stamps.
#ifndef EKVANE_FOUNDATION_DELAYTIMER_H
#define EKVANE_FOUNDATION_DELAYTIMER_H

#include "platform/ekabi.h"

#include <sys/time.h>

class DelayTimer {
public:
    explicit DelayTimer(int period);
    void SetDelayTime(int period);
    void BeginTiming();
    // Sleeps to the end of the current period and starts the next one a
    // period after the last began. After an overrun or a clock set back it
    // starts a new period now and only yields.
    void Delay();

private:
    int m_period;
    timeval m_start;
};

// b - a in microseconds, saturated to the int range.
int TimevalDiff(const timeval& a, const timeval& b);
// b - a in microseconds, in 64 bits.
long long TimevalDiffMicros(const timeval& a, const timeval& b);

// -1 when the stamp is older than maxAge microseconds, 1 when it lies in the
// future, else 0.
int IsTimeStampValid(timeval stamp, int maxAge);

#endif
