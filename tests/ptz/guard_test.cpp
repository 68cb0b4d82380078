/*
 * Checks a weekly camera schedule of 7 days by 48 half-hour slots, each with a record type and a
 * patrol id, in memory and on its way through the guard and guardSchedule tables. The GuardRecord
 * tests use only the object; the GuardDb tests start from emptied tables holding camera 4 and read
 * results back by SQL or through a second Guard. Calls return 0 on success and -1 on refusal, and
 * several refusals are also looked up in the captured syslog.
 */
#include "ptz/guard.h"

#include "platform/syslogsink.h"
#include "support/fakeclock.h"
#include "support/pgtools.h"
#include "support/testdb.h"

#include <gtest/gtest.h>

#include <ctime>

namespace {

class GuardDb : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(UseTestDatabase());
        ASSERT_TRUE(TruncateAllTables());
        // Guard::Save refuses a camera without a row in this table, so the tests that need a
        // successful save use id 4.
        ASSERT_TRUE(TestSql("INSERT INTO camera (id, name) VALUES (4, 'ptz')"));
        EKPlatformSyslogClear();
    }
};

// Returns the first row of a query. An empty result turns into a marker text, so a missing row
// fails the comparison instead of indexing an empty vector.
std::string One(const std::string& sql)
{
    std::vector<std::string> rows = TestQuery(sql);
    return rows.empty() ? std::string("<none>") : rows[0];
}

} // namespace

TEST(GuardRecord, EmptyGuardAndSlotChecks)
{
    Guard guard;
    EXPECT_EQ(0, guard.GetCamId());
    EXPECT_EQ(1, guard.GetCycle());
    EXPECT_EQ(10, guard.GetInterval());
    // Filled with values an empty slot does not have, so the checks below show that GetSchedule
    // overwrote them.
    GuardScheduleInfo info = {9, RECORD_IO};
    ASSERT_EQ(0, guard.GetSchedule(6, 47, &info));
    EXPECT_EQ(0, info.patrolId);
    EXPECT_EQ(RECORD_NONE, info.type);
    // Days run from 0 to 6, so 7 is the first one out of range; 6 and 47 above are the last valid
    // pair.
    EXPECT_EQ(-1, guard.GetSchedule(7, 0, &info));
    EXPECT_EQ(-1, guard.GetSchedule(0, 0, nullptr));

    // Each row breaks one argument and keeps the other three valid, so each check is exercised by
    // itself.
    struct Case {
        int day, slot, type, patrol;
    } bad[] = {{7, 0, 1, 1}, {0, 48, 1, 1}, {0, 0, -1, 1}, {0, 0, 1, -1}};
    for (const Case& c : bad) {
        // Cleared for each row, so the message found below must come from this call and not from
        // the previous row.
        EKPlatformSyslogClear();
        guard.SetSchedule(c.day, c.slot, static_cast<RECORD_TYPE>(c.type), c.patrol);
        EXPECT_TRUE(EKPlatformSyslogContains("Invalid parameters"));
    }
    ASSERT_EQ(0, guard.GetSchedule(0, 0, &info));
    EXPECT_EQ(0, info.patrolId);
}

TEST_F(GuardDb, SaveAndLoadKeepOnlyUsedSlots)
{
    Guard guard;
    guard.SetCamId(4);
    guard.SetCycle(3);
    guard.SetInterval(15);
    guard.SetSchedule(1, 2, RECORD_CONTINUOUS, 7);
    // This slot has a patrol but no record type, the next one a type but patrol 0. Save skips
    // both, so four slots set here give two stored rows.
    guard.SetSchedule(2, 3, RECORD_NONE, 5);
    guard.SetSchedule(3, 4, RECORD_MOTION, 0);
    guard.SetSchedule(6, 47, RECORD_MOTION_OR_IO, 8);
    ASSERT_EQ(0, guard.Save());
    EXPECT_EQ("2", One("SELECT count(*) FROM guardSchedule"));
    // A second save replaces the rows of the first: the counts stay at 1 and 2 instead of
    // doubling.
    ASSERT_EQ(0, guard.Save());
    EXPECT_EQ("1", One("SELECT count(*) FROM guard"));
    EXPECT_EQ("2", One("SELECT count(*) FROM guardSchedule"));

    Guard loaded;
    ASSERT_EQ(0, loaded.Load(4));
    EXPECT_EQ(4, loaded.GetCamId());
    EXPECT_EQ(3, loaded.GetCycle());
    EXPECT_EQ(15, loaded.GetInterval());
    GuardScheduleInfo info;
    ASSERT_EQ(0, loaded.GetSchedule(1, 2, &info));
    EXPECT_EQ(7, info.patrolId);
    EXPECT_EQ(RECORD_CONTINUOUS, info.type);
    // The half-filled slots were not stored, so they load as empty: patrol 5 and RECORD_MOTION are
    // gone.
    ASSERT_EQ(0, loaded.GetSchedule(2, 3, &info));
    EXPECT_EQ(0, info.patrolId);
    ASSERT_EQ(0, loaded.GetSchedule(3, 4, &info));
    EXPECT_EQ(RECORD_NONE, info.type);
    ASSERT_EQ(0, loaded.GetSchedule(6, 47, &info));
    EXPECT_EQ(8, info.patrolId);
}

TEST_F(GuardDb, LoadNeedsExactlyOneGuardRow)
{
    Guard guard;
    guard.SetCycle(5);
    EXPECT_EQ(-1, guard.Load(4));
    EXPECT_EQ(-1, guard.Load(0));
    EXPECT_TRUE(EKPlatformSyslogContains("Invalid camera id"));
    // The table accepts two rows for one camera, but Load then returns -1. Cycle 5 is still there
    // afterwards, because a failed Load leaves the object as it was.
    ASSERT_TRUE(TestSql("INSERT INTO guard VALUES (4, 1, 10), (4, 2, 10)"));
    EXPECT_EQ(-1, guard.Load(4));
    EXPECT_EQ(5, guard.GetCycle());
}

TEST_F(GuardDb, SaveOfAnUnknownCameraTouchesNoTable)
{
    // A guard row whose camera does not exist. Save has to look for the camera before it replaces
    // anything, or this row would be lost.
    ASSERT_TRUE(TestSql("INSERT INTO guard VALUES (9, 1, 10)"));
    Guard guard;
    guard.SetCamId(9);
    EXPECT_EQ(-1, guard.Save());
    EXPECT_TRUE(EKPlatformSyslogContains("Camera[9] doesn't exist!"));
    EXPECT_EQ("1", One("SELECT count(*) FROM guard"));
}

TEST_F(GuardDb, DeleteRemovesBothTablesOfThatCameraOnly)
{
    // Camera 5 is the bystander: its row in each table must survive the delete of camera 4.
    ASSERT_TRUE(TestSql("INSERT INTO guard VALUES (4, 1, 10), (5, 1, 10)"));
    ASSERT_TRUE(TestSql("INSERT INTO guardSchedule (camid, day, halfHour, type, patrolId) "
                        "VALUES (4, 0, 0, 1, 1), (5, 0, 0, 1, 1)"));
    Guard guard;
    ASSERT_EQ(0, guard.Load(4));
    EXPECT_EQ(0, guard.Delete());
    EXPECT_EQ("5", One("SELECT string_agg(camid::text, ',') FROM guard"));
    EXPECT_EQ("5", One("SELECT string_agg(camid::text, ',') FROM guardSchedule"));
    EXPECT_EQ(-1, Guard().Delete());
}

TEST(GuardRecord, CurrentScheduleFollowsTheLocalClock)
{
    InstalledFakeClock clock;
    Guard guard;
    // The slot is hour * 2 plus one from minute 30 on: 13:29 gives 26, 13:30 gives 27 and 23:59
    // gives 47. At 0:00 the empty slot 0 yields patrol 0.
    guard.SetSchedule(0, 26, RECORD_CONTINUOUS, 3);
    guard.SetSchedule(0, 27, RECORD_MOTION, 4);
    guard.SetSchedule(0, 47, RECORD_IO, 5);
    struct Case {
        int hour, minute;
        int patrol;
    } cases[] = {{13, 29, 3}, {13, 30, 4}, {23, 59, 5}, {0, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.hour) + ":" + std::to_string(c.minute));
        struct tm local = {};
        local.tm_year = 2026 - 1900;
        local.tm_mon = 11;
        local.tm_mday = 27;   // a Sunday
        local.tm_hour = c.hour;
        local.tm_min = c.minute;
        // Lets mktime work out daylight saving time, so the hour set above stays the local hour in
        // the zone the test runs in.
        local.tm_isdst = -1;
        clock.SetWall(mktime(&local), 0);
        GuardScheduleInfo info = {99, RECORD_IO};
        ASSERT_EQ(0, guard.GetCurrentSchedule(&info));
        EXPECT_EQ(c.patrol, info.patrolId);
    }
    EXPECT_EQ(-1, guard.GetCurrentSchedule(nullptr));
}

TEST_F(GuardDb, ScheduleItemRemovals)
{
    ASSERT_TRUE(TestSql("INSERT INTO guard VALUES (4, 1, 10), (5, 1, 10)"));
    ASSERT_TRUE(TestSql("INSERT INTO guardSchedule (camid, day, halfHour, type, patrolId) VALUES "
                        "(4, 0, 1, 1, 7), (4, 0, 2, 2, 7), (4, 0, 3, 3, 8), (4, 0, 4, 4, 8), "
                        "(5, 0, 2, 2, 7), (5, 0, 4, 4, 8)"));
    auto types = [](int cam) {
        return One("SELECT coalesce(string_agg(type::text, ',' ORDER BY type), '') FROM "
                   "guardSchedule WHERE camid = " + std::to_string(cam));
    };
    // Takes types 2 and 4 from camera 4 only. Type 4 belongs to both removals, as the IO removal
    // below takes it from camera 5 too.
    EXPECT_EQ(0, GuardDeleteMotionItem(4));
    EXPECT_EQ("1,3", types(4));
    EXPECT_EQ("2,4", types(5));
    EXPECT_EQ(0, GuardDeleteIOItem(5));
    EXPECT_EQ("2", types(5));
    // Works across cameras: it takes type 1 from camera 4 and type 2 from camera 5, both with
    // patrol 7, and leaves type 3 with patrol 8.
    EXPECT_EQ(0, GuardDeleteAllPatrol(7));
    EXPECT_EQ("3", types(4));
    EXPECT_EQ("", types(5));
    EXPECT_EQ(-1, GuardDeleteIOItem(0));
    EXPECT_EQ(-1, GuardDeleteMotionItem(-1));
    EXPECT_TRUE(EKPlatformSyslogContains("Invalid camera id. ID = -1."));
    EXPECT_EQ(-1, GuardDeleteAllPatrol(0));
    EXPECT_TRUE(EKPlatformSyslogContains("Invalid patrol id. ID = 0."));
    // With the table renamed the SQL fails, which reaches the error path. The name has to be put
    // back, since later tests use the same table.
    ASSERT_TRUE(TestSql("ALTER TABLE guardSchedule RENAME TO gs_away"));
    EXPECT_EQ(-1, GuardDeleteIOItem(4));
    EXPECT_TRUE(EKPlatformSyslogContains("Failed to delete IO items guardSchedule for cam[4]"));
    ASSERT_TRUE(TestSql("ALTER TABLE gs_away RENAME TO guardSchedule"));
}

TEST_F(GuardDb, TwoSavesThatMeetLeaveOneGuardThatLoads)
{
    // Saved first so that the FOR UPDATE query below has a row to lock.
    Guard stored;
    stored.SetCamId(4);
    ASSERT_EQ(0, stored.Save());
    auto saver = [](int cycle) {
        return [cycle] {
            Guard guard;
            guard.SetCamId(4);
            guard.SetCycle(cycle);
            // The cycle doubles as the patrol id, so the last check can tell a mixture: cycle 2
            // with patrol 3 would mean that the two tables came from different saves.
            guard.SetSchedule(1, 2, RECORD_MOTION, cycle);
            EXPECT_EQ(0, guard.Save());
        };
    };
    ASSERT_TRUE(SavesMeet("SELECT * FROM guard WHERE camid = 4 FOR UPDATE", saver(2), saver(3)));
    EXPECT_EQ("1", One("SELECT count(*) FROM guard WHERE camid = 4"));
    EXPECT_EQ("1", One("SELECT count(*) FROM guardSchedule WHERE camid = 4"));
    Guard loaded;
    ASSERT_EQ(0, loaded.Load(4));
    GuardScheduleInfo info = {0, RECORD_NONE};
    ASSERT_EQ(0, loaded.GetSchedule(1, 2, &info));
    EXPECT_EQ(loaded.GetCycle(), info.patrolId);
}
