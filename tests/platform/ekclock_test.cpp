#include "platform/ekclock.h"

#include "event/event.h"
#include "support/fakeclock.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace {

// 2040-01-01 00:00:00 UTC, past the last second 32-bit seconds hold.
const long long k2040 = 2208988800LL;

// A clock whose wall time cannot be read, as a 32-bit gettimeofday after
// 2038: -1, and the caller's value left as it was.
class BrokenClock : public EKClock {
public:
    int Now(timeval*) override
    {
        errno = EOVERFLOW;
        return -1;
    }
};

} // namespace

// Every build carries 64-bit seconds (the 32-bit ARM one too), so a time
// past 2038 reads back whole through the seam and through an event.
TEST(EKClockTest, ATimePast2038ReadsBackWhole)
{
    static_assert(sizeof(time_t) == 8, "64-bit seconds on every build");
    InstalledFakeClock clock;
    clock.SetWallMicros(k2040 * 1000000LL + 250000);
    timeval tv{};
    EXPECT_EQ(0, EKGetTimeOfDay(&tv));
    EXPECT_EQ(k2040, static_cast<long long>(tv.tv_sec));
    EXPECT_EQ(250000, tv.tv_usec);
    EXPECT_EQ(k2040, static_cast<long long>(EKTimeNow()));

    Event event;
    event.SetStartTime(EKTimeNow());
    event.SetEndTime(EKTimeNow() + 60);
    EXPECT_EQ(k2040, static_cast<long long>(event.GetStartTime()));
    EXPECT_EQ(k2040 + 60, static_cast<long long>(event.GetStopTime()));
}

TEST(EKClockTest, AClockThatCannotBeReadGivesMinusOneNeverGarbage)
{
    BrokenClock broken;
    EKClockInstall(&broken);
    time_t now = EKTimeNow();
    EKClockInstall(nullptr);
    EXPECT_EQ(static_cast<time_t>(-1), now);

    // The real clock reads.
    timeval tv{-5, -5};
    EXPECT_EQ(0, EKGetTimeOfDay(&tv));
    EXPECT_GT(tv.tv_sec, 1700000000);
    timespec ts{-5, -5};
    EXPECT_EQ(0, EKClockCurrent().Monotonic(&ts));
    EXPECT_GE(ts.tv_sec, 0);
}
