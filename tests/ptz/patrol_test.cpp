/*
 * Checks how a patrol, an ordered list of camera presets with a stay time, is loaded, saved and
 * deleted, and how loading brings its stops in line with the camera. Load reads the rows, asks the
 * camera's daemon, and after a suitable answer gets the preset list from a driver, drops the stops
 * the camera lacks and writes the shorter list back. When the refresh cannot be done, Load still
 * returns 0 with the stored stops. The fixture fills camera 4 and patrol 1 anew for each test; the
 * fake daemon and driver script decide how far a refresh gets.
 */
#include "ptz/patrol.h"

#include "driver/camapifactory.h"
#include "platform/syslogsink.h"
#include "platform/syspaths.h"
#include "support/fakeaxispresets.h"
#include "support/fakecamera.h"
#include "support/fakeclock.h"
#include "support/fakecmddaemon.h"
#include "support/recordingdriver.h"
#include "support/temproot.h"
#include "support/pgtools.h"
#include "support/testdb.h"

#include <gtest/gtest.h>

namespace {

// It is in the unnamed namespace because the guard tests define a function of the same name and
// signature; with external linkage the two would clash in one program.
std::string One(const std::string& sql)
{
    std::vector<std::string> rows = TestQuery(sql);
    return rows.empty() ? std::string("<none>") : rows[0];
}

// Writes the list held in memory as position:name pairs, such as 1:one,2:two, to compare with
// StoredStops, which reads the table.
std::string Stops(const Patrol& patrol)
{
    std::string text;
    for (int i = 0; i < patrol.GetPresetListNum(); ++i) {
        PRESET_INFO info;
        patrol.GetPresetFromList(i, &info);
        text += (i ? "," : "") + std::to_string(info.position) + ":" + info.name;
    }
    return text;
}

std::string StoredStops(int patrolId)
{
    // The sequence number is shown in front of the position, so gaps and renumbering are visible.
    // Over no rows string_agg gives NULL, which coalesce turns into an empty text.
    return One("SELECT coalesce(string_agg(sequence || '=' || position || ':' || name, ',' "
               "ORDER BY sequence), '') FROM patrolPresetData WHERE patrolId = " +
               std::to_string(patrolId));
}

class PatrolDb : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(UseTestDatabase());
        ASSERT_TRUE(TruncateAllTables());
        ASSERT_TRUE(TestSql("INSERT INTO camera (id, name, hostname, port) VALUES "
                            "(4, 'ptz', '127.0.0.1', 8080)"));
        // Patrol 1 of camera 4: 1, 2, 3, 3, 4.
        ASSERT_TRUE(TestSql("INSERT INTO patrol (id, camId, name, stayTime) VALUES "
                            "(1, 4, 'tour', 10)"));
        // Position 3 is there twice under different names: a patrol may visit a preset more than
        // once, and the sequence, not the position, tells the stops apart.
        ASSERT_TRUE(TestSql("INSERT INTO patrolPresetData (camId, patrolId, position, name, "
                            "sequence) VALUES (4, 1, 1, 'one', 0), (4, 1, 2, 'two', 1), "
                            "(4, 1, 3, 'three', 2), (4, 1, 3, 'again', 3), (4, 1, 4, 'four', 4)"));
        // Inserting with an explicit id does not advance the sequence. Without this a newly saved
        // patrol could be given id 1 and collide with the row above.
        ASSERT_TRUE(TestSql("SELECT setval('patrol_id_seq', 100)"));
        EKPlatformSyslogClear();
    }

    TempRoot root;
    // Keeps real drivers out of the way. The tests that want the real factory undo it by
    // installing a null maker.
    RecordingDriverSeam seam;
};

const char* kAllStops = "1:one,2:two,3:three,3:again,4:four";

} // namespace

TEST(PatrolRecord, ListAccess)
{
    Patrol patrol(4, "t", 5);
    EXPECT_EQ(0, patrol.GetId());
    // Adding returns the index of the new entry: 0 for the first and 3 for the fourth.
    EXPECT_EQ(0, patrol.AddPresetToList({1, "a"}));
    patrol.AddPresetToList({2, "b"});
    patrol.AddPresetToList({3, "c"});
    EXPECT_EQ(3, patrol.AddPresetToList({4, "d"}));
    PRESET_INFO info = {99, "untouched"};
    // Index 4 is one past the end of four entries. A refused read leaves the caller's record
    // alone, as the 99 below shows.
    EXPECT_EQ(-1, patrol.GetPresetFromList(4, &info));
    EXPECT_EQ(-1, patrol.GetPresetFromList(-1, &info));
    EXPECT_EQ(-1, patrol.GetPresetFromList(0, nullptr));
    EXPECT_EQ(99, info.position);
    EXPECT_EQ(0, patrol.GetPresetFromList(3, &info));
    EXPECT_EQ("d", info.name);
    patrol.DelAllPreset();
    EXPECT_EQ(0, patrol.GetPresetListNum());
}

TEST_F(PatrolDb, RefreshFromTheCamera)
{
    struct Case {
        const char* name;
        std::vector<int> answers;   // the daemon's answers; empty: no daemon
        // The braces hold the presets the driver lists, then the result of the listing, where 2
        // stands for a failure here; the last value makes the factory deliver no driver.
        RecordingDriverScript driver;
        const char* stops;          // after Load
        const char* stored;         // rows afterwards
        const char* logged;         // a line that must be logged, or null
    } cases[] = {
        {"no daemon", {}, {}, kAllStops, "0=1:one,1=2:two,2=3:three,3=3:again,4=4:four", nullptr},
        {"daemon answers 2", {2}, {{{1, "x"}}, 0, 0, false}, kAllStops,
         "0=1:one,1=2:two,2=3:three,3=3:again,4=4:four", nullptr},
        {"daemon closes without answer", {FakeCmdDaemon::kSilent, 2}, {{{1, "x"}}, 0, 0, false},
         kAllStops, "0=1:one,1=2:two,2=3:three,3=3:again,4=4:four", nullptr},
        {"list not supported", {1}, {{}, 2, 0, false}, kAllStops,
         "0=1:one,1=2:two,2=3:three,3=3:again,4=4:four", "Get camera preset list failed."},
        {"empty list keeps the stops", {5}, {{}, 0, 0, false}, kAllStops,
         "0=1:one,1=2:two,2=3:three,3=3:again,4=4:four", nullptr},
        {"no driver", {1}, {{}, 0, 0, true}, kAllStops,
         "0=1:one,1=2:two,2=3:three,3=3:again,4=4:four", "Get camera API failed."},
        {"missing presets drop and renumber", {1},
         {{{1, "cam one"}, {3, "cam three"}, {9, "nine"}}, 0, 0, false}, "1:one,3:three,3:again",
         "0=1:one,1=3:three,2=3:again", nullptr},
        {"answer 5 refreshes too", {5}, {{{2, "b"}}, 0, 0, false}, "2:two", "0=2:two", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Load may shorten the stored list, so the five rows are put back for each case.
        ASSERT_TRUE(TestSql("DELETE FROM patrolPresetData"));
        ASSERT_TRUE(TestSql("INSERT INTO patrolPresetData (camId, patrolId, position, name, "
                            "sequence) VALUES (4, 1, 1, 'one', 0), (4, 1, 2, 'two', 1), "
                            "(4, 1, 3, 'three', 2), (4, 1, 3, 'again', 3), "
                            "(4, 1, 4, 'four', 4)"));
        EKPlatformSyslogClear();
        seam.SetScript(c.driver);
        Patrol patrol;
        if (c.answers.empty()) {
            EXPECT_EQ(0, patrol.Load(1));
        } else {
            FakeCmdDaemon daemon(4, c.answers);
            ASSERT_TRUE(daemon.ok());
            EXPECT_EQ(0, patrol.Load(1));
            if (c.answers[0] == FakeCmdDaemon::kSilent) {
                // The second load uses up the second answer of the script. It also shows that an
                // unanswered load does not keep the next one from asking.
                EXPECT_EQ(0, patrol.Load(1));
            }
            // One command with value 0 for each load, so the number of commands equals the number
            // of scripted answers.
            EXPECT_EQ(std::vector<unsigned>(c.answers.size(), 0u), daemon.commands());
        }
        EXPECT_EQ(c.stops, Stops(patrol));
        EXPECT_EQ(c.stored, StoredStops(1));
        if (c.logged) {
            EXPECT_TRUE(EKPlatformSyslogContains(c.logged));
        }
        EXPECT_EQ("tour", patrol.GetName());
        EXPECT_EQ(10, patrol.GetStayTime());
    }
}

TEST_F(PatrolDb, SilentDaemonGivesUpWithinItsBound)
{
    InstalledFakeClock clock;
    clock.SetRealPauseMicros(500);
    FakeCmdDaemon daemon(4, {FakeCmdDaemon::kSilent});
    ASSERT_TRUE(daemon.ok());
    Patrol patrol;
    EXPECT_EQ(0, patrol.Load(1));
    EXPECT_EQ(kAllStops, Stops(patrol));
    // The daemon is asked before a driver is made; with no answer from it, the camera is left
    // alone.
    EXPECT_EQ(0, seam.DriversMade());
}

TEST_F(PatrolDb, RefreshNeedsTheCameraRow)
{
    // Camera 6 has a daemon but no row. The refresh gets past the daemon and stops at the camera's
    // data, and the five stops remain.
    ASSERT_TRUE(TestSql("UPDATE patrol SET camId = 6"));
    FakeCmdDaemon daemon(6, {1});
    ASSERT_TRUE(daemon.ok());
    Patrol patrol;
    EXPECT_EQ(0, patrol.Load(1));
    EXPECT_TRUE(EKPlatformSyslogContains("Get camera info. [6] failed."));
    EXPECT_EQ(5, patrol.GetPresetListNum());
}

TEST_F(PatrolDb, LoadRefusalsAndMissingRows)
{
    Patrol patrol(4, "kept", 3);
    // Ids below 1 are refused with -2 and a log line. An id that is merely missing gives -1, logs
    // nothing and leaves the object's fields as they were.
    EXPECT_EQ(-2, patrol.Load(0));
    EXPECT_EQ(-2, patrol.Load(-3));
    EXPECT_TRUE(EKPlatformSyslogContains("Invalid patrol id"));
    EKPlatformSyslogClear();
    EXPECT_EQ(-1, patrol.Load(99));
    EXPECT_EQ("kept", patrol.GetName());
    EXPECT_TRUE(EKPlatformSyslogRecent().empty());
    // The constructor with an id loads the patrol by itself.
    EXPECT_EQ(kAllStops, Stops(Patrol(1)));
}

TEST_F(PatrolDb, SaveCutsTheNameAndReplacesTheStops)
{
    // 300 bytes: 255 letters, one character of two bytes, then 43 letters. The cut must not leave
    // half a character, so the name ends after the 255 letters, both in the object and in the
    // table.
    std::string name = std::string(255, 'p') + "\xc3\xa9" + std::string(43, 'q');
    Patrol patrol(4, name, 7);
    // The apostrophe checks that the text is escaped on its way into the SQL.
    patrol.AddPresetToList({5, "it's five"});
    patrol.AddPresetToList({6, "six"});
    ASSERT_EQ(0, patrol.Save());
    ASSERT_GT(patrol.GetId(), 1);
    EXPECT_EQ(std::string(255, 'p'), patrol.GetName());
    std::string id = std::to_string(patrol.GetId());
    EXPECT_EQ("255", One("SELECT octet_length(name) FROM patrol WHERE id = " + id));
    EXPECT_EQ("0=5:it's five,1=6:six", StoredStops(patrol.GetId()));

    // A failing text changes no stored stop.
    ASSERT_TRUE(TestSql("ALTER TABLE patrolPresetData ADD CONSTRAINT named CHECK "
                        "(name <> 'refused')"));
    patrol.DelAllPreset();
    patrol.AddPresetToList({7, "seven"});
    patrol.AddPresetToList({8, "refused"});
    EXPECT_EQ(-1, patrol.Save());
    // Emptying the tables would not remove the constraint, so it is dropped here for the tests
    // that follow.
    ASSERT_TRUE(TestSql("ALTER TABLE patrolPresetData DROP CONSTRAINT named"));
    EXPECT_EQ("0=5:it's five,1=6:six", StoredStops(patrol.GetId()));

    // Saving an empty list is valid and removes the stored stops, while the patrol row stays and
    // takes the new stay time.
    patrol.DelAllPreset();
    patrol.SetStayTime(9);
    ASSERT_EQ(0, patrol.Save());
    EXPECT_EQ("", StoredStops(patrol.GetId()));
    EXPECT_EQ("9", One("SELECT stayTime FROM patrol WHERE id = " + id));
    EXPECT_EQ(-2, Patrol().SavePresetInfo());
}

TEST_F(PatrolDb, DeleteListingsAndStopUpkeep)
{
    // Patrol 2 belongs to camera 5 and has a stop at position 3 as well, so it shows whether the
    // calls for camera 4 keep to that camera.
    ASSERT_TRUE(TestSql("INSERT INTO patrol (id, camId, name, stayTime) VALUES "
                        "(3, 4, 'second', 1), (2, 5, 'other camera', 1)"));
    ASSERT_TRUE(TestSql("INSERT INTO patrolPresetData (camId, patrolId, position, name, sequence) "
                        "VALUES (4, 3, 3, 'three', 0), (5, 2, 3, 'three', 0)"));
    std::list<Patrol> all = PatrolGetAll(4);
    ASSERT_EQ(2u, all.size());
    EXPECT_EQ(1, all.front().GetId());
    EXPECT_EQ(5, all.front().GetPresetListNum());
    EXPECT_EQ(1, all.back().GetPresetListNum());
    std::list<PATROL_PARTIAL_INFO> partial = PatrolPartialGetAll(4);
    ASSERT_EQ(2u, partial.size());
    EXPECT_EQ("second", partial.back().name);
    EXPECT_TRUE(PatrolGetAll(-1).empty());
    EXPECT_TRUE(PatrolPartialGetAll(-1).empty());
    EXPECT_TRUE(EKPlatformSyslogContains("Invalid camera id. ID = -1."));
    EXPECT_TRUE(PatrolGetAll(0).empty());

    EXPECT_EQ(0, PatrolPresetRename(4, 3, "tri'"));
    // Two stops of patrol 1 and one of patrol 3 are renamed. The doubled quotes are the SQL
    // spelling of the single apostrophe.
    EXPECT_EQ("3", One("SELECT count(*) FROM patrolPresetData WHERE name = 'tri'''"));
    EXPECT_EQ(0, PatrolPresetDelete(4, 3));
    // Unlike the refresh, this delete does not renumber: sequence 2 and 3 are missing and 4 stays.
    // The order of the stops is still correct, as the next check shows.
    EXPECT_EQ("0=1:one,1=2:two,4=4:four", StoredStops(1));
    EXPECT_EQ("1,2,4", One("SELECT string_agg(position::text, ',' ORDER BY sequence) FROM "
                           "patrolPresetData WHERE patrolId = 1"));
    EXPECT_EQ("0=3:three", StoredStops(2));
    EXPECT_EQ(-2, PatrolPresetDelete(0, 1));
    EXPECT_EQ(-2, PatrolPresetDelete(2, -1));
    EXPECT_EQ(-2, PatrolPresetRename(0, 1, "x"));
    // Position 0 is accepted, while -1 is refused above. Deleting a stop that matches no row is a
    // success.
    EXPECT_EQ(0, PatrolPresetDelete(2, 0));

    Patrol first(1);
    ASSERT_EQ(0, first.Delete());
    EXPECT_EQ("", StoredStops(1));
    // Delete removes the rows but leaves the id in the object. A patrol that never had an id is
    // refused with -2.
    EXPECT_EQ(1, first.GetId());
    EXPECT_EQ(-2, Patrol().Delete());
    EXPECT_EQ(0, PatrolDeleteAll(9));
}

TEST_F(PatrolDb, AModelDrivenCameraCannotListPresetsAndKeepsTheStops)
{
    // The real factory: the model file's camera gets the model-driven driver,
    // which has no preset support.
    CamApiInstallMaker(nullptr);
    ASSERT_TRUE(WriteFile(EKSysPath(EK_PATH_CAMERA_MODEL_CONF),
                          "[camera*list]\nDemo*PT=pt\n\n[pt]\nvideo source=/v.mjpg\n"));
    ASSERT_TRUE(WriteFile(EKSysPath(EK_PATH_CAMERA_SUPPORT_CONF), "\n"));
    ASSERT_TRUE(TestSql("UPDATE camera SET vendor = 'Demo', model = 'PT' WHERE id = 4"));
    // Answer 1 lets the refresh go on to the driver; with other answers the listing might not be
    // reached.
    FakeCmdDaemon daemon(4, {1});
    ASSERT_TRUE(daemon.ok());
    Patrol patrol;
    EXPECT_EQ(0, patrol.Load(1));
    EXPECT_TRUE(EKPlatformSyslogContains("Get camera preset list failed."));
    EXPECT_EQ(kAllStops, Stops(patrol));
}

TEST_F(PatrolDb, AnAxisCameraListsItsPresetsAndTheRefreshDropsTheMissingStops)
{
    CamApiInstallMaker(nullptr);
    FakeCamera camera;
    FakeServeAxisPresets(camera);
    // The recorder names its presets "kyvo" and the position, at number position + 1.
    FakeAxisPreset(camera, "1", 2, "kyvo1");
    FakeAxisPreset(camera, "1", 3, "kyvo2");
    // Number 4 stands for position 3, but its name is not the one the recorder would give.
    // Position 3 therefore counts as missing, and both stops there are dropped.
    FakeAxisPreset(camera, "1", 4, "Door");
    FakeAxisPreset(camera, "1", 5, "kyvo4");
    ASSERT_TRUE(WriteFile(EKSysPath(EK_PATH_CAMERA_SUPPORT_CONF),
                          "[Test*axis]\napi=axis\npreset=8\nchannel_list=1\nmjpeg=http\n"));
    ASSERT_TRUE(TestSql("UPDATE camera SET vendor = 'Test', model = 'axis', channel = '1', port = " +
                        std::to_string(camera.port()) + " WHERE id = 4"));
    FakeCmdDaemon daemon(4, {1});
    ASSERT_TRUE(daemon.ok());
    Patrol patrol;
    EXPECT_EQ(0, patrol.Load(1));
    EXPECT_EQ("1:one,2:two,4:four", Stops(patrol));
    EXPECT_EQ("0=1:one,1=2:two,2=4:four", StoredStops(1));
    // The foreign preset went; the recorder's stayed.
    EXPECT_EQ("", FakeAxisPresetName(camera, "1", 4));
    EXPECT_EQ("kyvo4", FakeAxisPresetName(camera, "1", 5));
}

// Both savers load the same five stops and replace them with positions 5 and 6 under their own
// name. Four rows, or one row from each, would mean that the two replacements had mixed; either
// complete list is accepted.
TEST_F(PatrolDb, TwoSavesOfTheStopsThatMeetLeaveTheLaterList)
{
    auto saver = [](const char* name) {
        return [name] {
            Patrol patrol;
            ASSERT_EQ(0, patrol.Load(1));
            patrol.DelAllPreset();
            for (int position : {5, 6}) {
                PRESET_INFO stop;
                stop.position = position;
                stop.name = name;
                patrol.AddPresetToList(stop);
            }
            EXPECT_EQ(0, patrol.SavePresetInfo());
        };
    };
    // The rows from SetUp give this query something to lock.
    ASSERT_TRUE(SavesMeet("SELECT * FROM patrolPresetData WHERE patrolId = 1 FOR UPDATE",
                          saver("a"), saver("b")));
    std::string stops = StoredStops(1);
    EXPECT_TRUE(stops == "0=5:a,1=6:a" || stops == "0=5:b,1=6:b") << stops;
}

TEST_F(PatrolDb, StopsOfAPatrolThatIsGoneAreNotStored)
{
    Patrol patrol;
    ASSERT_EQ(0, patrol.Load(1));
    // The object still has id 1 and its stops, but the patrol row is gone. The save has to notice
    // that, or it would leave stops that belong to no patrol.
    ASSERT_TRUE(TestSql("DELETE FROM patrol WHERE id = 1; DELETE FROM patrolPresetData"));
    EXPECT_EQ(-1, patrol.SavePresetInfo());
    EXPECT_EQ("", StoredStops(1));
}
