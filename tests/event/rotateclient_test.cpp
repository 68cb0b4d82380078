/*
 * Drives the hourly rotation of one camera under a fake clock. DoRotate loops in a second thread,
 * while the test moves the time and waits for the loop to sleep again before going on. What a run
 * did is read from the event rows, the rotation log and the vacuum count of the table. The loop is
 * ended before the final rows are checked, because that also waits for a run in progress.
 */
#include "event/ekrotate.h"

#include "foundation/eklog.h"
#include "support/childprocess.h"
#include "support/eventstore.h"
#include "support/fakeclock.h"
#include "support/testdb.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

// 2026-12-26 00:00:00 UTC, a whole hour of the epoch clock.
const long kDay = 1798243200;
const long kHour = 3600;
// The clock is advanced in microseconds, while the wall times above are in seconds.
const long long kSecond = 1000000;

class Client : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(store.Ready());
        cam = store.AddCamera("Lobby", "cam1");
        camera = Camera(cam);
        // Sleeps now block until the test moves the time, so the loop stands still between two
        // steps.
        clock.SetBlockingSleeps(true);
    }
    void TearDown() override
    {
        // Needed when a failed assertion left a case before End: destroying a thread that is still
        // joinable ends the whole program.
        client.Terminate();
        clock.SetBlockingSleeps(false);
        if (loop.joinable())
            loop.join();
    }

    void StartLoop(long wall, int size, int days)
    {
        clock.SetWall(wall, 0);
        // size and days are copied, as they are gone once StartLoop returns; client, camera and
        // result are reached through this. The thread writes result, so it may be read only after
        // the join.
        loop = std::thread([=] { result = client.DoRotate(&camera, size, days); });
        // Moving the clock before the loop sleeps would change the time from which it works out
        // its next hour.
        ASSERT_TRUE(clock.WaitForSleepers(1));
    }
    // Moves time on and waits until the loop sleeps again.
    void Advance(long long usec)
    {
        // Counted before the move, since the loop may wake and sleep again before the wait below
        // begins.
        size_t before = clock.Sleeps().size();
        clock.Advance(usec);
        ASSERT_TRUE(WaitUntil([&] { return clock.Sleeps().size() > before && clock.Sleepers() >= 1; },
                              10000));
    }
    // Ends the loop, which stops and joins a run in progress.
    int End()
    {
        client.Terminate();
        clock.SetBlockingSleeps(false);
        loop.join();
        return result;
    }
    // Two days before kDay, so a run with a limit of one day removes it.
    void AddOld() { store.AddEvent(cam, kDay - 2 * 86400, kDay - 2 * 86400, "old/a.avi", 1); }
    // Changes the camera's row and not the Camera object the loop holds, so the loop notices only
    // by reading the row again.
    void SetExporting(int value)
    {
        ASSERT_TRUE(TestSql("UPDATE camera SET exporting = " + std::to_string(value) +
                            " WHERE id = " + std::to_string(cam)));
    }
    size_t Runs() { return EventStore::LogEntries(EK_LOG_ROTATE_BY_DATE).size(); }
    // A run that removed something ends with its vacuum.
    long Vacuums()
    {
        // PostgreSQL updates these figures with a delay, so a caller takes a reading beforehand
        // and polls for a higher one.
        std::vector<std::string> rows = TestQuery(
            "SELECT vacuum_count FROM pg_stat_user_tables WHERE relname = 'event'");
        return rows.empty() ? -1 : atol(rows[0].c_str());
    }

    EventStore store;
    FakeClock clock;
    // Declared after the clock it refers to, and so destroyed before it.
    ScopedClock scope{clock};
    int cam = 0;
    Camera camera;
    RotateClient client;
    std::thread loop;
    int result = -1;
};

} // namespace

TEST(RotateClientArgs, RefusedAtOnce)
{
    RotateClient client;
    Camera camera;
    EXPECT_EQ(2, client.DoRotate(nullptr, 1, 1));
    EXPECT_EQ(2, client.DoRotate(&camera, -1, 1));
    EXPECT_EQ(2, client.DoRotate(&camera, 1, -1));
    EXPECT_EQ(0, client.Terminate());
}

TEST_F(Client, RunsAtEveryWholeHour)
{
    AddOld();
    StartLoop(kDay + 10 * kHour + 20 * 60, 0, 1);
    // A loop is already running on this client, so a second call is turned away.
    EXPECT_EQ(3, client.DoRotate(&camera, 0, 1));
    Advance(39 * 60 * kSecond + 59 * kSecond);   // 10:59:59
    EXPECT_EQ(1, store.CountRows(""));
    long vacuums = Vacuums();
    Advance(kSecond);                            // 11:00:00
    // Waiting for the vacuum as well means the first run is past its deletions; otherwise it could
    // also take the event added next, and the second run would have nothing to do.
    ASSERT_TRUE(WaitUntil([&] { return Runs() == 1 && Vacuums() > vacuums; }, 10000));
    AddOld();
    Advance(30 * 60 * kSecond);                  // 11:30
    Advance(30 * 60 * kSecond);                  // 12:00
    ASSERT_TRUE(WaitUntil([&] { return Runs() == 2; }, 10000));
    EXPECT_EQ(0, End());
    EXPECT_EQ(0, store.CountRows(""));
}

TEST_F(Client, AnExportHoldsTheRunBackUntilItEnds)
{
    AddOld();
    StartLoop(kDay + 10 * kHour + 55 * 60, 0, 1);
    SetExporting(1);
    Advance(5 * 60 * kSecond);                   // 11:00, exporting
    Advance(10 * kSecond);
    Advance(10 * kSecond);
    // The loop has gone back to sleep at 11:00:10 and 11:00:20 without removing the row.
    EXPECT_EQ(1, store.CountRows(""));
    SetExporting(0);
    Advance(10 * kSecond);                       // 11:00:30, the export is over
    ASSERT_TRUE(WaitUntil([&] { return Runs() == 1; }, 10000));
    EXPECT_EQ(0, End());
    EXPECT_EQ(0, store.CountRows(""));
    EXPECT_EQ(1u, Runs());
}

TEST_F(Client, HoursPassedDuringAnExportGetNoRun)
{
    AddOld();
    StartLoop(kDay + 10 * kHour + 50 * 60, 0, 1);
    SetExporting(1);
    Advance(10 * 60 * kSecond);                  // 11:00
    for (int i = 0; i < 7; ++i)
        Advance(10 * 60 * kSecond);              // up to 12:10
    SetExporting(0);
    Advance(10 * kSecond);
    // The 11:00 run is now more than an hour late and is dropped, unlike the one held back for 30
    // seconds in the case above. The 12:00 run is not made up for either.
    Advance(40 * 60 * kSecond);                  // 12:50: still waiting for 13:00
    EXPECT_EQ(0, End());
    EXPECT_EQ(1, store.CountRows(""));
    EXPECT_EQ(0u, Runs());
}

TEST_F(Client, TerminateEndsTheWaitAndTheDueHourOutlivesTheCall)
{
    AddOld();
    StartLoop(kDay + 11 * kHour + 50 * 60, 0, 1);
    EXPECT_EQ(0, End());
    EXPECT_EQ(1, store.CountRows(""));
    // Called again at 12:15, the 12:00 run is due: it runs at once.
    clock.SetWall(kDay + 12 * kHour + 15 * 60, 0);
    // With no loop running this has nothing to end, and it must not cancel the call that follows.
    EXPECT_EQ(0, client.Terminate());
    // End switched the blocking off.
    clock.SetBlockingSleeps(true);
    loop = std::thread([&] { result = client.DoRotate(&camera, 0, 1); });
    ASSERT_TRUE(clock.WaitForSleepers(1));
    ASSERT_TRUE(WaitUntil([&] { return Runs() == 1; }, 10000));
    EXPECT_EQ(0, End());
    EXPECT_EQ(0, store.CountRows(""));
    EXPECT_EQ(1u, Runs());
}

TEST_F(Client, AClockSetBackEndsTheWaitAndTheNextWholeHourOfTheNewClockRuns)
{
    // AddOld would not do here: its event lies five days ahead of the clock once that is set back,
    // so no age limit would reach it.
    store.AddEvent(cam, kDay - 30 * 86400, kDay - 30 * 86400, "old/a.avi", 1);
    StartLoop(kDay + 10 * kHour + 20 * 60, 0, 1);
    Advance(10 * 60 * kSecond);                  // 10:30, waiting for 11:00
    clock.SetWall(kDay - 7 * 86400 + 10 * kHour + 30 * 60, 0);  // a week back
    Advance(kSecond);
    EXPECT_EQ(0u, Runs());
    // One second and 29:59 make the half hour from 10:30 to 11:00. A loop still holding to its old
    // target would have a week to wait.
    Advance(29 * 60 * kSecond + 59 * kSecond);   // 11:00 of the week before
    ASSERT_TRUE(WaitUntil([&] { return Runs() == 1; }, 10000));
    EXPECT_EQ(0, End());
    EXPECT_EQ(0, store.CountRows(""));
}

TEST_F(Client, BothLimitsOffRemovesNothing)
{
    AddOld();
    // A limit of 0 means no limit, so the row must outlast both 11:00 and 12:00.
    StartLoop(kDay + 10 * kHour + 59 * 60, 0, 0);
    Advance(60 * kSecond);
    Advance(kHour * kSecond);
    EXPECT_EQ(0, End());
    EXPECT_EQ(1, store.CountRows(""));
}
