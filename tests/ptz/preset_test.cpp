/*
 * Runs the preset functions and PatrolDeleteAll against a test database, then reads the tables
 * back with SQL, so that a check covers the return code as well as the rows left behind. SetUp
 * seeds presets, patrols and patrol stops for cameras 2 and 3; most calls aim at camera 2, and
 * camera 3 shows whether a statement reached too far. Failures are provoked by changing the
 * schema, either renaming a table away or adding a CHECK constraint. The tests expect 0 for
 * success, -1 for a failed statement and -2 for refused arguments.
 */
#include "ptz/preset.h"

#include "platform/syslogsink.h"
#include "ptz/patrol.h"
#include "support/pgtools.h"
#include "support/testdb.h"

#include <gtest/gtest.h>

#include <map>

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
        // Both cameras own a position 0, so a statement that forgot the camera id would also hit
        // camera 3's row 'c'.
        ASSERT_TRUE(TestSql("INSERT INTO preset (camid, position, name) VALUES (2, 0, 'a'), "
                            "(2, 1, 'b'), (3, 0, 'c')"));
        ASSERT_TRUE(TestSql("INSERT INTO patrol (id, camId, name, stayTime) VALUES (1, 2, 't', 5), "
                            "(2, 3, 'u', 5)"));
        // A stop carries its own copy of the preset's name. That is why a rename has to reach two
        // tables and why the tests read the name from both.
        ASSERT_TRUE(TestSql("INSERT INTO patrolPresetData (camId, patrolId, position, name, "
                            "sequence) VALUES (2, 1, 0, 'a', 0), (3, 2, 0, 'c', 0)"));
        // Messages left by the setup or by an earlier test must not satisfy a later check of the
        // log.
        EKPlatformSyslogClear();
    }
    void TearDown() override
    {
        // A failed assertion can leave a test before it undoes its change, so the undo is repeated
        // here; IF EXISTS makes it harmless otherwise. The renames go first because dropping the
        // constraint needs a table called preset.
        TestSql("ALTER TABLE IF EXISTS patrol_away RENAME TO patrol");
        TestSql("ALTER TABLE IF EXISTS preset_away RENAME TO preset");
        TestSql("ALTER TABLE preset DROP CONSTRAINT IF EXISTS named");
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
    // Camera 7 has no rows at all: deleting nothing is a success, not an error.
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
    // The seed has three presets and two patrols, so these totals prove that no camera lost
    // anything.
    EXPECT_EQ("3", One("SELECT count(*) FROM preset"));
    EXPECT_EQ("2", One("SELECT count(*) FROM patrol"));
}

TEST_F(PresetDb, FailedPresetDeleteKeepsThePatrolsToo)
{
    // With the table renamed away the delete on preset fails. The patrol rows counted below must
    // survive, so the patrol part may not take effect on its own.
    SchemaChange presetAway("ALTER TABLE preset RENAME TO preset_away", AwayUndo("preset"));
    ASSERT_TRUE(presetAway.Ok());
    EXPECT_EQ(-1, PresetDeleteAll(2));
    EXPECT_TRUE(EKPlatformSyslogContains("Failed to delete all preset of camera id [2]"));
    ASSERT_TRUE(presetAway.Undo());
    EXPECT_EQ("1", One("SELECT count(*) FROM patrol WHERE camId = 2"));
    EXPECT_EQ("1", One("SELECT count(*) FROM patrolPresetData WHERE camId = 2"));
}

TEST_F(PresetDb, LeftOverPatrolsFailTheDeleteOfAll)
{
    SchemaChange patrolAway("ALTER TABLE patrol RENAME TO patrol_away", AwayUndo("patrol"));
    ASSERT_TRUE(patrolAway.Ok());
    // The opposite failure: now the patrols cannot be deleted, and both presets of camera 2 must
    // stay.
    EXPECT_EQ(-1, PresetDeleteAll(2));
    ASSERT_TRUE(patrolAway.Undo());
    EXPECT_EQ("2", One("SELECT count(*) FROM preset WHERE camid = 2"));
}

TEST_F(PresetDb, ArgumentChecksOfEveryFunction)
{
    struct Case {
        int camId, position;
    } bad[] = {{0, 0}, {-1, 1}, {2, -1}};
    // A zero camera, a negative camera with a good position, and a good camera with a negative
    // position. Position 0 is valid, so the first pair fails for its camera alone.
    for (const Case& c : bad) {
        SCOPED_TRACE(std::to_string(c.camId) + "/" + std::to_string(c.position));
        EKPlatformSyslogClear();
        EXPECT_EQ(-2, PresetAdd(c.camId, c.position, "x"));
        EXPECT_EQ(-2, PresetSet(c.camId, c.position, "x"));
        EXPECT_EQ(-2, PresetRename(c.camId, c.position, "x"));
        EXPECT_EQ(-2, PresetDelete(c.camId, c.position));
        EXPECT_TRUE(EKPlatformSyslogContains("Invalid camera id [" + std::to_string(c.camId) +
                                             "] or positoin [" + std::to_string(c.position) + "]"));
    }
    EXPECT_EQ("3", One("SELECT count(*) FROM preset"));
    EXPECT_EQ("a", One("SELECT name FROM patrolPresetData WHERE camId = 2"));
    std::map<int, std::string> presets = {{9, "old"}};
    // Reading differs from the writing functions: camera 0 gives 0 and an empty map, and the entry
    // that was in the map is gone.
    EXPECT_EQ(0, PresetGetAll(0, presets));
    EXPECT_TRUE(presets.empty());
}

TEST_F(PresetDb, SetRenamesTheRowsOfThePositionOrAddsOne)
{
    // One row: renamed here and in the camera's patrols.
    EXPECT_EQ(0, PresetSet(2, 0, "it's new"));
    // The apostrophe would end an SQL literal if it were pasted in as it is, so reading it back
    // checks the quoting for both tables.
    EXPECT_EQ("it's new", One("SELECT name FROM preset WHERE camid = 2 AND position = 0"));
    EXPECT_EQ("it's new", One("SELECT name FROM patrolPresetData WHERE camId = 2"));
    EXPECT_EQ("c", One("SELECT name FROM patrolPresetData WHERE camId = 3"));
    // No row: added, no patrol touched.
    EXPECT_EQ(0, PresetSet(2, 5, "five"));
    EXPECT_EQ("five", One("SELECT name FROM preset WHERE camid = 2 AND position = 5"));
    EXPECT_EQ("1", One("SELECT count(*) FROM patrolPresetData WHERE camId = 2"));
    // Two rows (left by an older writer): both renamed, none added.
    ASSERT_TRUE(TestSql("INSERT INTO preset (camid, position, name) VALUES (2, 5, 'twin')"));
    EXPECT_EQ(0, PresetSet(2, 5, "both"));
    EXPECT_EQ("2", One("SELECT count(*) FROM preset WHERE name = 'both'"));
    EXPECT_EQ("2", One("SELECT count(*) FROM preset WHERE camid = 2 AND position = 5"));
    // The add's failure is the result.
    SchemaChange named("ALTER TABLE preset ADD CONSTRAINT named CHECK (name <> 'refused')",
                       CheckUndo("preset", "named"));
    // PostgreSQL checks the existing rows when a constraint is added; this succeeds because no
    // preset is called 'refused' yet.
    ASSERT_TRUE(named.Ok());
    EXPECT_EQ(-1, PresetSet(2, 6, "refused"));
    // Position 6 had no row, so the call above failed while adding. Position 0 has one, so this
    // call fails while renaming, and the patrol's copy must keep the earlier name.
    EXPECT_EQ(-1, PresetSet(2, 0, "refused"));
    EXPECT_EQ("it's new", One("SELECT name FROM patrolPresetData WHERE camId = 2"));
}

TEST_F(PresetDb, LongNamesAreCutWhenAddedAndWhenRenamed)
{
    // 300 bytes: 255 x, one UTF-8 letter of two bytes, 43 y. The letter starts at byte 256, so the
    // 255 bytes expected below are the x alone, with no half letter at the end.
    std::string name = std::string(255, 'x') + "\xc3\xa9" + std::string(43, 'y');
    EXPECT_EQ(0, PresetSet(2, 7, name));
    EXPECT_EQ("255", One("SELECT octet_length(name) FROM preset WHERE position = 7"));
    // The row exists now, so the same call goes through the rename and must cut the name there as
    // well.
    EXPECT_EQ(0, PresetSet(2, 7, name));
    EXPECT_EQ("255", One("SELECT octet_length(name) FROM preset WHERE position = 7"));
    EXPECT_EQ(0, PresetRename(2, 0, name));
    EXPECT_EQ("255", One("SELECT octet_length(name) FROM preset WHERE camid = 2 AND position = 0"));
    EXPECT_EQ("255", One("SELECT octet_length(name) FROM patrolPresetData WHERE camId = 2"));
}

TEST_F(PresetDb, TwoSetsThatMeetAddThePositionOnce)
{
    // This lock mode stops writes to preset but lets plain reads pass. Two sets that both looked
    // first and found no row could therefore both insert; one row must come out.
    ASSERT_TRUE(SavesMeet("LOCK TABLE preset IN SHARE ROW EXCLUSIVE MODE",
                          [] { EXPECT_EQ(0, PresetSet(2, 8, "first")); },
                          [] { EXPECT_EQ(0, PresetSet(2, 8, "second")); }));
    EXPECT_EQ("1", One("SELECT count(*) FROM preset WHERE camid = 2 AND position = 8"));
    // And a rename then changes it.
    EXPECT_EQ(0, PresetRename(2, 8, "third"));
    EXPECT_EQ("third", One("SELECT name FROM preset WHERE camid = 2 AND position = 8"));
}

TEST_F(PresetDb, ListDeleteAndRenameWithoutRow)
{
    ASSERT_TRUE(TestSql("INSERT INTO preset (camid, position, name) VALUES (2, 9, 'n'), "
                        "(2, 4, 'm'), (2, 4, 'later')"));
    std::map<int, std::string> presets = {{77, "stale"}};
    ASSERT_EQ(0, PresetGetAll(2, presets));
    // Camera 2 has five rows at positions 0, 1, 4, 4 and 9. The map is keyed by position, so the
    // two rows of position 4 share an entry and four remain.
    ASSERT_EQ(4u, presets.size());
    EXPECT_EQ(0, presets.begin()->first);
    EXPECT_EQ(9, presets.rbegin()->first);
    EXPECT_EQ(0u, presets.count(77));

    EXPECT_EQ(0, PresetDelete(2, 0));
    EXPECT_EQ("0", One("SELECT count(*) FROM preset WHERE camid = 2 AND position = 0"));
    EXPECT_EQ("0", One("SELECT count(*) FROM patrolPresetData WHERE camId = 2"));
    EXPECT_EQ("1", One("SELECT count(*) FROM patrolPresetData WHERE camId = 3"));

    // Position 3 has a stop but no preset row. The rename still returns 0 and changes the stop's
    // copy.
    ASSERT_TRUE(TestSql("INSERT INTO patrolPresetData (camId, patrolId, position, name, "
                        "sequence) VALUES (2, 1, 3, 'copy', 0)"));
    EXPECT_EQ(0, PresetRename(2, 3, "renamed"));
    EXPECT_EQ("renamed", One("SELECT name FROM patrolPresetData WHERE camId = 2"));

    SchemaChange presetAway("ALTER TABLE preset RENAME TO preset_away", AwayUndo("preset"));
    ASSERT_TRUE(presetAway.Ok());
    // Filled again to show that a failed read empties the map too, rather than leaving old entries
    // beside the -1.
    presets = {{1, "x"}};
    EXPECT_EQ(-1, PresetGetAll(2, presets));
    EXPECT_TRUE(presets.empty());
    EXPECT_EQ(-1, PresetRename(2, 3, "again"));
    EXPECT_EQ(-1, PresetDelete(2, 3));
    ASSERT_TRUE(presetAway.Undo());
    EXPECT_EQ("renamed", One("SELECT name FROM patrolPresetData WHERE camId = 2"));
}

TEST_F(PresetDb, FailedPatrolDeleteKeepsTheStops)
{
    SchemaChange patrolAway("ALTER TABLE patrol RENAME TO patrol_away", AwayUndo("patrol"));
    ASSERT_TRUE(patrolAway.Ok());
    // The stops' own table is untouched and could be emptied, yet they must stay when their patrol
    // cannot be deleted.
    EXPECT_EQ(-1, PatrolDeleteAll(2));
    EXPECT_TRUE(EKPlatformSyslogContains("Execute SQL failed."));
    EXPECT_EQ("1", One("SELECT count(*) FROM patrolPresetData WHERE camId = 2"));
}
