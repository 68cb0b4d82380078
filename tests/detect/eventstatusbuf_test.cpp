/*
 * Tests the buffer through which a detector thread hands its verdicts to readers. SetStatus
 * replaces the current record, which can be read again and again, and a triggered one also fills
 * two latches, one for each trigger reader. Reading a latch empties it, so a consumer gets a
 * trigger once, and a newer trigger replaces one not yet collected. An all-zero record means there
 * is nothing to report.
 */
#include "detect/eventstatusbuf.h"

#include "support/fakeclock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {
// The time is part of the test: a real (false, 0) verdict carries the clock time and so is not
// zero.
bool IsZero(const EVENT_STATUS& s)
{
    return !s.triggered && s.value == 0 && s.time.tv_sec == 0 && s.time.tv_usec == 0;
}
} // namespace

TEST(EventStatusBuf, StartsWithNothing)
{
    EventStatusBuf buf;
    EVENT_STATUS s;
    // Filled with other values first, so the zeros must have been written by the getter.
    s.triggered = true;
    s.value = 7;
    ASSERT_EQ(0, buf.GetCurStatus(&s));
    EXPECT_TRUE(IsZero(s));
    ASSERT_EQ(0, buf.GetTriggerStatus(&s));
    EXPECT_TRUE(IsZero(s));
    ASSERT_EQ(0, buf.GetTriggerStatus2(&s));
    EXPECT_TRUE(IsZero(s));
}

TEST(EventStatusBuf, CurrentCarriesValueAndClockTime)
{
    InstalledFakeClock clock;
    clock.SetWall(1700000123, 456789);
    EventStatusBuf buf;
    ASSERT_EQ(0, buf.SetStatus(false, 42));
    EVENT_STATUS s;
    ASSERT_EQ(0, buf.GetCurStatus(&s));
    EXPECT_FALSE(s.triggered);
    EXPECT_EQ(42, s.value);
    EXPECT_EQ(1700000123, s.time.tv_sec);
    EXPECT_EQ(456789, s.time.tv_usec);
}

// A latch holds one record and no queue: the verdict of 10 is lost, and the second read finds
// nothing.
TEST(EventStatusBuf, TwoTriggersBeforeAPollGiveTheSecondOnce)
{
    InstalledFakeClock clock;
    EventStatusBuf buf;
    clock.SetWall(1700000001, 0);
    buf.SetStatus(true, 10);
    clock.SetWall(1700000002, 0);
    buf.SetStatus(true, 20);
    EVENT_STATUS s;
    ASSERT_EQ(0, buf.GetTriggerStatus(&s));
    EXPECT_TRUE(s.triggered);
    EXPECT_EQ(20, s.value);
    EXPECT_EQ(1700000002, s.time.tv_sec);
    ASSERT_EQ(0, buf.GetTriggerStatus(&s));
    EXPECT_TRUE(IsZero(s));
}

// A short trigger would be missed by a slow poller if the quiet verdict after it cleared the
// latches. Only the current record may go back to 0.
TEST(EventStatusBuf, UntriggeredVerdictLeavesTheLatches)
{
    InstalledFakeClock clock;
    EventStatusBuf buf;
    buf.SetStatus(true, 55);
    buf.SetStatus(false, 0);
    EVENT_STATUS s;
    buf.GetCurStatus(&s);
    EXPECT_FALSE(s.triggered);
    EXPECT_EQ(0, s.value);
    buf.GetTriggerStatus(&s);
    EXPECT_TRUE(s.triggered);
    EXPECT_EQ(55, s.value);
    buf.GetTriggerStatus2(&s);
    EXPECT_TRUE(s.triggered);
    EXPECT_EQ(55, s.value);
}

TEST(EventStatusBuf, ConsumersAreIndependent)
{
    InstalledFakeClock clock;
    EventStatusBuf buf;
    buf.SetStatus(true, 3);
    EVENT_STATUS s;
    buf.GetTriggerStatus(&s);
    EXPECT_EQ(3, s.value);
    buf.GetTriggerStatus(&s);
    EXPECT_TRUE(IsZero(s));
    // The second consumer still has it, once.
    buf.GetTriggerStatus2(&s);
    EXPECT_TRUE(s.triggered);
    EXPECT_EQ(3, s.value);
    buf.GetTriggerStatus2(&s);
    EXPECT_TRUE(IsZero(s));
}

TEST(EventStatusBuf, NullOutputIsRefusedAndChangesNothing)
{
    InstalledFakeClock clock;
    EventStatusBuf buf;
    buf.SetStatus(true, 9);
    EXPECT_EQ(-1, buf.GetCurStatus(nullptr));
    EXPECT_EQ(-1, buf.GetTriggerStatus(nullptr));
    EXPECT_EQ(-1, buf.GetTriggerStatus2(nullptr));
    EVENT_STATUS s;
    // The trigger is still in both latches, so a refused call did not use it up.
    buf.GetTriggerStatus(&s);
    EXPECT_EQ(9, s.value);
    buf.GetTriggerStatus2(&s);
    EXPECT_EQ(9, s.value);
}

TEST(EventStatusBuf, EveryTriggerOfAWriterReachesAPollingConsumer)
{
    // A consumer polling while a writer alternates trigger and quiet sees
    // triggered records only, and at least the last one.
    EventStatusBuf buf;
    std::atomic<bool> done(false);
    std::thread writer([&] {
        for (int i = 1; i <= 2000; ++i)
            buf.SetStatus(i % 2 == 0, i);
        done = true;
    });
    int last = 0;
    while (true) {
        // The flag is read before the poll. Read afterwards, it could turn true just after an
        // empty poll and the last trigger would be missed; this way one poll always follows the
        // writer's end.
        bool finished = done.load();
        EVENT_STATUS s;
        ASSERT_EQ(0, buf.GetTriggerStatus(&s));
        if (s.triggered) {
            EXPECT_EQ(0, s.value % 2);
            // Growing values show that no record is delivered twice. Gaps are fine, since a slow
            // reader gets only the newest trigger.
            EXPECT_GT(s.value, last);
            last = s.value;
        } else {
            EXPECT_TRUE(IsZero(s));
        }
        if (finished)
            break;
    }
    writer.join();
    // Even numbers trigger, so 2000 is both the last write and the last trigger.
    EXPECT_EQ(2000, last);
}
