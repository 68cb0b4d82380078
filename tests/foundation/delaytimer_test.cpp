/*
 * Checks a fixed-rate loop timer and two timeval helpers against a fake clock, so that periods,
 * overruns and clock jumps cost no real time. A sleep on the fake clock moves its wall time on and
 * is recorded, and a yield is counted, so a test advances the clock to stand for work, calls Delay
 * and then reads which of the two happened. The last tests cover the fake clock itself, including
 * the mode in which a sleeping thread waits for the test to advance time.
 */
#include "foundation/delaytimer.h"

#include "support/fakeclock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <thread>

namespace {
timeval TV(long long sec, long long usec)
{
    timeval tv;
    tv.tv_sec = static_cast<time_t>(sec);
    tv.tv_usec = static_cast<suseconds_t>(usec);
    return tv;
}
} // namespace

TEST(DelayTimer, FixedRateTakesTheWorkOffTheSleep)
{
    InstalledFakeClock clock;
    DelayTimer timer(500000);
    long long begin = clock.WallMicros();
    timer.BeginTiming();
    for (int pass = 0; pass < 5; ++pass) {
        clock.Advance(100000);  // the loop's work
        timer.Delay();
    }
    // Each pass sleeps only the rest of its period, 500000 - 100000 = 400000, so the work does not
    // add up into drift and five passes end exactly five periods after the start.
    EXPECT_EQ((std::vector<long long>{400000, 400000, 400000, 400000, 400000}), clock.Sleeps());
    EXPECT_EQ(begin + 5 * 500000, clock.WallMicros());
    EXPECT_EQ(0, clock.Yields());
}

TEST(DelayTimer, OverrunRebasesAndOnlyYields)
{
    InstalledFakeClock clock;
    DelayTimer timer(500000);
    timer.BeginTiming();
    clock.Advance(600000);
    timer.Delay();
    EXPECT_TRUE(clock.Sleeps().empty());
    EXPECT_EQ(1, clock.Yields());
    // The next period counts from the moment of the overrun.
    clock.Advance(100000);
    // With the start moved to 600000, the clock now stands at 700000 and the period ends at
    // 1100000, which leaves 400000. Counting on from the old end at 1000000 would give 300000.
    timer.Delay();
    EXPECT_EQ((std::vector<long long>{400000}), clock.Sleeps());
}

TEST(DelayTimer, ExactlyOnePeriodOfWorkCountsAsOverrun)
{
    InstalledFakeClock clock;
    DelayTimer timer(200000);
    timer.BeginTiming();
    // Nothing is left of the period, and the timer then yields once instead of asking for a sleep
    // of zero.
    clock.Advance(200000);
    timer.Delay();
    EXPECT_TRUE(clock.Sleeps().empty());
    EXPECT_EQ(1, clock.Yields());
}

TEST(DelayTimer, ClockSetBackRebasesInsteadOfSleepingAnHour)
{
    InstalledFakeClock clock;
    DelayTimer timer(500000);
    timer.BeginTiming();
    clock.Advance(100000);
    timer.Delay();
    // The start is now an hour ahead of the clock. Taken at face value, the time left would be
    // 3600 s plus the period, so a negative elapsed time has to restart the period.
    clock.SetWallMicros(clock.WallMicros() - 3600LL * 1000000);
    timer.Delay();
    EXPECT_EQ((std::vector<long long>{400000}), clock.Sleeps());
    EXPECT_EQ(1, clock.Yields());
}

TEST(DelayTimer, StaleStartFromLongAgoIsNotTakenForFresh)
{
    // 4,295 s later the 32-bit difference would wrap to a small positive value.
    InstalledFakeClock clock;
    DelayTimer timer(500000);
    timer.BeginTiming();
    // This is 2^32 + 100000 µs. Cut to 32 bits it would read as 100000 µs of work and cause a
    // sleep of 400000.
    clock.Advance(4294967296LL + 100000);
    timer.Delay();
    EXPECT_TRUE(clock.Sleeps().empty());
    EXPECT_EQ(1, clock.Yields());
}

TEST(DelayTimer, DelayWithoutBeginStartsTiming)
{
    InstalledFakeClock clock;
    DelayTimer timer(300000);
    timer.Delay();
    EXPECT_EQ((std::vector<long long>{300000}), clock.Sleeps());
}

TEST(DelayTimer, PeriodCarriesWholeSecondsIntoTheStart)
{
    // Start at 700,000 µs with a 1.5 s period: the next start is 2 s + 200,000 µs.
    InstalledFakeClock clock;
    clock.SetWall(1000, 700000);
    DelayTimer timer(1500000);
    timer.BeginTiming();
    timer.Delay();
    EXPECT_EQ(1002LL * 1000000 + 200000, clock.WallMicros());
    // A pass without work at the new start sleeps one whole period again.
    timer.Delay();
    EXPECT_EQ((std::vector<long long>{1500000, 1500000}), clock.Sleeps());
}

TEST(DelayTimer, SetDelayTimeKeepsTheStart)
{
    InstalledFakeClock clock;
    DelayTimer timer(500000);
    timer.BeginTiming();
    clock.Advance(100000);
    // The new period is measured from the old start: 200000 - 100000 leaves 100000. Had the start
    // been reset, the sleep would be 200000.
    timer.SetDelayTime(200000);
    timer.Delay();
    EXPECT_EQ((std::vector<long long>{100000}), clock.Sleeps());
}

TEST(TimevalDiff, DifferencesInMicroseconds)
{
    struct Case {
        timeval a, b;
        int expected;
    } cases[] = {
        {TV(10, 900000), TV(11, 100000), 200000},
        {TV(11, 100000), TV(10, 900000), -200000},
        {TV(5, 0), TV(5, 0), 0},
        {TV(0, 0), TV(2147, 483647), INT_MAX},
        // Beyond the int range the difference saturates rather than wraps.
        {TV(0, 0), TV(4295, 0), INT_MAX},
        {TV(4295, 0), TV(0, 0), INT_MIN},
        {TV(0, 0), TV(100000, 0), INT_MAX},
    };
    // The result is b minus a. 2147 s and 483647 µs is exactly INT_MAX, the last value that fits;
    // 4295 s would wrap to a harmless-looking 32704 µs if it were not clamped.
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, TimevalDiff(c.a, c.b)) << c.b.tv_sec;
}

TEST(IsTimeStampValid, AgeAgainstTheMaximum)
{
    // With the clock at 5000 s and a maximum age of 3 s, 0 means acceptable, -1 too old and 1
    // ahead of the clock. An age equal to the maximum still passes.
    InstalledFakeClock clock;
    clock.SetWall(5000, 0);
    struct Case {
        const char* name;
        timeval stamp;
        int expected;
    } cases[] = {
        {"3 s old, the maximum", TV(4997, 0), 0},
        {"3.5 s old", TV(4996, 500000), -1},
        {"1 s ahead", TV(5001, 0), 1},
        {"now", TV(5000, 0), 0},
        {"an hour old", TV(1400, 0), -1},
        // The 32-bit age of this one wraps to +1 s; it is still old.
        {"4295 s old", TV(5000 - 4295, 32704), -1},
        {"epoch", TV(0, 0), -1},
        {"far future", TV(5000 + 100000, 0), 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, IsTimeStampValid(c.stamp, 3000000)) << c.name;
}

TEST(FakeClock, RestoresThePreviousClock)
{
    EKClock* before = &EKClockCurrent();
    {
        InstalledFakeClock outer;
        {
            FakeClock inner;
            // Declared after the clock it installs, the scope is destroyed first, so the outer
            // clock is current again before the inner one goes away.
            ScopedClock scope(inner);
            EXPECT_EQ(&inner, &EKClockCurrent());
        }
        EXPECT_EQ(&outer, &EKClockCurrent());
        long long mono = EKMonotonicMicros();
        EKSleepSeconds(10);
        EXPECT_EQ(mono + 10000000, EKMonotonicMicros());
        EXPECT_EQ(1700000010, EKTimeNow());
    }
    EXPECT_EQ(before, &EKClockCurrent());
}

TEST(FakeClock, BlockingSleepsLetTheTestPaceAThread)
{
    InstalledFakeClock clock;
    clock.SetBlockingSleeps(true);
    std::atomic<int> passes{0};
    std::atomic<bool> stop{false};
    std::thread loop([&] {
        DelayTimer timer(500000);
        timer.BeginTiming();
        while (!stop) {
            ++passes;
            timer.Delay();
        }
    });
    // Once the thread is known to be asleep, its pass count can't change until the test moves the
    // clock, which makes the exact checks below possible.
    ASSERT_TRUE(clock.WaitForSleepers(1));
    EXPECT_EQ(1, passes.load());
    clock.Advance(499999);  // not yet the end of the period
    EXPECT_EQ(1, clock.Sleepers());
    EXPECT_EQ(1, passes.load());
    clock.Advance(1);
    // The thread wakes, runs its second pass and sleeps again.
    for (int i = 0; i < 500 && passes.load() < 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(clock.WaitForSleepers(1));
    EXPECT_EQ(2, passes.load());
    // The flag must be set before the sleeper is released. The thread then leaves its loop on
    // waking, and the list of sleeps stays at two.
    stop = true;
    clock.SetBlockingSleeps(false);
    loop.join();
    EXPECT_EQ((std::vector<long long>{500000, 500000}), clock.Sleeps());
}
