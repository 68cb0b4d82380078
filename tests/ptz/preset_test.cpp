#include "ptz/preset.h"

#include "platform/syslogsink.h"
#include "ptz/patrol.h"
#include "support/testdb.h"

#include <gtest/gtest.h>

namespace {

std::string One(const std::string& sql)
{
    std::vector<std::string> rows = TestQuery(sql);
    return rows.empty() ? std::string("<none>") : rows[0];
}

class PresetDb : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(UseTestDatabase());
        ASSERT_TRUE(TruncateAllTables());
        ASSERT_TRUE(TestSql("INSERT INTO preset (camid, position, name) VALUES (2, 0, 'a'), "
                            "(2, 1, 'b'), (3, 0, 'c')"));
        ASSERT_TRUE(TestSql("INSERT INTO patrol (id, camId, name, stayTime) VALUES (1, 2, 't', 5), "
                            "(2, 3, 'u', 5)"));
        ASSERT_TRUE(TestSql("INSERT INTO patrolPresetData (camId, patrolId, position, name, "
                            "sequence) VALUES (2, 1, 0, 'a', 0), (3, 2, 0, 'c', 0)"));
        EKPlatformSyslogClear();
    }
};

} // namespace

TEST_F(PresetDb, DeleteAllTakesTheCameraPatrolsAndPresets)
{
    EXPECT_EQ(0, PresetDeleteAll(2));
    EXPECT_EQ("0", One("SELECT count(*) FROM preset WHERE camid = 2"));
    EXPECT_EQ("0", One("SELECT count(*) FROM patrol WHERE camId = 2"));
    EXPECT_EQ("0", One("SELECT count(*) FROM patrolPresetData WHERE camId = 2"));
    EXPECT_EQ("1", One("SELECT count(*) FROM preset WHERE camid = 3"));
    EXPECT_EQ("1", One("SELECT count(*) FROM patrolPresetData WHERE camId = 3"));
    EXPECT_EQ(0, PresetDeleteAll(7));
}

TEST_F(PresetDb, InvalidCameraIdsAreRefused)
{
    for (int id : {0, -1}) {
        EKPlatformSyslogClear();
        EXPECT_EQ(-2, PresetDeleteAll(id));
        EXPECT_TRUE(EKPlatformSyslogContains("Invalid camera id [" + std::to_string(id) + "]"));
    }
    EXPECT_EQ(-2, PatrolDeleteAll(-1));
    EXPECT_EQ("3", One("SELECT count(*) FROM preset"));
    EXPECT_EQ("2", One("SELECT count(*) FROM patrol"));
}

TEST_F(PresetDb, FailedPresetDeleteStillTookThePatrols)
{
    ASSERT_TRUE(TestSql("ALTER TABLE preset RENAME TO preset_away"));
    EXPECT_EQ(-1, PresetDeleteAll(2));
    EXPECT_TRUE(EKPlatformSyslogContains("Failed to delete all preset of camera id [2]"));
    EXPECT_EQ("0", One("SELECT count(*) FROM patrol WHERE camId = 2"));
}

TEST_F(PresetDb, FailedPatrolDeleteKeepsTheStops)
{
    ASSERT_TRUE(TestSql("ALTER TABLE patrol RENAME TO patrol_away"));
    EXPECT_EQ(-1, PatrolDeleteAll(2));
    EXPECT_TRUE(EKPlatformSyslogContains("Execute SQL failed."));
    EXPECT_EQ("1", One("SELECT count(*) FROM patrolPresetData WHERE camId = 2"));
}
