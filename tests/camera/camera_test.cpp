/*
 * Checks how a camera record behaves in memory and how it is saved to, loaded from and listed out
 * of the database. The plain tests work on a record alone, while those on the CameraDb fixture
 * empty the test database first. These typically fill a record, save it, and then read it back
 * either through a second record or by direct SQL, so that setter, statement and reader are
 * checked against each other. Failures are provoked in the database itself, by constraints,
 * triggers or renamed tables, through scoped helpers that undo the change. The system log and the
 * recent-entries log are shared by all tests and are emptied before each fixture test.
 */
#include "camera/camera.h"

#include "foundation/eklog.h"
#include "platform/ekclock.h"
#include "platform/kyvolog.h"
#include "platform/syslogsink.h"
#include "support/fakeclock.h"
#include "support/notifysetup.h"
#include "support/temproot.h"
#include "support/testdb.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace {

// Turns local calendar values into a time stamp. struct tm counts years from 1900 and months from
// 0, so 2026-12 is stored as 126 and 11.
time_t LocalTime(int year, int month, int day, int hour, int minute)
{
    struct tm tm = {};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    // -1 lets mktime find out whether daylight saving time applies, so the hour asked for is the
    // hour on the local clock.
    tm.tm_isdst = -1;
    return mktime(&tm);
}

std::string One(const std::string& sql)
{
    std::vector<std::string> rows = TestQuery(sql);
    return rows.empty() ? std::string("<none>") : rows[0];
}

int CountLogEntries(unsigned int type)
{
    std::vector<KYVOLogEntry> entries = KYVOLogRecent();
    return static_cast<int>(std::count_if(entries.begin(), entries.end(),
                                          [type](const KYVOLogEntry& e) { return e.type == type; }));
}

// Base of the tests that need tables. Each test starts with empty tables, empty logs and one
// filter row, and so may use fixed ids of its own choice.
class CameraDb : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(UseTestDatabase());
        ASSERT_TRUE(TruncateAllTables());
        // Every notification type goes out by mail and SMS, so a sent one shows in the log.
        ASSERT_TRUE(TestSql("INSERT INTO notificationfilter VALUES (3, 3, 3, 3, 3, 3, 3, 3, 3)"));
        KYVOLogClear();
        EKPlatformSyslogClear();
    }
    void TearDown() override
    {
        // A second line behind the undo of the scoped schema changes: a leftover constraint or a
        // moved sequence would make later tests fail for no reason of their own. Both statements
        // do no harm when there is nothing to undo.
        TestSql("ALTER TABLE camera DROP CONSTRAINT IF EXISTS no_bad");
        TestSql("ALTER SEQUENCE camera_id_seq MINVALUE 1 RESTART WITH 1");
    }

    // A row written by hand, as another program would.
    static bool InsertRow(int id, const std::string& name)
    {
        // The name is pasted into the statement without escaping, so pass only plain names. The
        // explicit id does not advance the id sequence, which matters to a test that mixes these
        // rows with cameras that get a new id.
        return TestSql("INSERT INTO camera (id, enabled, name, type, schedule) VALUES (" +
                       std::to_string(id) + ", true, '" + name + "', 1, '')");
    }
};

} // namespace

TEST(CameraRecord, DefaultsOfANewRecord)
{
    Camera camera;
    EXPECT_EQ(0, camera.GetId());
    EXPECT_FALSE(camera.IsSaved());
    EXPECT_TRUE(camera.IsEnabled());
    EXPECT_TRUE(camera.IsInLiveviewAll());
    EXPECT_FALSE(camera.IsEnableAudio());
    EXPECT_EQ(60, camera.GetRecTime());
    EXPECT_EQ(5, camera.GetPreRecTime());
    EXPECT_EQ(5, camera.GetPostRecTime());
    EXPECT_EQ(99, camera.GetSensitivity());
    EXPECT_EQ(50, camera.GetThreshold());
    EXPECT_EQ(0, camera.GetMotionDet().RegionCount());
    EXPECT_EQ(0, camera.GetMountId());
    // The text has one digit for each half hour of a week: 7 days times 48 slots is 336. A new
    // record has all of them at 0.
    EXPECT_EQ(std::string(336, '0'), camera.StringFromSchedule());
}

TEST(CameraRecord, InvalidScheduleSlotsAreLoggedAndChangeNothing)
{
    // Each case is one step past an end of the range: day 7 and -1, slot 48 and -1.
    struct Case {
        int day;
        int slot;
    } cases[] = {{7, 0}, {0, 48}, {-1, 0}, {0, -1}};
    Camera camera;
    for (const Case& c : cases) {
        EKPlatformSyslogClear();
        EXPECT_EQ(RECORD_NONE, camera.GetSchedule(c.day, c.slot));
        EXPECT_EQ(-1, camera.SetSchedule(c.day, c.slot, RECORD_MOTION));
        // The getter and the setter each log the bad slot once, hence two entries per case.
        EXPECT_EQ(2u, EKPlatformSyslogRecent().size()) << c.day << "/" << c.slot;
        EXPECT_TRUE(EKPlatformSyslogContains("Invalid weekday, half-hour value!"));
    }
    EXPECT_EQ(std::string(336, '0'), camera.StringFromSchedule());
}

TEST(CameraRecord, ScheduleTextIsDayMajorAndAlways336Digits)
{
    Camera camera;
    ASSERT_EQ(0, camera.SetSchedule(1, 0, RECORD_MOTION));
    ASSERT_EQ(0, camera.SetSchedule(6, 47, RECORD_MOTION_OR_IO));
    ASSERT_EQ(0, camera.SetSchedule(3, 10, static_cast<RECORD_TYPE>(9)));
    std::string text = camera.StringFromSchedule();
    ASSERT_EQ(336u, text.size());
    // A slot's place in the text is day * 48 + slot. Day 1, slot 0 is at 48, and day 6, slot 47 at
    // 335, the last digit.
    EXPECT_EQ('2', text[48]);
    EXPECT_EQ('4', text[335]);
    // The value 9 is no schedule digit, so the text shows '0' at 3 * 48 + 10 = 154 while the
    // record itself still returns 9. That keeps the text at one character per slot.
    EXPECT_EQ('0', text[3 * 48 + 10]);
    EXPECT_EQ(9, camera.GetSchedule(3, 10));
}

TEST(CameraRecord, CurrentSlotFollowsTheLocalClock)
{
    // 2026-12-26 is a Saturday.
    struct Case {
        // The slot is twice the hour, plus one from minute 30 on: 12:29 gives 24, 12:30 gives 25
        // and 23:59 gives 47. Saturday is day 6, counted from Sunday as 0.
        int hour;
        int minute;
        int day;
        int slot;
    } cases[] = {{12, 29, 6, 24}, {12, 30, 6, 25}, {23, 59, 6, 47}, {0, 0, 6, 0}};
    Camera camera;
    // Gives each slot a value of its own, day * 100 + slot, so that the returned number tells
    // which slot was read. Saturday at 12:30 must give 625.
    for (int day = 0; day < 7; ++day)
        for (int slot = 0; slot < 48; ++slot)
            camera.SetSchedule(day, slot, static_cast<RECORD_TYPE>(day * 100 + slot));
    for (const Case& c : cases) {
        FakeClock clock;
        clock.SetWall(LocalTime(2026, 12, 26, c.hour, c.minute), 0);
        EKClockInstall(&clock);
        EXPECT_EQ(c.day * 100 + c.slot, camera.GetRecSchedule()) << c.hour << ":" << c.minute;
        // The fake clock is a local of the loop body and must be taken out before it ends, or the
        // installed pointer would outlive it.
        EKClockInstall(nullptr);
    }
}

TEST(CameraRecord, SensitivityAndThresholdKeepTheirRange)
{
    Camera camera;
    EXPECT_EQ(0, camera.SetSensitivity(100));
    EXPECT_EQ(0, camera.SetThreshold(0));
    // One step outside either end of 0 to 100. Both setters refuse these values.
    for (int bad : {101, -1}) {
        EXPECT_EQ(-1, camera.SetSensitivity(bad));
        EXPECT_EQ(-1, camera.SetThreshold(bad));
    }
    // The last accepted values are still there, so a refused value was not stored in part or
    // clamped.
    EXPECT_EQ(100, camera.GetSensitivity());
    EXPECT_EQ(0, camera.GetThreshold());
}

TEST(CameraRecord, ValidateCutsOnlyTheLimitedTextsAtACharacterBoundary)
{
    Camera camera;
    camera.SetName(std::string(300, 'n'));
    camera.SetPath(std::string(512, 'p'));
    camera.SetLivePath(std::string(600, 'l'));
    // 255 bytes, then a two-byte character that the limit of 256 falls into.
    camera.SetVendor(std::string(127, 'v') + "\xc3\xa9");
    // A four-byte character right at the end of 128 bytes stays whole.
    camera.SetUsername(std::string(124, 'u') + "\xf0\x9f\x98\x80");
    camera.SetPassword(std::string(126, 'w') + "\xe2\x82\xac");
    camera.Validate();
    // 300 bytes come down to 256, while the path and the live path below keep all 512 and 600
    // bytes because they have no limit here.
    EXPECT_EQ(std::string(256, 'n'), camera.GetName());
    EXPECT_EQ(512u, camera.GetPath().size());
    EXPECT_EQ(600u, camera.GetLivePath().size());
    // The vendor text was 127 + 2 = 129 bytes and comes back as its first 127. Keeping 128 would
    // leave half of the last character, which is no valid UTF-8.
    EXPECT_EQ(std::string(127, 'v'), camera.GetVendor());
    EXPECT_EQ(std::string(124, 'u') + "\xf0\x9f\x98\x80", camera.GetUsername());
    // The same with a three-byte character: 126 + 3 = 129 bytes, of which only the 126 before that
    // character remain.
    EXPECT_EQ(std::string(126, 'w'), camera.GetPassword());
}

TEST(CameraRecord, StoragePathOfOwnCameraIsTheStoredFolder)
{
    // The record has mount id 0, so the path is returned as it was set, without a look into the
    // database.
    Camera camera;
    EXPECT_EQ("", camera.GetStoragePath());
    camera.SetStoragePath("/data/rec/cam1");
    EXPECT_EQ("/data/rec/cam1", camera.GetStoragePath());
}

TEST(CameraRecord, CopyHasItsOwnMotionWindows)
{
    Camera original;
    original.GetMotionDet().AddRegion(MotionRegion(1, 2, 3, 4, "a"));
    original.SetSchedule(2, 5, RECORD_IO);
    Camera copy(original);
    // Both edits are made on the copy, one adding a window and one changing an existing window. If
    // the two records shared their windows, the original would show the new count or the new name.
    copy.GetMotionDet().AddRegion(MotionRegion(5, 6, 7, 8, "b"));
    copy.GetMotionDet().GetRegion(0).Set(0, 0, 0, 0, "changed");
    EXPECT_EQ(1, original.GetMotionDet().RegionCount());
    EXPECT_EQ("a", original.GetMotionDet().GetRegion(0).Name());
    EXPECT_EQ(RECORD_IO, copy.GetSchedule(2, 5));
}

TEST_F(CameraDb, NewCameraIsInsertedLoggedAndNotified)
{
    TempRoot root;
    NotifyPeers peers;
    ASSERT_TRUE(peers.Install());
    Camera camera;
    camera.SetName("Front door");
    camera.GetMotionDet().AddRegion(MotionRegion(10, 20, 30, 40, "porch"));
    ASSERT_EQ(0, camera.Save(false));
    // The id comes from the database during the save. The record carries it from then on, so a
    // later save updates the row.
    ASSERT_GT(camera.GetId(), 0);
    std::string id = std::to_string(camera.GetId());
    EXPECT_EQ("1", One("SELECT count(*) FROM camera"));
    EXPECT_EQ("Front door", One("SELECT name FROM camera WHERE id = " + id));
    EXPECT_EQ("porch", One("SELECT name FROM motion WHERE camera_id = " + id));

    ASSERT_EQ(1, CountLogEntries(EK_LOG_CAMERA_ADD));
    EXPECT_EQ("Front door", KYVOLogRecent().back().args[0]);
    // One save sends exactly one mail and one text. The filter row of the fixture switches both
    // on.
    ASSERT_EQ(1u, peers.Mails());
    EXPECT_NE(std::string::npos, peers.sink.Message(0).data.find("camera Front door was added"));
    ASSERT_EQ(1u, peers.Texts());
    EXPECT_EQ("/sms?m=Camera+Front+door+was+added", peers.gateway.requests()[0].target);
}

TEST_F(CameraDb, EveryFieldRoundTrips)
{
    Camera camera;
    camera.Enable(false);
    camera.SetVendor("AXIS");
    camera.SetModel("M1011");
    camera.SetName("Yard");
    camera.SetHost("192.0.2.7");
    camera.SetPort(8080);
    camera.SetMediaPort(554);
    camera.SetLiveMediaPort(555);
    camera.SetStmOutPort(9100);
    camera.SetPath("/axis-cgi/mjpg/video.cgi");
    camera.SetLivePath("/live");
    camera.SetUsername("root");
    camera.SetPassword("pass");
    camera.SetImageWidth(640);
    camera.SetImageHeight(480);
    camera.SetFPS(15);
    camera.SetLiveFPS(10);
    camera.SetReso("640x480");
    camera.SetLiveReso("320x240");
    camera.SetQuality("high");
    camera.SetLiveQuality("low");
    camera.SetEnableAudio(true);
    camera.SetAudioType(static_cast<AUDIO_TYPE>(2));
    camera.SetVideoType(static_cast<VIDEO_TYPE>(3));
    camera.SetStmType(static_cast<STREAMING_TYPE>(1));
    camera.SetStoragePath("/volume1/surveillance/yard");
    camera.SetFilePrefix("yard-");
    camera.SetCH("2");
    camera.SetLiveMode(static_cast<LIVE_MODE>(4));
    camera.EnableRotateByDate(true);
    camera.EnableRotateBySize(true);
    camera.SetExpireDays(30);
    camera.SetCapacityLimit(2048);
    camera.SetRecTime(120);
    camera.SetPreRecTime(3);
    camera.SetPostRecTime(7);
    camera.SetSensitivity(80);
    camera.SetThreshold(20);
    camera.EnLeverageCamMD(true);
    camera.EnableMotionLog(true);
    camera.EnableIOLog(true);
    camera.EnableInLiveviewAll(false);
    camera.SetManualRecEn(true);
    camera.SetExporting(1);
    // Fills the week with the digits 0 to 4 in a pattern that shifts from day to day, so that
    // swapped days or slots would change the text.
    for (int day = 0; day < 7; ++day)
        for (int slot = 0; slot < 48; ++slot)
            camera.SetSchedule(day, slot, static_cast<RECORD_TYPE>((day + slot) % 5));
    // -5 and 20000 are kept as they are, so window edges are not clamped on the way to the
    // database and back. Window "b" is added before "a" to show that the order of adding is kept,
    // not the order of names.
    camera.GetMotionDet().AddRegion(MotionRegion(-5, 0, 20000, 10000, "b"));
    camera.GetMotionDet().AddRegion(MotionRegion(1, 2, 3, 4, "a"));
    ASSERT_EQ(0, camera.Save(false));

    // A second record built from the id alone, so what is checked next has come from the row and
    // not from the object that was saved.
    Camera loaded(camera.GetId());
    ASSERT_TRUE(loaded.IsSaved());
    EXPECT_FALSE(loaded.IsEnabled());
    EXPECT_EQ("AXIS", loaded.GetVendor());
    EXPECT_EQ("M1011", loaded.GetModel());
    EXPECT_EQ("Yard", loaded.GetName());
    EXPECT_EQ("192.0.2.7", loaded.GetHost());
    EXPECT_EQ(8080, loaded.GetPort());
    EXPECT_EQ(554, loaded.GetMediaPort());
    EXPECT_EQ(555, loaded.GetLiveMediaPort());
    EXPECT_EQ(9100, loaded.GetStmOutPort());
    EXPECT_EQ("/axis-cgi/mjpg/video.cgi", loaded.GetPath());
    EXPECT_EQ("/live", loaded.GetLivePath());
    EXPECT_EQ("root", loaded.GetUsername());
    EXPECT_EQ("pass", loaded.GetPassword());
    EXPECT_EQ(640, loaded.GetImageWidth());
    EXPECT_EQ(480, loaded.GetImageHeight());
    EXPECT_EQ(15, loaded.GetFPS());
    EXPECT_EQ(10, loaded.GetLiveFPS());
    EXPECT_EQ("640x480", loaded.GetReso());
    EXPECT_EQ("320x240", loaded.GetLiveReso());
    EXPECT_EQ("high", loaded.GetQuality());
    EXPECT_EQ("low", loaded.GetLiveQuality());
    EXPECT_TRUE(loaded.IsEnableAudio());
    EXPECT_EQ(2, loaded.GetAudioType());
    EXPECT_EQ(3, loaded.GetVideoType());
    EXPECT_EQ(1, loaded.GetStmType());
    EXPECT_EQ("/volume1/surveillance/yard", loaded.GetStoragePath());
    EXPECT_EQ("yard-", loaded.GetFilePrefix());
    EXPECT_EQ("2", loaded.GetCH());
    EXPECT_EQ(4, loaded.GetLiveMode());
    EXPECT_TRUE(loaded.IsRotatedByDate());
    EXPECT_TRUE(loaded.IsRotatedBySize());
    EXPECT_EQ(30, loaded.GetExpireDays());
    EXPECT_EQ(2048, loaded.GetCapacityLimit());
    EXPECT_EQ(120, loaded.GetRecTime());
    EXPECT_EQ(3, loaded.GetPreRecTime());
    EXPECT_EQ(7, loaded.GetPostRecTime());
    EXPECT_EQ(80, loaded.GetSensitivity());
    EXPECT_EQ(20, loaded.GetThreshold());
    EXPECT_TRUE(loaded.IsLeverageCamMD());
    EXPECT_TRUE(loaded.IsMotionLog());
    EXPECT_TRUE(loaded.IsIOLog());
    EXPECT_FALSE(loaded.IsInLiveviewAll());
    EXPECT_TRUE(loaded.GetManualRecEn());
    EXPECT_EQ(1, loaded.GetExporting());
    // Compares both schedules as texts, which covers all 336 slots at once.
    EXPECT_EQ(camera.StringFromSchedule(), loaded.StringFromSchedule());
    ASSERT_EQ(2, loaded.GetMotionDet().RegionCount());
    MotionRegion& first = loaded.GetMotionDet().GetRegion(0);
    EXPECT_EQ("b", first.Name());
    EXPECT_EQ(-5, first.Left());
    EXPECT_EQ(20000, first.Right());
    EXPECT_EQ("a", loaded.GetMotionDet().GetRegion(1).Name());
    // The type is written as a fixed 1 by the insert statement; no setter above touches it.
    EXPECT_EQ("1", One("SELECT type FROM camera"));
}

TEST_F(CameraDb, HostileTextsRoundTripUnchanged)
{
    // Each text breaks a statement in a different way if it is not escaped: a quote, backslashes,
    // a second command, multi-byte characters and control characters. They go through several
    // fields and a window's name, as each is put into a statement.
    const std::string texts[] = {
        "it's",
        "back\\slash \\' and \\\\",
        "''; DROP TABLE camera; --",
        "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e \xf0\x9f\x98\x80",
        "tab\tand\nnewline",
    };
    for (const std::string& text : texts) {
        Camera camera;
        camera.SetName(text);
        camera.SetCH(text);
        camera.SetUsername(text);
        camera.SetPassword(text);
        camera.SetLivePath(text);
        camera.GetMotionDet().AddRegion(MotionRegion(0, 0, 1, 1, text));
        ASSERT_EQ(0, camera.Save(false)) << text;
        Camera loaded(camera.GetId());
        EXPECT_EQ(text, loaded.GetName());
        EXPECT_EQ(text, loaded.GetCH());
        EXPECT_EQ(text, loaded.GetUsername());
        EXPECT_EQ(text, loaded.GetPassword());
        EXPECT_EQ(text, loaded.GetLivePath());
        ASSERT_EQ(1, loaded.GetMotionDet().RegionCount());
        EXPECT_EQ(text, loaded.GetMotionDet().GetRegion(0).Name());
    }
    // One row per text shows that the table still exists and that no text led to an extra or a
    // missing row.
    EXPECT_EQ(std::to_string(sizeof(texts) / sizeof(texts[0])), One("SELECT count(*) FROM camera"));
}

TEST_F(CameraDb, LongTextsAreCutOrRefusedNeverMangled)
{
    // A name is cut to its limit, on a character boundary, and the record
    // keeps the cut name.
    std::string longName;
    // Adds whole three-byte characters until the text has at least 65536 bytes, which it reaches
    // with 65538.
    while (longName.size() < 64 * 1024)
        longName += "\xe2\x82\xac";
    Camera camera;
    camera.SetName(longName);
    ASSERT_EQ(0, camera.Save(false));
    // 256 is no multiple of 3, so the cut goes back to 85 characters of 3 bytes each, 255 bytes.
    EXPECT_EQ(255u, camera.GetName().size());
    // The record in memory must hold the cut name as well, or it would differ from its own row
    // after the save.
    EXPECT_EQ(camera.GetName(), Camera(camera.GetId()).GetName());

    // Texts without a limit that do not fit a statement are refused whole:
    // the row keeps what it had.
    std::string id = std::to_string(camera.GetId());
    for (size_t size : {size_t(20000), size_t(64 * 1024)}) {
        camera.SetLivePath(std::string(size, 'x'));
        EXPECT_EQ(-1, camera.Save(false)) << size;
        // The row still has the empty path of the first save, so the long text was neither stored
        // nor shortened.
        EXPECT_EQ("", One("SELECT live_path FROM camera WHERE id = " + id));
    }
    Camera fresh;
    fresh.SetLivePath(std::string(64 * 1024, 'y'));
    EXPECT_EQ(-1, fresh.Save(false));
    // A refused insert gives the record no id, so it is still a new camera to the next save.
    EXPECT_EQ(0, fresh.GetId());
    EXPECT_EQ("1", One("SELECT count(*) FROM camera"));
}

TEST_F(CameraDb, Latin1TextIsRefusedAtAnyLengthNeverEmptied)
{
    // "\xa9" is Latin-1's copyright sign and a UTF-8 continuation byte.
    for (size_t size : {size_t(21), size_t(300)}) {
        Camera camera;
        camera.SetName(std::string(size, '\xa9'));
        EXPECT_EQ(-1, camera.Save(false)) << size;
        EXPECT_EQ(0, camera.GetId()) << size;
    }
    for (size_t size : {size_t(21), size_t(300)}) {
        ASSERT_TRUE(InsertRow(3, "three"));
        Camera camera(3);
        camera.SetPassword(std::string(size, '\xa9'));
        camera.SetStoragePath(std::string(size, '\xa9'));
        // The existing row is covered the same way: the update is refused as a whole, and name,
        // password and path stay as they were.
        EXPECT_EQ(-1, camera.Save(false)) << size;
        EXPECT_EQ("three", One("SELECT name FROM camera WHERE id = 3"));
        EXPECT_EQ("", One("SELECT password || recording_path FROM camera WHERE id = 3")) << size;
        // Frees id 3, which the next round inserts again.
        ASSERT_TRUE(TestSql("DELETE FROM camera"));
    }
    EXPECT_EQ("0", One("SELECT count(*) FROM camera"));
}

TEST_F(CameraDb, InsertWithANewIdNamesItsColumnsAsTheRecorderWritesThem)
{
    Camera camera;
    // This form lets the database choose the id: DEFAULT takes it from the sequence, and RETURNING
    // hands it back to the save.
    std::string sql = camera.strSqlInsertByDefaultID();
    const std::string columns =
        "INSERT INTO camera (id, enabled, name, type, vendor, model, hostname, port, stmout_port, "
        "media_port, path, live_media_port, live_path, rec_time, username, password, fps_2, "
        "image_width, image_height, enable_audio, recording_path, recording_prefix, "
        "recording_capacity, recording_days, enable_capacity, enable_days, motion_sensitivity, "
        "motion_threshold,enable_motionlog, schedule, resolution, quality, video_type, "
        "audio_format, streaming_type, enable_camera_motion, enable_io_log, liveview_all, "
        "live_quality, live_resolution, live_fps, channel, liveview_mode, pre_rec_time, "
        "post_rec_time, exporting, enable_manual_rec ) VALUES (DEFAULT, '1', '', 1, ";
    // Only the fixed beginning and end are compared, which pins the columns and their order
    // without repeating each default value in between.
    EXPECT_EQ(columns, sql.substr(0, columns.size()));
    const std::string tail = "'5', '5', '0', '0' ) RETURNING id";
    // Checked first because the subtraction in the next statement is unsigned and would wrap round
    // for a shorter text.
    ASSERT_GE(sql.size(), tail.size());
    EXPECT_EQ(tail, sql.substr(sql.size() - tail.size()));

    const std::string withId =
        "motion_threshold, enable_motionlog, schedule, resolution, quality, video_type, "
        "audio_format, streaming_type, enable_camera_motion, enable_io_log, liveview_all, "
        "live_quality,live_resolution,live_fps,channel,liveview_mode,pre_rec_time,"
        "post_rec_time,exporting,enable_manual_rec) VALUES (0, '1', '', 1, ";
    // The other form writes the record's own id, here 0. Its column list is spaced differently,
    // and it is searched for within the text because it need not stand at the start.
    EXPECT_NE(std::string::npos, camera.strSqlInsert().find(withId));
}

TEST_F(CameraDb, ScratchRowIsReplacedSilentlyAndNeverListed)
{
    Camera scratch;
    scratch.SetName("first");
    ASSERT_EQ(0, scratch.Save(true));
    scratch.SetName("second");
    scratch.GetMotionDet().AddRegion(MotionRegion(1, 1, 2, 2, "w"));
    ASSERT_EQ(0, scratch.Save(true));
    EXPECT_EQ(0, scratch.GetId());
    // string_agg joins the names of all rows with id 0, so a second scratch row would show as two
    // names. The second save has to replace the first.
    EXPECT_EQ("second", One("SELECT string_agg(name, ',') FROM camera WHERE id = 0"));
    EXPECT_EQ("1", One("SELECT count(*) FROM motion WHERE camera_id = 0"));
    EXPECT_EQ(0, CountLogEntries(EK_LOG_CAMERA_ADD));
    EXPECT_FALSE(EKPlatformSyslogContains("EK_AddCamera"));

    // Counting, listing ids and loading all cameras must each leave out id 0, so the scratch row
    // never appears as a camera.
    EXPECT_EQ(0, CameraGetCount());
    EXPECT_TRUE(CameraEnum().empty());
    EXPECT_TRUE(CameraGetAll(0, {}).empty());
}

TEST_F(CameraDb, SaveTempWritesTheScratchRowAndKeepsTheId)
{
    ASSERT_TRUE(InsertRow(7, "seven"));
    Camera camera(7);
    ASSERT_EQ(7, camera.GetId());
    camera.SetName("edited");
    camera.GetMotionDet().AddRegion(MotionRegion(1, 1, 2, 2, "w"));
    ASSERT_EQ(0, camera.SaveTemp());
    // The row is written under id 0, but the record is still camera 7 afterwards, so a later
    // Save() goes to the right row.
    EXPECT_EQ(7, camera.GetId());
    EXPECT_EQ("edited", One("SELECT name FROM camera WHERE id = 0"));
    EXPECT_EQ("seven", One("SELECT name FROM camera WHERE id = 7"));
    EXPECT_EQ("1", One("SELECT count(*) FROM motion WHERE camera_id = 0"));
    EXPECT_EQ("0", One("SELECT count(*) FROM motion WHERE camera_id = 7"));
}

TEST_F(CameraDb, SavedCameraIsUpdatedWhateverKeepId)
{
    ASSERT_TRUE(InsertRow(5, "five"));
    // The flag matters only for a record without an id. A saved camera is updated in place both
    // times, without a second row or an added entry in the log.
    for (bool keepId : {true, false}) {
        Camera camera(5);
        camera.SetName(keepId ? "kept" : "new");
        ASSERT_EQ(0, camera.Save(keepId));
        EXPECT_EQ(5, camera.GetId());
        EXPECT_EQ(camera.GetName(), One("SELECT name FROM camera WHERE id = 5"));
    }
    EXPECT_EQ("1", One("SELECT count(*) FROM camera"));
    EXPECT_EQ(0, CountLogEntries(EK_LOG_CAMERA_ADD));
}

TEST_F(CameraDb, FailedUpdateIsReportedAndLeavesTheWindows)
{
    Camera camera;
    camera.GetMotionDet().AddRegion(MotionRegion(1, 1, 2, 2, "old"));
    ASSERT_EQ(0, camera.Save(false));
    std::string id = std::to_string(camera.GetId());
    // With the windows cleared in memory, a save that carried on after the failed update would
    // delete the stored window. The last check looks for that window.
    camera.GetMotionDet().ClearAll();
    // The constraint makes the database itself refuse the name, so the failure happens in the
    // statement and not in a check before it.
    SchemaChange noBad("ALTER TABLE camera ADD CONSTRAINT no_bad CHECK (name <> 'bad')",
                       CheckUndo("camera", "no_bad"));
    ASSERT_TRUE(noBad.Ok());
    camera.SetName("bad");
    EXPECT_EQ(-1, camera.Save(false));
    EXPECT_TRUE(EKPlatformSyslogContains("Failed to execute command"));
    EXPECT_EQ("old", One("SELECT name FROM motion WHERE camera_id = " + id));
}

TEST_F(CameraDb, FailedNewInsertLeavesTheRecordUnsaved)
{
    SchemaChange noBad("ALTER TABLE camera ADD CONSTRAINT no_bad CHECK (name <> 'bad')",
                       CheckUndo("camera", "no_bad"));
    ASSERT_TRUE(noBad.Ok());
    Camera camera;
    camera.SetName("bad");
    EXPECT_EQ(-1, camera.Save(false));
    EXPECT_EQ(0, camera.GetId());
    EXPECT_TRUE(EKPlatformSyslogContains("INSERT FAILED"));
    EXPECT_EQ(0, CountLogEntries(EK_LOG_CAMERA_ADD));
    // The failed insert left the id at 0, so the same record can be saved again and is inserted as
    // a new camera.
    camera.SetName("good");
    EXPECT_EQ(0, camera.Save(false));
    EXPECT_GT(camera.GetId(), 0);
}

TEST_F(CameraDb, NewIdThatIsNoCameraIdIsAFailure)
{
    // The lower bound has to move as well, because a sequence cannot restart below its minimum.
    // The next id is then -5, which the insert returns without an error although it is no usable
    // camera id.
    SchemaChange moved("ALTER SEQUENCE camera_id_seq MINVALUE -10 RESTART WITH -5",
                       "ALTER SEQUENCE camera_id_seq MINVALUE 1 RESTART WITH 1");
    ASSERT_TRUE(moved.Ok());
    Camera camera;
    camera.SetName("odd");
    EXPECT_EQ(-1, camera.Save(false));
    EXPECT_EQ(0, camera.GetId());
    EXPECT_TRUE(EKPlatformSyslogContains("Failed to get id"));
    EXPECT_EQ(0, CountLogEntries(EK_LOG_CAMERA_ADD));
    EXPECT_FALSE(EKPlatformSyslogContains("EK_AddCamera"));
}

TEST_F(CameraDb, FailedScratchInsertKeepsTheOldScratchRow)
{
    Camera scratch;
    scratch.SetName("kept");
    ASSERT_EQ(0, scratch.Save(true));
    SchemaChange noBad("ALTER TABLE camera ADD CONSTRAINT no_bad CHECK (name <> 'bad')",
                       CheckUndo("camera", "no_bad"));
    ASSERT_TRUE(noBad.Ok());
    scratch.SetName("bad");
    EXPECT_EQ(-1, scratch.SaveTemp());
    // Replacing the scratch row takes out the old one and puts in the new. When the new one is
    // refused, the old one must still be there.
    EXPECT_EQ("kept", One("SELECT name FROM camera WHERE id = 0"));
}

TEST_F(CameraDb, LoadOfAMissingRowKeepsTheFields)
{
    Camera camera;
    camera.SetName("mine");
    // The mount id is taken over even though the load fails, while the id and the name keep what
    // they had.
    EXPECT_EQ(-1, camera.Load(42, 3));
    EXPECT_EQ(0, camera.GetId());
    EXPECT_EQ(3, camera.GetMountId());
    EXPECT_EQ("mine", camera.GetName());
    EXPECT_EQ(-1, camera.Reload());
}

TEST_F(CameraDb, RowValuesAreReadByTheirKind)
{
    struct Case {
        const char* what;
        // The values go in the order enabled, schedule, name. NULL reads as false, as an empty
        // schedule or as an empty name.
        const char* values;
        bool enabled;
        const char* schedulePrefix;
    } cases[] = {
        {"booleans and schedule null", "NULL, NULL, NULL", false, "0000"},
        {"true and a short schedule", "true, '12x4', NULL", true, "1204"},
        {"false and an empty schedule", "false, '', 'n'", false, "0000"},
    };
    int id = 1;
    for (const Case& c : cases) {
        ASSERT_TRUE(TestSql("INSERT INTO camera (id, enabled, schedule, name) VALUES (" +
                            std::to_string(id) + ", " + c.values + ")"));
        Camera camera(id);
        ASSERT_EQ(id, camera.GetId()) << c.what;
        EXPECT_EQ(c.enabled, camera.IsEnabled()) << c.what;
        EXPECT_FALSE(camera.IsEnableAudio()) << c.what;
        std::string schedule = camera.StringFromSchedule();
        // "12x4" gives "1204": the unknown character counts as 0 and does not shift the digits
        // behind it.
        EXPECT_EQ(c.schedulePrefix, schedule.substr(0, 4)) << c.what;
        // Slots beyond the end of a short schedule are 0, which leaves 336 - 4 = 332 zeros.
        EXPECT_EQ(std::string(332, '0'), schedule.substr(4)) << c.what;
        ++id;
    }
    EXPECT_EQ("", Camera(1).GetName());
    EXPECT_EQ("n", Camera(3).GetName());

    std::string digits;
    for (int i = 0; i < 400; ++i)
        digits += static_cast<char>('0' + (i % 5));
    ASSERT_TRUE(TestSql("INSERT INTO camera (id, schedule, motion_sensitivity) VALUES (9, '" +
                        digits + "', 150)"));
    Camera nine(9);
    // Of the 400 stored digits the first 336 are used and the rest is ignored.
    EXPECT_EQ(digits.substr(0, 336), nine.StringFromSchedule());
    // The setter would refuse 150, but loading takes the stored number as it is.
    EXPECT_EQ(150, nine.GetSensitivity());

    ASSERT_TRUE(TestSql("INSERT INTO camera (id, name) VALUES (-3, 'negative')"));
    Camera negative;
    ASSERT_EQ(0, negative.Load(-3, 0));
    EXPECT_EQ(-3, negative.GetId());
    // A row with a negative id can be loaded, yet the record does not count as saved.
    EXPECT_FALSE(negative.IsSaved());
}

TEST_F(CameraDb, NullResultFillsNothing)
{
    Camera camera;
    camera.SetName("kept");
    EXPECT_EQ(-1, camera.PutRowIntoClassCamera(nullptr, 0));
    EXPECT_EQ("kept", camera.GetName());
}

TEST_F(CameraDb, FailedWindowReloadIsLoggedButTheLoadSucceeds)
{
    ASSERT_TRUE(InsertRow(4, "four"));
    // With its table renamed, the query for windows fails while the camera row can still be read.
    SchemaChange motionAway("ALTER TABLE motion RENAME TO motion_away", AwayUndo("motion"));
    ASSERT_TRUE(motionAway.Ok());
    Camera camera(4);
    EXPECT_EQ(4, camera.GetId());
    EXPECT_TRUE(EKPlatformSyslogContains("reload failed"));
    ASSERT_TRUE(motionAway.Undo());
}

TEST_F(CameraDb, SaveAfterAFailedWindowReloadKeepsTheStoredWindows)
{
    ASSERT_TRUE(InsertRow(4, "four"));
    ASSERT_TRUE(TestSql("INSERT INTO motion (camera_id, name) VALUES (4, 'a'), (4, 'b')"));
    // The ids are remembered, not the names: windows deleted and inserted again would get new ids
    // even if they looked the same.
    std::string ids = One("SELECT string_agg(id::text, ',' ORDER BY id) FROM motion");
    SchemaChange motionAway("ALTER TABLE motion RENAME TO motion_away", AwayUndo("motion"));
    ASSERT_TRUE(motionAway.Ok());
    Camera camera(4);
    // The listing is made while the table is away too, so its records are in the same state as the
    // one loaded by id.
    std::list<Camera> listed = CameraGetAll(0, {});
    ASSERT_TRUE(motionAway.Undo());
    ASSERT_EQ(1u, listed.size());

    camera.SetName("renamed");
    // The record holds no windows only because they could not be read. The save stores the
    // camera's own fields and leaves the window rows alone, since writing the empty list would
    // delete both.
    EXPECT_EQ(0, camera.Save(false));
    EXPECT_EQ("renamed", One("SELECT name FROM camera WHERE id = 4"));
    EXPECT_TRUE(EKPlatformSyslogContains("the stored windows are kept"));
    EXPECT_EQ(0, listed.front().Save(false));
    EXPECT_EQ(ids, One("SELECT string_agg(id::text, ',' ORDER BY id) FROM motion"));

    // Once read, the windows are the record's again.
    ASSERT_EQ(0, camera.ReloadMotionDet());
    ASSERT_EQ(2, camera.GetMotionDet().RegionCount());
    EXPECT_EQ("a", camera.GetMotionDet().GetRegion(0).Name());
    camera.GetMotionDet().DeleteRegion(0);
    EXPECT_EQ(0, camera.Save(false));
    EXPECT_EQ("b", One("SELECT string_agg(name, ',') FROM motion WHERE camera_id = 4"));
}

TEST_F(CameraDb, WindowsChangedAfterAFailedReloadAreNotReportedSaved)
{
    struct Case {
        const char* name;
        std::function<void(MotionDetection&)> edit;
        // Expected result of the save: 0 where the windows are the same as before the edit, -1
        // where they differ. Adding a window and deleting it again gives 0, so what counts is the
        // content and not whether the list was touched.
        int saved;
    };
    const Case cases[] = {
        {"untouched", [](MotionDetection&) {}, 0},
        {"added", [](MotionDetection& m) { m.AddRegion(MotionRegion(0, 0, 10, 10, "c")); }, -1},
        {"deleted", [](MotionDetection& m) { m.DeleteRegion(1); }, -1},
        {"moved", [](MotionDetection& m) { m.GetRegion(0).Set(5, 5, 50, 50, "a"); }, -1},
        {"cleared", [](MotionDetection& m) { m.ClearAll(); }, -1},
        {"added then deleted",
         [](MotionDetection& m) {
             m.AddRegion(MotionRegion(0, 0, 10, 10, "c"));
             m.DeleteRegion(2);
         },
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every round needs the same starting rows, as an earlier round may have renamed the
        // camera.
        ASSERT_TRUE(TestSql("DELETE FROM motion; DELETE FROM camera"));
        ASSERT_TRUE(InsertRow(4, "four"));
        ASSERT_TRUE(TestSql("INSERT INTO motion (camera_id, name) VALUES (4, 'a'), (4, 'b')"));
        std::string ids = One("SELECT string_agg(id::text, ',' ORDER BY id) FROM motion");
        Camera camera(4);
        ASSERT_EQ(2, camera.GetMotionDet().RegionCount());
        SchemaChange motionAway("ALTER TABLE motion RENAME TO motion_away", AwayUndo("motion"));
        ASSERT_TRUE(motionAway.Ok());
        // The windows were read once and this second read fails, so the record still holds the two
        // it had. The edits below work on those.
        ASSERT_EQ(-1, camera.ReloadMotionDet());
        ASSERT_TRUE(motionAway.Undo());

        c.edit(camera.GetMotionDet());
        camera.SetName("renamed");
        EXPECT_EQ(c.saved, camera.Save(false));
        // A refused save leaves the camera row alone too, so its name changes only in the rounds
        // that return 0.
        EXPECT_EQ(c.saved == 0 ? "renamed" : "four", One("SELECT name FROM camera WHERE id = 4"));
        EXPECT_EQ(ids, One("SELECT string_agg(id::text, ',' ORDER BY id) FROM motion"));
    }
}

TEST_F(CameraDb, ArchiveCamerasAreReadFromTheirTableAndNeverWritten)
{
    // The mount id picks the table: 2 reads camera_2. The copy has the same columns, and the
    // scoped helper drops it at the end.
    SchemaChange archive("CREATE TABLE camera_2 (LIKE camera INCLUDING ALL)",
                         "DROP TABLE IF EXISTS camera_2");
    ASSERT_TRUE(archive.Ok());
    ASSERT_TRUE(TestSql("INSERT INTO camera_2 (id, name, recording_path) VALUES "
                        "(7, 'archived', '/data/rec/cam7'), (3, 'other', '/x')"));
    ASSERT_TRUE(InsertRow(7, "live"));

    EXPECT_EQ("archived", Camera(7, 2).GetName());
    EXPECT_EQ("live", Camera(7, 0).GetName());
    // A negative mount id reads the live table just as 0 does.
    EXPECT_EQ("live", Camera(7, -1).GetName());

    Camera archived(7, 2);
    archived.SetName("changed");
    EXPECT_EQ(-1, archived.Save(false));
    // An archived record may not even leave its data in the scratch row of the live table; the
    // count for id 0 below checks this.
    EXPECT_EQ(-1, archived.SaveTemp());
    EXPECT_EQ(-1, archived.Delete());
    EXPECT_EQ("live", One("SELECT name FROM camera WHERE id = 7"));
    EXPECT_EQ("archived", One("SELECT name FROM camera_2 WHERE id = 7"));
    EXPECT_EQ("0", One("SELECT count(*) FROM camera WHERE id = 0"));

    // The list of ids to skip has no effect on an archive: camera 7 is named in it and still comes
    // back. For the live table the same argument leaves cameras out.
    std::list<Camera> listed = CameraGetAll(2, {7});
    ASSERT_EQ(2u, listed.size());
    EXPECT_EQ(3, listed.front().GetId());
    EXPECT_EQ("archived", listed.back().GetName());

    // A listed archive camera is the archive's too, not the live camera of its id.
    ASSERT_TRUE(TestSql("INSERT INTO camerastatus (cameraid, status) VALUES (7, 2)"));
    ASSERT_TRUE(TestSql("INSERT INTO event (camera_id) VALUES (7)"));
    ASSERT_TRUE(TestSql("INSERT INTO motion (camera_id, name) VALUES (7, 'w')"));
    for (Camera& camera : listed) {
        EXPECT_EQ(2, camera.GetMountId());
        camera.SetName("changed");
        EXPECT_EQ(-1, camera.Save(false));
        EXPECT_EQ(-1, camera.Delete());
    }
    EXPECT_EQ("live", One("SELECT name FROM camera WHERE id = 7"));
    EXPECT_EQ("1 1 1", One("SELECT (SELECT count(*) FROM camerastatus WHERE cameraid = 7) || ' ' || "
                           "(SELECT count(*) FROM event WHERE camera_id = 7) || ' ' || "
                           "(SELECT count(*) FROM motion WHERE camera_id = 7)"));
}

TEST_F(CameraDb, StoragePathOfAnArchivedCamera)
{
    ASSERT_TRUE(TestSql("INSERT INTO eventmount (id, srcdir, enable) VALUES (4, '/mnt/arch', true)"));
    // For an archived camera the part after the last slash is put behind the mount's source
    // folder, so "/data/rec/cam1" becomes "/mnt/arch/cam1". After a trailing slash that part is
    // empty, and a path without a slash is taken whole. Mount 5 has no row and gives an empty
    // path; mount 0 gives the stored one.
    struct Case {
        int mountId;
        const char* stored;
        const char* expected;
    } cases[] = {
        {4, "/data/rec/cam1", "/mnt/arch/cam1"},
        {4, "/data/rec/cam1/", "/mnt/arch/"},
        {4, "cam2", "/mnt/arch/cam2"},
        {5, "/data/rec/cam1", ""},
        {0, "/data/rec/cam1", "/data/rec/cam1"},
    };
    for (const Case& c : cases) {
        Camera camera;
        camera.SetStoragePath(c.stored);
        camera.SetMountId(c.mountId);
        EXPECT_EQ(c.expected, camera.GetStoragePath()) << c.mountId << " " << c.stored;
    }
}

TEST_F(CameraDb, ListingsSkipTheScratchRowAndKeepIdOrder)
{
    ASSERT_TRUE(InsertRow(0, "scratch"));
    // The rows go in as 9, 2, 5, so the sorted result cannot come from the order of inserting.
    ASSERT_TRUE(InsertRow(9, "nine"));
    ASSERT_TRUE(InsertRow(2, "two"));
    ASSERT_TRUE(InsertRow(5, "five"));
    ASSERT_TRUE(TestSql("INSERT INTO motion (camera_id, name) VALUES (9, 'w9'), (2, 'w2')"));
    EXPECT_EQ(3, CameraGetCount());
    EXPECT_EQ((std::list<int>{2, 5, 9}), CameraEnum());

    std::list<Camera> all = CameraGetAll(0, {});
    ASSERT_EQ(3u, all.size());
    EXPECT_EQ("two", all.front().GetName());
    // Cameras 2 and 9 each have one window, which shows that windows are matched to their own
    // camera.
    EXPECT_EQ("w2", all.front().GetMotionDet().GetRegion(0).Name());
    EXPECT_EQ("w9", all.back().GetMotionDet().GetRegion(0).Name());

    // The second argument names ids to leave out, so only 5 remains.
    std::list<Camera> some = CameraGetAll(0, {2, 9});
    ASSERT_EQ(1u, some.size());
    EXPECT_EQ(5, some.front().GetId());

    // There is no table for mount 8, and the failed read gives an empty list.
    EXPECT_TRUE(CameraGetAll(8, {}).empty());
}

TEST_F(CameraDb, SavingWithoutWindowsRemovesTheStoredOnes)
{
    Camera camera;
    camera.GetMotionDet().AddRegion(MotionRegion(1, 1, 2, 2, "a"));
    camera.GetMotionDet().AddRegion(MotionRegion(1, 1, 2, 2, "b"));
    ASSERT_EQ(0, camera.Save(false));
    // Here the list is empty because it was cleared on purpose after a normal save, so saving it
    // does remove the stored windows.
    camera.GetMotionDet().ClearAll();
    ASSERT_EQ(0, camera.Save(false));
    EXPECT_EQ("0", One("SELECT count(*) FROM motion"));
}

TEST(CameraPresetRecord, KeepsPortAndModel)
{
    CameraPreset preset(static_cast<CAMERA_API>(1), "M1011", 80);
    EXPECT_EQ(80, preset.Port());
    EXPECT_EQ("M1011", preset.ModelName());
    // The preset answers with an empty path for this size and number, while port and model come
    // back as given.
    EXPECT_EQ("", preset.Path(static_cast<ImageSize>(0), 1));
}

TEST_F(CameraDb, ASaveLeavesThePortAndExportFlagOfOtherProcessesAlone)
{
    ASSERT_TRUE(InsertRow(5, "five"));
    Camera camera(5);
    // Meanwhile the daemon control gives the camera a port and an export
    // starts.
    ASSERT_TRUE(TestSql("UPDATE camera SET stmout_port = 8123, exporting = 1 WHERE id = 5"));
    camera.SetName("renamed");
    ASSERT_EQ(0, camera.Save(false));
    EXPECT_EQ("renamed 8123 1", One("SELECT name || ' ' || stmout_port || ' ' || exporting FROM "
                                    "camera WHERE id = 5"));
    // What the record itself changes is written.
    camera.SetExporting(2);
    // Both values were set on the record after loading, so this save does write them, over the
    // 8123 and 1 from outside.
    camera.SetStmOutPort(8200);
    ASSERT_EQ(0, camera.Save(false));
    EXPECT_EQ("8200 2", One("SELECT stmout_port || ' ' || exporting FROM camera WHERE id = 5"));
}

TEST_F(CameraDb, WindowsNotStoredOrACameraGoneMeanwhileFailTheSave)
{
    ASSERT_TRUE(InsertRow(5, "five"));
    {
        Camera camera(5);
        camera.GetMotionDet().AddRegion(MotionRegion(0, 0, 1, 1, "door"));
        // Refuses only the window insert, so the camera row itself could be updated. The save must
        // still return -1, because part of the record was not stored. The inner block ends the
        // refusal before the second half of the test.
        RefusingTrigger refuse("motion", "INSERT");
        ASSERT_TRUE(refuse.Ok());
        EXPECT_EQ(-1, camera.Save(false));
        EXPECT_TRUE(EKPlatformSyslogContains("Motion windows of camera 5 were not stored"));
    }
    Camera camera(5);
    camera.GetMotionDet().AddRegion(MotionRegion(0, 0, 1, 1, "door"));
    // The record still has id 5 but its row is gone, so the update finds nothing to change. The
    // save must fail, without making the camera again and without storing a window that belongs to
    // no camera.
    ASSERT_TRUE(TestSql("DELETE FROM camera WHERE id = 5"));
    EXPECT_EQ(-1, camera.Save(false));
    EXPECT_EQ("0", One("SELECT count(*) FROM motion"));
    EXPECT_EQ("0", One("SELECT count(*) FROM camera"));
}
