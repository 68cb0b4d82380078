/*
 * Runs UpdateCameraRelatedTable against a test database and checks what is left of one camera's
 * data. The fixture seeds rows for two cameras before each test, and a test adds guard rows itself
 * when it needs them. Each test then makes one cleanup call and reads the tables back as text,
 * along with the captured syslog where an error is expected.
 */
#include "camera/ekdbsync.h"

#include "platform/syslogsink.h"
#include "support/testdb.h"

#include <gtest/gtest.h>

namespace {

std::string One(const std::string& sql)
{
    std::vector<std::string> rows = TestQuery(sql);
    return rows.empty() ? std::string("<none>") : rows[0];
}

class CameraCleanUp : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(UseTestDatabase());
        ASSERT_TRUE(TruncateAllTables());
        EKPlatformSyslogClear();
        // Camera 4 is being removed; camera 6 stays.
        ASSERT_TRUE(TestSql("INSERT INTO preset (camid, position, name) VALUES "
                            "(4, 1, 'door'), (4, 2, 'gate'), (6, 1, 'keep')"));
        ASSERT_TRUE(TestSql("INSERT INTO patrol (id, camId, name, stayTime) VALUES "
                            "(1, 4, 'tour', 5), (2, 6, 'keep', 5)"));
        ASSERT_TRUE(TestSql("INSERT INTO patrolPresetData (camId, patrolId, position, name, "
                            "sequence) VALUES (4, 1, 1, 'door', 0), (4, 1, 2, 'gate', 1), "
                            "(6, 2, 1, 'keep', 0)"));
        // The four lists cover a shared list, a repeated id with a stray space, another nqid whose
        // list must stay, and a list without camera 4.
        ASSERT_TRUE(TestSql("INSERT INTO privilege (nqid, uid, inacamids) VALUES "
                            "(0, 1000, '4,6'), (0, 1001, '4, 7,4'), (3, 1000, '4'), "
                            "(0, 1002, '6')"));
    }

    // Two schedule rows go with the one guard row; && skips them if the guard insert fails.
    static bool AddGuard(int camId)
    {
        std::string id = std::to_string(camId);
        return TestSql("INSERT INTO guard (camid, cycle, interval) VALUES (" + id + ", 1, 10)") &&
               TestSql("INSERT INTO guardSchedule (camid, day, halfHour, type, patrolId) VALUES (" +
                       id + ", 1, 2, 1, 1), (" + id + ", 3, 4, 2, 1)");
    }

    static std::string DenyLists()
    {
        std::vector<std::string> rows = TestQuery(
            "SELECT nqid || ':' || uid || '=' || inacamids FROM privilege ORDER BY nqid, uid");
        std::string text;
        for (const std::string& row : rows)
            text += row + ";";
        return text;
    }
};

} // namespace

TEST_F(CameraCleanUp, RemovesPresetsPatrolsGuardAndLocalDenyEntries)
{
    ASSERT_TRUE(AddGuard(4));
    ASSERT_TRUE(AddGuard(6));
    EXPECT_EQ(0, UpdateCameraRelatedTable(4));

    EXPECT_EQ("0", One("SELECT count(*) FROM preset WHERE camid = 4"));
    EXPECT_EQ("0", One("SELECT count(*) FROM patrol WHERE camId = 4"));
    EXPECT_EQ("0", One("SELECT count(*) FROM patrolPresetData WHERE camId = 4"));
    EXPECT_EQ("0", One("SELECT count(*) FROM guard WHERE camid = 4"));
    EXPECT_EQ("0", One("SELECT count(*) FROM guardSchedule WHERE camid = 4"));
    // Camera 6 and the remote recorder's list keep everything.
    EXPECT_EQ("1", One("SELECT count(*) FROM preset WHERE camid = 6"));
    EXPECT_EQ("1", One("SELECT count(*) FROM patrolPresetData WHERE camId = 6"));
    EXPECT_EQ("2", One("SELECT count(*) FROM guardSchedule WHERE camid = 6"));
    // "4,6" becomes "6" and "4, 7,4" becomes "7", so both copies of 4 and the space are gone. The
    // row with nqid 3 still holds "4".
    EXPECT_EQ("0:1000=6;0:1001=7;0:1002=6;3:1000=4;", DenyLists());
}

TEST_F(CameraCleanUp, CameraWithoutAGuardIsStillCleaned)
{
    EXPECT_EQ(0, UpdateCameraRelatedTable(4));
    EXPECT_EQ("0", One("SELECT count(*) FROM preset WHERE camid = 4"));
    EXPECT_EQ("0:1000=6;0:1001=7;0:1002=6;3:1000=4;", DenyLists());
}

TEST_F(CameraCleanUp, CameraIdZeroTouchesNothing)
{
    ASSERT_TRUE(AddGuard(4));
    // A list holding "0" is planted so that a cleanup run for id 0 would show up in DenyLists.
    ASSERT_TRUE(TestSql("INSERT INTO privilege (nqid, uid, inacamids) VALUES (0, 1003, '0')"));
    std::string before = DenyLists();
    EXPECT_EQ(-1, UpdateCameraRelatedTable(0));
    EXPECT_TRUE(EKPlatformSyslogContains("Failed while delete all patrols."));
    EXPECT_EQ(before, DenyLists());
    EXPECT_EQ("1", One("SELECT count(*) FROM guard"));
}

TEST_F(CameraCleanUp, FailedPrivilegeWriteIsReported)
{
    // Emptying a deny list is refused by the table here.
    ASSERT_TRUE(TestSql("ALTER TABLE privilege ADD CONSTRAINT not_empty CHECK (inacamids <> '')"));
    // Removing 4 from this list leaves an empty string, which the new constraint rejects.
    ASSERT_TRUE(TestSql("INSERT INTO privilege (nqid, uid, inacamids) VALUES (0, 1004, '4')"));
    EXPECT_EQ(-1, UpdateCameraRelatedTable(4));
    EXPECT_TRUE(EKPlatformSyslogContains("Failed while delete camera privilege"));
    // The presets are gone although the call returned -1, so a failed privilege write does not
    // bring them back.
    EXPECT_EQ("0", One("SELECT count(*) FROM preset WHERE camid = 4"));
}
