#include "event/ekrotate.h"

#include "event/event.h"
#include "event/eventdelete.h"
#include "event/eventutils.h"
#include "foundation/eklog.h"
#include "platform/kyvoea.h"
#include "platform/syslogsink.h"
#include "platform/syspaths.h"
#include "platform/zumtexec.h"
#include "support/childprocess.h"
#include "support/eventstore.h"
#include "support/fakeclock.h"
#include "support/notifysetup.h"
#include "support/pgtools.h"
#include "support/testdb.h"
#include "support/writerprocess.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

const long long MB = 1048576;
// 2026-12-26 00:30:00 UTC.
const time_t kNow = 1798245000;
const time_t kMidnight = 1798243200;

// The diagnostic lines of this process that hold text.
int EventLogLines(const std::string& text)
{
    int n = 0;
    for (const EKSyslogLine& line : EKPlatformSyslogRecent())
        n += line.text.find(text) != std::string::npos ? 1 : 0;
    return n;
}

// A fake clock that can act at a chosen yield of the run.
class YieldClock : public FakeClock {
public:
    void Yield() override
    {
        FakeClock::Yield();
        int n = ++yields_;
        if (onYield)
            onYield(n);
    }
    std::function<void(int)> onYield;

private:
    std::atomic<int> yields_{0};
};

class Rotation : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(store.Ready());
        clock.SetWall(kNow, 0);
        cam = store.AddCamera("Lobby", "cam1");
        ASSERT_GT(cam, 0);
        dir = store.CameraDir(cam);
        camera = Camera(cam);
        // Rotation notices go out by mail, to the test's SMTP sink.
        ASSERT_TRUE(peers.Install());
        ASSERT_TRUE(TestSql("DELETE FROM notificationfilter"));
        ASSERT_TRUE(TestSql("INSERT INTO notificationfilter (rotationlimitreached) VALUES (1)"));
    }

    // Runs one rotation to its end.
    int Run(int sizeMB, int days)
    {
        EKRotate rotate(&camera);
        int rc = rotate.Start(sizeMB, days);
        for (int i = 0; i < 20000 && rotate.IsRotateStarted(); ++i)
            usleep(1000);
        EXPECT_FALSE(rotate.IsRotateStarted()) << ClusterActivity();
        return rc;
    }

    // How often table event was vacuumed.
    long Vacuums()
    {
        std::vector<std::string> rows = TestQuery(
            "SELECT vacuum_count FROM pg_stat_user_tables WHERE relname = 'event'");
        return rows.empty() ? -1 : atol(rows[0].c_str());
    }

    // The notices that reached the sink, once every sending thread ended.
    int Notices() { return static_cast<int>(peers.Mails()); }

    void TearDown() override { EXPECT_TRUE(WaitForNotifySenders(15000)); }

    // count events of the camera, stopping at stop + i, in folders of 400.
    void AddMany(int count, long stop, long long size)
    {
        for (int i = 0; i < count; ++i)
            ASSERT_TRUE(WriteFile(Dir(i) + "/e" + std::to_string(i) + ".avi", "x"));
        ASSERT_TRUE(TestSql("INSERT INTO event (camera_id, start_time, stop_time, path, filesize) "
                            "SELECT " +
                            std::to_string(cam) + ", " + std::to_string(stop) + " + i, " +
                            std::to_string(stop) + " + i, 'f' || (i / 400) || '/e' || i || "
                            "'.avi', " +
                            std::to_string(size) + " FROM generate_series(0, " +
                            std::to_string(count - 1) + ") AS i"));
    }
    std::string Dir(int i)
    {
        std::string folder = dir + "/f" + std::to_string(i / 400);
        mkdir(folder.c_str(), 0755);
        return folder;
    }

    EventStore store;
    YieldClock clock;
    ScopedClock scope{clock};
    int cam = 0;
    std::string dir;
    Camera camera;
    NotifyPeers peers;
};

} // namespace

TEST(RotateHelpers, WhereClausesAndConversions)
{
    EXPECT_EQ("", BuildRotateWhereClause(0, 0, 0, 0, 0, 0));
    EXPECT_EQ(" WHERE camera_id=5", BuildRotateWhereClause(0, 5, 0, 0, -1, -1));
    EXPECT_EQ(" WHERE camera_id=5 AND stop_time<=77 AND archived=false AND recording=false",
              BuildRotateWhereClause(0, 5, 0, 77, 0, 0));
    EXPECT_EQ(" WHERE id<=9 AND camera_id=-2 AND start_time>=3 AND archived=true AND "
              "recording=true",
              BuildRotateWhereClause(9, -2, 3, 0, 1, 1));
    EXPECT_EQ(86400LL * 3000000LL / 1000LL * 1000LL, DayToSecond(3000000));
    EXPECT_DOUBLE_EQ(150.5, TransformFromByteToMB(157810688ULL));
    EXPECT_DOUBLE_EQ(8.0 * 1024 * 1024, TransformFromByteToMB(8ULL << 40));
}

TEST_F(Rotation, StartRefusesAndReports)
{
    EKRotate none(nullptr);
    EXPECT_EQ(2, none.Start(100, 1));
    EKRotate rotate(&camera);
    EXPECT_EQ(2, rotate.Start(0, 0));
    EXPECT_EQ(2, rotate.Start(-1, -1));
    EXPECT_EQ(4, rotate.Stop());
    Camera unsaved;
    EKRotate fresh(&unsaved);
    EXPECT_EQ(2, fresh.Start(10, 1));
    Camera archived(cam);
    archived.SetMountId(3);
    EKRotate archive(&archived);
    EXPECT_EQ(2, archive.Start(10, 1));
    // Without a run the passes refuse.
    int n = 7;
    EXPECT_EQ(-1, fresh.RemoveFilesFromDBBySize(5.0, n));
    EXPECT_EQ(0.0, fresh.RemoveFileBySizeWithUpperbound(5.0, 10, n));
    EXPECT_EQ(-1, fresh.RemoveFilesFromDBByDate(1, n));
    EXPECT_EQ(0, fresh.RemoveFileByDateWithUpperbound(100, 10, n));
    EXPECT_EQ(7, n);
}

TEST_F(Rotation, SizePassRemovesOldestUntilTheExcessIsFreed)
{
    // 15 events of 10 MB and one of 0.5 MB: 150.5 MB against 100.
    std::vector<int> ids;
    for (int i = 0; i < 15; ++i)
        ids.push_back(store.AddEvent(cam, 100 + i, 100 + i, "d" + std::to_string(i / 4) + "/" +
                                                                std::to_string(i) + ".avi",
                                     10 * MB));
    store.AddEvent(cam, 900, 900, "d9/half.avi", MB / 2);
    // Locked and recording events never go, however old.
    int locked = store.AddEvent(cam, 1, 1, "old/locked.avi", 0, true);
    int recording = store.AddEvent(cam, 2, 2, "old/rec.avi", 0, false, true);
    long vacuums = Vacuums();
    EXPECT_EQ(0, Run(100, 0));
    EXPECT_EQ(vacuums + 1, Vacuums());
    // 50.5 MB needed: six files of 10 MB, the last overshoots.
    EXPECT_EQ(12, store.CountRows(""));
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(0, store.CountRows("id = " + std::to_string(ids[i]))) << i;
    EXPECT_EQ(1, store.CountRows("id = " + std::to_string(ids[6])));
    EXPECT_EQ(1, store.CountRows("id = " + std::to_string(locked)));
    EXPECT_EQ(1, store.CountRows("id = " + std::to_string(recording)));
    EXPECT_FALSE(PathExists(dir + "/d0"));
    EXPECT_TRUE(PathExists(dir + "/d1/6.avi"));
    EXPECT_FALSE(PathExists(dir + "/d1/5.avi"));
    EXPECT_EQ(std::vector<std::string>{"Lobby|6"}, EventStore::LogEntries(EK_LOG_ROTATE_BY_SIZE));
    EXPECT_EQ(1, Notices());
}

TEST_F(Rotation, RowsSharingTheLastStopTimeKeepTheirFiles)
{
    int first = store.AddEvent(cam, 10, 10, "d/a.avi", 2 * MB);
    int twin = store.AddEvent(cam, 20, 20, "d/b.avi", 2 * MB);
    int twin2 = store.AddEvent(cam, 20, 20, "d/c.avi", 2 * MB);
    // Excess 3 MB: a and one of the twins go; the other twin keeps row and file.
    EXPECT_EQ(0, Run(3, 0));
    EXPECT_EQ(0, store.CountRows("id = " + std::to_string(first)));
    EXPECT_EQ(1, store.CountRows("id IN (" + std::to_string(twin) + "," + std::to_string(twin2) +
                                 ")"));
    int files = PathExists(dir + "/d/b.avi") + PathExists(dir + "/d/c.avi");
    EXPECT_EQ(1, files);
}

TEST_F(Rotation, AFileThatCannotGoKeepsItsRowAndIsNotCountedAsFreed)
{
    int stuck = store.AddEvent(cam, 10, 10, "d/stuck.avi", 5 * MB, false, false, false);
    ASSERT_EQ(0, mkdir((dir + "/d").c_str(), 0755));
    ASSERT_EQ(0, mkdir((dir + "/d/stuck.avi").c_str(), 0755));
    ASSERT_TRUE(WriteFile(dir + "/d/stuck.avi/inner", "x"));
    int next = store.AddEvent(cam, 20, 20, "d/next.avi", 5 * MB);
    int missing = store.AddEvent(cam, 30, 30, "d/missing.avi", 5 * MB, false, false, false);
    int last = store.AddEvent(cam, 40, 40, "d/last.avi", 5 * MB);
    // Excess 8 MB: the stuck file frees nothing; next and the missing one go.
    EXPECT_EQ(0, Run(12, 0));
    EXPECT_EQ(1, store.CountRows("id = " + std::to_string(stuck)));
    EXPECT_EQ(0, store.CountRows("id IN (" + std::to_string(next) + "," +
                                 std::to_string(missing) + ")"));
    EXPECT_EQ(1, store.CountRows("id = " + std::to_string(last)));
}

TEST_F(Rotation, NothingToDoWithoutEventsOrAtTheLimit)
{
    long vacuums = Vacuums();
    EXPECT_EQ(0, Run(500, 7));
    EXPECT_EQ(0, Notices());
    EXPECT_EQ(vacuums, Vacuums());
    store.AddEvent(cam, kMidnight - 86400 - 5, kMidnight - 86400 - 5, "old/a.avi", 10 * MB);
    store.AddEvent(cam, kNow, kNow, "new/b.avi", 10 * MB);
    // Exactly at the size limit: no size pass; the age pass runs.
    EXPECT_EQ(0, Run(20, 1));
    EXPECT_TRUE(EventStore::LogEntries(EK_LOG_ROTATE_BY_SIZE).empty());
    EXPECT_EQ(std::vector<std::string>{"Lobby|1"}, EventStore::LogEntries(EK_LOG_ROTATE_BY_DATE));
    EXPECT_EQ(1, store.CountRows(""));
    EXPECT_EQ(1, Notices());
}

TEST_F(Rotation, AgePassWorksInBatchesUpToLocalMidnight)
{
    // Age 1 at 00:30: the cutoff is 00:00 of the day before.
    long cutoff = kMidnight - 86400;
    AddMany(2500, cutoff - 2500, MB);
    store.AddEvent(cam, cutoff, cutoff, "edge/at.avi", MB);
    store.AddEvent(cam, cutoff + 1, cutoff + 1, "edge/after.avi", MB);
    EXPECT_EQ(0, Run(0, 1));
    EXPECT_EQ(1, store.CountRows(""));
    EXPECT_EQ(1, store.CountRows("path = 'edge/after.avi'"));
    EXPECT_EQ(std::vector<std::string>{"Lobby|2501"}, EventStore::LogEntries(EK_LOG_ROTATE_BY_DATE));
    EXPECT_FALSE(PathExists(dir + "/f0"));
    EXPECT_EQ(1, Notices());
}

TEST_F(Rotation, ExactlyOneBatchAndAHugeAgeLimit)
{
    AddMany(1000, 1000, 1);
    EXPECT_EQ(0, Run(0, 2000000000));
    EXPECT_EQ(1000, store.CountRows(""));
    EXPECT_EQ(0, Run(0, 1));
    EXPECT_EQ(0, store.CountRows(""));
    EXPECT_EQ(std::vector<std::string>{"Lobby|1000"}, EventStore::LogEntries(EK_LOG_ROTATE_BY_DATE));
}

TEST_F(Rotation, OneNoticePerRunFromBothPasses)
{
    store.AddEvent(cam, 10, 10, "d/a.avi", 30 * MB);
    store.AddEvent(cam, 20, 20, "d/b.avi", 30 * MB);
    EXPECT_EQ(0, Run(40, 1));
    EXPECT_EQ(1, Notices());
    EXPECT_EQ(std::vector<std::string>{"Lobby|1"}, EventStore::LogEntries(EK_LOG_ROTATE_BY_SIZE));
    EXPECT_EQ(std::vector<std::string>{"Lobby|1"}, EventStore::LogEntries(EK_LOG_ROTATE_BY_DATE));
    // Over the limit with every event locked: notified, nothing removed.
    ASSERT_TRUE(TestSql("DELETE FROM event"));
    store.AddEvent(cam, kNow, kNow, "d/c.avi", 80 * MB, true);
    EXPECT_EQ(0, Run(40, 0));
    EXPECT_EQ(2, Notices());
    EXPECT_EQ(1u, EventStore::LogEntries(EK_LOG_ROTATE_BY_SIZE).size());
}

TEST_F(Rotation, AStopAtAYieldEndsTheRunWithoutItsLogEntry)
{
    AddMany(2500, 1000, 1);
    EKRotate rotate(&camera);
    // Yield 1 is the break point before the age pass, 2 the one after its
    // first batch: the stop is asked for there.
    clock.onYield = [&](int n) {
        if (n == 2)
            rotate.SetRotateStatus(false);
    };
    ASSERT_EQ(0, rotate.Start(0, 1));
    for (int i = 0; i < 20000 && rotate.IsRotateStarted(); ++i)
        usleep(1000);
    EXPECT_EQ(4, rotate.Stop());
    clock.onYield = nullptr;
    EXPECT_EQ(1500, store.CountRows(""));
    EXPECT_TRUE(EventStore::LogEntries(EK_LOG_ROTATE_BY_DATE).empty());
    // The first batch's folders were cleaned all the same.
    EXPECT_FALSE(PathExists(dir + "/f0"));
    EXPECT_TRUE(PathExists(dir + "/f3"));
    EXPECT_EQ(0, Notices());
}

TEST_F(Rotation, StopJoinsARunAndASecondStartIsRefused)
{
    AddMany(3000, 1000, 1);
    EKRotate rotate(&camera);
    std::atomic<bool> hold{true};
    std::atomic<bool> reached{false};
    clock.onYield = [&](int n) {
        if (n == 1) {
            reached = true;
            while (hold)
                usleep(1000);
        }
    };
    ASSERT_EQ(0, rotate.Start(0, 1));
    for (int i = 0; i < 10000 && !reached; ++i)
        usleep(1000);
    ASSERT_TRUE(reached);
    EXPECT_EQ(3, rotate.Start(0, 1));
    // Stop clears the flag first, then waits for the run held in its yield.
    int stopped = -1;
    std::thread stopper([&] { stopped = rotate.Stop(); });
    ASSERT_TRUE(WaitUntil([&] { return !rotate.IsRotateStarted(); }, 10000));
    hold = false;
    stopper.join();
    EXPECT_EQ(0, stopped);
    clock.onYield = nullptr;
    EXPECT_FALSE(rotate.IsRotateStarted());
    EXPECT_EQ(3000, store.CountRows(""));
    // After a run ended by itself, Start joins it and runs again.
    ASSERT_EQ(0, rotate.Start(0, 1));
    for (int i = 0; i < 20000 && rotate.IsRotateStarted(); ++i)
        usleep(1000);
    EXPECT_EQ(0, rotate.Start(0, 1));
    EXPECT_EQ(0, rotate.Stop() == 0 || rotate.Stop() == 4 ? 0 : 1);
    EXPECT_EQ(0, store.CountRows(""));
}

// 1000 oldest events whose files cannot go (each path names a folder that
// holds a file) fill a whole batch; the newer ones behind them go all the
// same, and the run says what it could not free.
TEST_F(Rotation, OldestFilesThatCannotGoNeverBlockTheNewerOnes)
{
    struct Case {
        const char* name;
        int sizeMB;
        int days;
        EK_LOG_TYPE entry;
        std::string said;
    } cases[] = {
        {"size", 100, 0, EK_LOG_ROTATE_BY_SIZE,
         "Rotation of camera [Lobby] could not free 900.0 MB (1000 files cannot be removed)"},
        {"age", 0, 1, EK_LOG_ROTATE_BY_DATE,
         "Rotation of camera [Lobby] kept 1000 events past the age limit"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(TestSql("DELETE FROM event"));
        std::string stuck = dir + "/stuck";
        mkdir(stuck.c_str(), 0755);
        for (int i = 0; i < 1000; ++i) {
            std::string path = stuck + "/s" + std::to_string(i) + ".avi";
            mkdir(path.c_str(), 0755);
            ASSERT_TRUE(WriteFile(path + "/inner", "x"));
        }
        ASSERT_TRUE(TestSql("INSERT INTO event (camera_id, start_time, stop_time, path, filesize) "
                            "SELECT " +
                            std::to_string(cam) +
                            ", 100 + i, 100 + i, 'stuck/s' || i || '.avi', " +
                            std::to_string(MB) + " FROM generate_series(0, 999) AS i"));
        AddMany(50, 5000, MB);
        int notices = Notices();
        EXPECT_EQ(0, Run(c.sizeMB, c.days)) << c.name;
        EXPECT_EQ(1000, store.CountRows("")) << c.name;
        EXPECT_EQ(0, store.CountRows("path NOT LIKE 'stuck/%'")) << c.name;
        EXPECT_FALSE(PathExists(dir + "/f0")) << c.name;
        EXPECT_TRUE(PathExists(stuck + "/s999.avi/inner")) << c.name;
        EXPECT_EQ(std::vector<std::string>{"Lobby|50"}, EventStore::LogEntries(c.entry)) << c.name;
        EXPECT_TRUE(EKPlatformSyslogContains(c.said)) << c.name;
        EXPECT_EQ(notices + 1, Notices()) << c.name;
    }
}

// A batch's DELETE that fails ends the pass: nothing is counted, logged as
// rotated or compacted. The next run takes the rows whose files went.
TEST_F(Rotation, AFailedDeleteEndsThePassAndTheNextRunTakesTheRows)
{
    struct Case {
        const char* name;
        int sizeMB;
        int days;
        EK_LOG_TYPE entry;
        int left;
    } cases[] = {
        // 1500 MB against 1 MB: one event stays.
        {"size", 1, 0, EK_LOG_ROTATE_BY_SIZE, 1},
        {"age", 0, 1, EK_LOG_ROTATE_BY_DATE, 0},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(TestSql("DELETE FROM event"));
        AddMany(1500, 1000, MB);
        long vacuums = Vacuums();
        {
            RefusingTrigger refuse("event", "DELETE");
            ASSERT_TRUE(refuse.Ok());
            EXPECT_EQ(0, Run(c.sizeMB, c.days)) << c.name;
        }
        EXPECT_TRUE(EKPlatformSyslogContains("Rotation of camera [Lobby] failed to delete 1000 rows"))
            << c.name;
        EXPECT_EQ(1500, store.CountRows("")) << c.name;
        // The first batch's files went, the second batch never ran.
        EXPECT_FALSE(PathExists(dir + "/f0/e0.avi")) << c.name;
        EXPECT_TRUE(PathExists(dir + "/f2/e1000.avi")) << c.name;
        EXPECT_TRUE(EventStore::LogEntries(c.entry).empty()) << c.name;
        EXPECT_EQ(vacuums, Vacuums()) << c.name;
        // The next run first drops the rows whose files went, then the
        // pass removes the rest.
        EXPECT_EQ(0, Run(c.sizeMB, c.days)) << c.name;
        EXPECT_EQ(c.left, store.CountRows("")) << c.name;
        EXPECT_TRUE(EKPlatformSyslogContains(
            "Rotation of camera [Lobby] dropped 1000 rows whose files were gone"))
            << c.name;
        EXPECT_EQ(std::vector<std::string>{"Lobby|" + std::to_string(500 - c.left)},
                  EventStore::LogEntries(c.entry))
            << c.name;
    }
}

TEST_F(Rotation, LevelLogsGoWithTheirFilesAndALinkedStreamsFolderIsNotFollowed)
{
    // d1 holds level logs; d2's streams folder is a link to a folder of
    // someone else's files named like a stream of the event.
    int logged = store.AddEvent(cam, 10, 10, "d1/a.avi", MB);
    int plain = store.AddEvent(cam, 20, 20, "d2/b.avi", MB);
    store.AddEvent(cam, kNow, kNow, "d1/new.avi", MB);
    for (const char* name : {"/d1/a.avi", "/d1/new.avi"}) {
        int fd = KYVOEAOpen((dir + name).c_str(), "md", O_WRONLY | O_CREAT);
        ASSERT_GE(fd, 0);
        close(fd);
    }
    std::string other = store.Root().Sub("other");
    ASSERT_EQ(0, mkdir(other.c_str(), 0755));
    ASSERT_TRUE(WriteFile(other + "/b.avi@md", "keep"));
    ASSERT_EQ(0, symlink(other.c_str(), (dir + "/d2/@eaDir").c_str()));
    EXPECT_EQ(0, Run(0, 1));
    EXPECT_EQ(0, store.CountRows("id IN (" + std::to_string(logged) + "," +
                                 std::to_string(plain) + ")"));
    EXPECT_FALSE(PathExists(KYVOEAStreamPath(dir + "/d1/a.avi", "md")));
    EXPECT_TRUE(PathExists(KYVOEAStreamPath(dir + "/d1/new.avi", "md")));
    EXPECT_FALSE(PathExists(dir + "/d2/b.avi"));
    EXPECT_EQ("keep", ReadFile(other + "/b.avi@md"));
}

TEST_F(Rotation, AnAgePassNeverFollowsALinkPlantedAsAPeriodFolder)
{
    std::string outside = store.Root().Sub("outside");
    ASSERT_EQ(0, mkdir(outside.c_str(), 0755));
    ASSERT_TRUE(WriteFile(outside + "/a.avi", "not the recorder's"));
    ASSERT_EQ(0, symlink(outside.c_str(), (dir + "/20260101AM").c_str()));
    long old = kMidnight - 2 * 86400;
    int planted = store.AddEvent(cam, old, old, "20260101AM/a.avi", MB, false, false, false);
    int own = store.AddEvent(cam, old + 1, old + 1, "own/b.avi", MB);
    EXPECT_EQ(0, Run(0, 1));
    EXPECT_EQ("not the recorder's", ReadFile(outside + "/a.avi"));
    EXPECT_EQ(1, store.CountRows("id = " + std::to_string(planted)));
    EXPECT_EQ(0, store.CountRows("id = " + std::to_string(own)));
    EXPECT_FALSE(PathExists(dir + "/own/b.avi"));
    EXPECT_TRUE(EKPlatformSyslogContains("left alone"));
}

TEST_F(Rotation, ARowLeftRecordingByAKilledWriterIsClosedWhileALiveOneKeepsRecording)
{
    ASSERT_TRUE(TestSql("UPDATE camera SET fps_2 = 10 WHERE id = " + std::to_string(cam)));
    WriterProcess killed(dir + "/20261226AM/killed.avi", 300, false);
    WriterProcess live(dir + "/20261226AM/live.avi", 20, true);
    ASSERT_TRUE(killed.WaitWritten());
    ASSERT_TRUE(live.WaitWritten());
    killed.Kill();
    // Its last write: the stop it is closed with.
    timespec lastWrite[2] = {{kNow - 570, 0}, {kNow - 570, 0}};
    ASSERT_EQ(0, utimensat(AT_FDCWD, (dir + "/20261226AM/killed.avi").c_str(), lastWrite, 0));
    int dead = store.AddEvent(cam, kNow - 600, kNow - 600, "20261226AM/killed.avi", 0, false,
                              true, false);
    int going = store.AddEvent(cam, kNow - 300, kNow - 300, "20261226AM/live.avi", 0, false, true,
                               false);
    int gone = store.AddEvent(cam, kNow - 900, kNow - 900, "20261226AM/gone.avi", 0, false, true,
                              false);
    ASSERT_GT(dead * going * gone, 0);
    // Its live values are only in the metadata file, which a reboot wipes.
    Event metadata;
    metadata.SetID(dead);
    ASSERT_TRUE(WriteFile(metadata.MetadataTempName(), "stale"));

    for (int run = 0; run < 3; ++run)
        EXPECT_EQ(0, Run(1000, 0));
    EXPECT_EQ((std::vector<std::string>{"false|300|" + std::to_string(kNow - 570) + "|" +
                                        std::to_string(WriterProcess::UnfinishedSize(300))}),
              TestQuery("SELECT recording || '|' || framecount || '|' || stop_time || '|' || "
                        "filesize FROM event WHERE id = " + std::to_string(dead)));
    EXPECT_EQ(int64_t(WriterProcess::UnfinishedSize(300)),
              int64_t(GetFileSize(dir + "/20261226AM/killed.avi")));
    // The space the writer had reserved ahead is given back.
    struct stat st = {};
    ASSERT_EQ(0, stat((dir + "/20261226AM/killed.avi").c_str(), &st));
    EXPECT_LT(uint64_t(st.st_blocks) * 512, WriterProcess::UnfinishedSize(300) + 65536);
    EXPECT_FALSE(PathExists(metadata.MetadataTempName()));
    // The row without a file is closed, then goes as any row whose file went.
    EXPECT_EQ(0, store.CountRows("id = " + std::to_string(gone)));
    EXPECT_EQ(1, EventLogLines("Closed recording " + std::to_string(dead) + " "));
    EXPECT_EQ(1, EventLogLines("Closed recording " + std::to_string(gone) + " "));

    // The live writer was never cut: its file finishes whole.
    EXPECT_EQ(1, store.CountRows("id = " + std::to_string(going) + " AND recording"));
    int written = live.Finish();
    ASSERT_GT(written, 20);
    EXPECT_EQ(int64_t(WriterProcess::FinishedSize(written)),
              int64_t(GetFileSize(dir + "/20261226AM/live.avi")));
}

TEST_F(Rotation, ARunKilledMidBatchLeavesNoRowCountingForAFileThatIsGone)
{
#if defined(__SANITIZE_THREAD__)
    // The run's thread would start in a child forked from a process with
    // threads, which ThreadSanitizer refuses.
    GTEST_SKIP();
#endif
    AddMany(3000, kMidnight - 86400, MB);
    const std::string fifth = Dir(4) + "/e4.avi";
    ChildProcess rotation(
        [this] {
            EKRotate rotate(&camera);
            if (rotate.Start(100, 0) != 0)
                return 1;
            while (rotate.IsRotateStarted())
                usleep(1000);
            return 0;
        },
        60);
    ASSERT_TRUE(rotation.Started());
    // Killed the moment the files start to go: well before the batch's
    // rows are deleted.
    for (int i = 0; i < 20000000 && PathExists(fifth); ++i) {
    }
    rotation.Kill();
    ASSERT_FALSE(PathExists(fifth));

    // The next run, with room to spare, still takes the rows of the files
    // that went; every row left has its file.
    EXPECT_EQ(0, Run(100000, 0));
    std::vector<std::string> paths =
        TestQuery("SELECT path FROM event WHERE camera_id = " + std::to_string(cam));
    ASSERT_FALSE(paths.empty());
    for (const std::string& path : paths)
        ASSERT_TRUE(PathExists(dir + "/" + path)) << path;
    int files = 0;
    for (int i = 0; i < 3000; ++i)
        files += PathExists(Dir(i) + "/e" + std::to_string(i) + ".avi") ? 1 : 0;
    EXPECT_EQ(size_t(files), paths.size());
}

TEST_F(Rotation, RowsAreNotDroppedForFilesThatLookGoneWithoutTheCameraFolder)
{
    // A volume that is not mounted: every file looks gone.
    AddMany(10, kMidnight - 86400, MB);
    const std::string away = dir + ".away";
    ASSERT_EQ(0, rename(dir.c_str(), away.c_str()));
    EXPECT_EQ(0, Run(100000, 0));
    EXPECT_EQ(10, store.CountRows("camera_id = " + std::to_string(cam)));
    ASSERT_EQ(0, rename(away.c_str(), dir.c_str()));
}

TEST_F(Rotation, AFailedReadOfTheTotalStillRunsTheAgePass)
{
    store.AddEvent(cam, kMidnight - 3 * 86400, kMidnight - 3 * 86400, "old/a.avi", 10 * MB);
    store.AddEvent(cam, kNow, kNow, "new/b.avi", 10 * MB);
    // The totals are there but cannot be read (nor kept meanwhile).
    SchemaChange broken("ALTER TABLE event DISABLE TRIGGER USER; ALTER TABLE eventsize RENAME TO "
                        "eventsize_away; CREATE VIEW eventsize AS SELECT camera_id, filesize / 0 "
                        "AS filesize FROM eventsize_away",
                        "DROP VIEW IF EXISTS eventsize; ALTER TABLE IF EXISTS eventsize_away "
                        "RENAME TO eventsize; ALTER TABLE event ENABLE TRIGGER USER");
    ASSERT_TRUE(broken.Ok());
    EXPECT_EQ(0, Run(5, 1));
    EXPECT_EQ(std::vector<std::string>{"new/b.avi"},
              TestQuery("SELECT path FROM event WHERE camera_id = " + std::to_string(cam)));
    EXPECT_FALSE(PathExists(dir + "/old/a.avi"));
    EXPECT_EQ(1, EventLogLines("cannot read the size of its recordings"));
    EXPECT_EQ(0, EventLogLines("needs the schema upgrade"));
}

namespace {

bool SetModified(const std::string& path, time_t when)
{
    struct timespec times[2] = {{when, 0}, {when, 0}};
    return utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

// A recording as a daemon leaves it: written whole by a writer process
// under the name its start gives, last written a minute after the start.
// The path relative to the camera folder (empty on failure) and the frames
// written.
std::string Record(const std::string& cameraDir, long start, int& frames)
{
    std::string period;
    std::string relative;
    GetFileName("", start, ".avi", period, relative);
    WriterProcess writer(cameraDir + "/" + relative, frames, true);
    if (!writer.WaitWritten())
        return std::string();
    frames = writer.Finish();
    if (frames < 1 || !SetModified(cameraDir + "/" + relative, start + 60))
        return std::string();
    return relative;
}

std::string Size(int frames)
{
    return std::to_string(WriterProcess::FinishedSize(frames));
}

std::string RowOf(int cam, const std::string& path)
{
    std::vector<std::string> rows = TestQuery(
        "SELECT start_time || '|' || stop_time || '|' || framecount || '|' || filesize || '|' || "
        "recording FROM event WHERE camera_id = " + std::to_string(cam) + " AND path = '" + path +
        "'");
    return rows.size() == 1 ? rows[0] : "<" + std::to_string(rows.size()) + " rows>";
}

} // namespace

// A backup restored after more recording: the files of the recordings made
// since are named by no row, and rotation counted none of them.
TEST_F(Rotation, RecordingsMadeAfterARestoredDumpAreIndexedCountedAndRotated)
{
    int beforeFrames = 10;
    std::string before = Record(dir, kNow - 5 * 86400, beforeFrames);
    ASSERT_FALSE(before.empty());
    ASSERT_GT(store.AddEvent(cam, kNow - 5 * 86400, kNow - 5 * 86400 + 60, before,
                             WriterProcess::FinishedSize(beforeFrames), false, false, false),
              0);
    std::string dump = store.Root().Path() + "/ekvane.dump";
    ASSERT_EQ(0, ZUMTExecv({PgBinDir() + "/pg_dump", "-h", TestDatabaseHost(), "-U", "admin",
                            "-Fc", "-f", dump, TestDatabaseName()}));

    // Recorded after the dump, each with its row.
    int oldFrames = 20;
    int copyFrames = 30;
    std::string old = Record(dir, kNow - 4 * 86400, oldFrames);
    std::string recent = Record(dir, kNow - 3000, copyFrames);
    ASSERT_FALSE(old.empty() || recent.empty());
    ASSERT_TRUE(WriteFile(dir + "/" + old.substr(0, old.find('/')) + "/copy.avi", ""));
    ASSERT_EQ(0, rename((dir + "/" + recent).c_str(),
                        (dir + "/" + old.substr(0, old.find('/')) + "/copy.avi").c_str()));
    const std::string copy = old.substr(0, old.find('/')) + "/copy.avi";
    ASSERT_TRUE(SetModified(dir + "/" + copy, kNow - 2000));
    // A writer that still records, its file held; it was last written long
    // enough ago that only its lock tells.
    WriterProcess live(dir + "/20261226AM/live.avi", 5, false);
    ASSERT_TRUE(live.WaitWritten());
    ASSERT_TRUE(SetModified(dir + "/20261226AM/live.avi", kNow - 600));
    for (const std::string& path : {old, copy, std::string("20261226AM/live.avi")})
        ASSERT_GT(store.AddEvent(cam, kNow - 100, kNow - 100, path, 1, false, false, false), 0);
    // What is no recording of ours, or may be about to be locked.
    struct Left {
        const char* name;
        std::function<bool(const std::string&)> make;
    };
    const Left left[] = {
        {"20261226AM/notes.txt", [](const std::string& p) { return WriteFile(p, "x"); }},
        {"20261226AM/link.avi",
         [this, &before](const std::string& p) { return symlink((dir + "/" + before).c_str(), p.c_str()) == 0; }},
        {"20261226AM/other.avi",
         [](const std::string& p) {
             return WriteFile(p, "RIFF") && chown(p.c_str(), 65534, 65534) == 0;
         }},
        {"20261226AM/young.avi", [](const std::string& p) { return WriteFile(p, "RIFF"); }},
    };
    for (const Left& l : left) {
        std::string path = dir + "/" + l.name;
        ASSERT_TRUE(l.make(path)) << l.name;
        ASSERT_TRUE(SetModified(path, std::string(l.name).find("young") != std::string::npos
                                          ? kNow - 10
                                          : kNow - 600))
            << l.name;
    }

    ASSERT_EQ(0, ZUMTExecv({PgBinDir() + "/pg_restore", "--clean", "--if-exists", "-h",
                            TestDatabaseHost(), "-U", "admin", "-d", TestDatabaseName(), dump}));
    ASSERT_EQ(1, store.CountRows("camera_id = " + std::to_string(cam)));

    EXPECT_EQ(0, Run(1000, 0));
    // Finished rows made from the files: frames, size, start from the name
    // or the file, stop at the last write.
    EXPECT_EQ(std::to_string(kNow - 4 * 86400) + "|" + std::to_string(kNow - 4 * 86400 + 60) +
                  "|" + std::to_string(oldFrames) + "|" + Size(oldFrames) + "|false",
              RowOf(cam, old));
    EXPECT_EQ(std::to_string(kNow - 2000) + "|" + std::to_string(kNow - 2000) + "|" +
                  std::to_string(copyFrames) + "|" + Size(copyFrames) + "|false",
              RowOf(cam, copy));
    EXPECT_EQ("<0 rows>", RowOf(cam, "20261226AM/live.avi"));
    for (const Left& l : left)
        EXPECT_EQ("<0 rows>", RowOf(cam, l.name)) << l.name;
    EXPECT_EQ(1, EventLogLines("indexed 2 recordings that no row named"));
    EXPECT_EQ(3, GetEventCount(0, cam, 0, 0, EVENT_CAUSE_ANY, false, "", EVENT_LOCK_ALL));
    EXPECT_EQ(std::to_string(WriterProcess::FinishedSize(beforeFrames) +
                             WriterProcess::FinishedSize(oldFrames) +
                             WriterProcess::FinishedSize(copyFrames)),
              TestQuery("SELECT filesize FROM eventsize WHERE camera_id = " +
                        std::to_string(cam))[0]);
    // Rotated: an age of two days takes the two older ones.
    EXPECT_EQ(0, Run(0, 2));
    EXPECT_EQ(std::vector<std::string>{copy},
              TestQuery("SELECT path FROM event WHERE camera_id = " + std::to_string(cam)));
    EXPECT_FALSE(PathExists(dir + "/" + old));
    EXPECT_FALSE(PathExists(dir + "/" + before));
    // The live writer's file was never cut.
    live.Kill();
    EXPECT_EQ(int64_t(WriterProcess::UnfinishedSize(5)),
              int64_t(GetFileSize(dir + "/20261226AM/live.avi")));
}

// A restored backup whose oldest rows name files rotated away since, as many
// as the recordings made after it: the counts of rows and files agree until
// the rows of the gone files are dropped.
TEST_F(Rotation, AFileOfNoRowIsIndexedWhenAsManyRowsOfGoneFilesWereDroppedFirst)
{
    int keptFrames = 10;
    int newFrames = 20;
    std::string kept = Record(dir, kNow - 4 * 86400, keptFrames);
    std::string made = Record(dir, kNow - 3000, newFrames);
    ASSERT_FALSE(kept.empty() || made.empty());
    ASSERT_GT(store.AddEvent(cam, kNow - 5 * 86400, kNow - 5 * 86400 + 60, "20261201AM/gone.avi",
                             MB, false, false, false),
              0);
    ASSERT_GT(store.AddEvent(cam, kNow - 4 * 86400, kNow - 4 * 86400 + 60, kept,
                             WriterProcess::FinishedSize(keptFrames), false, false, false),
              0);

    EXPECT_EQ(0, Run(1000, 0));
    EXPECT_EQ("<0 rows>", RowOf(cam, "20261201AM/gone.avi"));
    EXPECT_EQ(std::to_string(kNow - 3000) + "|" + std::to_string(kNow - 2940) + "|" +
                  std::to_string(newFrames) + "|" + Size(newFrames) + "|false",
              RowOf(cam, made));
}

// DeleteAllDBEvent leaves the files to its program: while it runs they are
// its to remove; files it left are taken back once it is gone.
TEST_F(Rotation, TheFilesOfARunningDeleteAllAreLeftToIt)
{
    int frames = 10;
    std::string relative = Record(dir, kNow - 3000, frames);
    ASSERT_FALSE(relative.empty());
    ASSERT_GT(store.AddEvent(cam, kNow - 3000, kNow - 2940, relative, 1, false, false, false), 0);
    ASSERT_EQ(0, DeleteAllDBEvent());
    // The deleting program (the test program stands in) with its pid file.
    std::string program = EKSysPath(EK_PATH_EVENT_DELETE_ALL_PROGRAM);
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
    ASSERT_GT(n, 0);
    self[n] = '\0';
    MakeParents(program);
    ASSERT_EQ(0, symlink(self, program.c_str()));
    auto deleter = std::make_unique<ChildProcess>([] {
        pause();
        return 0;
    });
    ASSERT_TRUE(deleter->Started());
    std::string pidFile = EKSysPath(EK_PATH_EVENT_DELETE_ALL_PID);
    MakeParents(pidFile);
    ASSERT_TRUE(WriteFile(pidFile, std::to_string(deleter->Pid()) + "\n"));

    EXPECT_EQ(0, Run(1000, 0));
    EXPECT_EQ(0, store.CountRows(""));
    deleter.reset();
    EXPECT_EQ(0, Run(1000, 0));
    EXPECT_EQ(1, store.CountRows("path = '" + relative + "' AND framecount = " +
                                 std::to_string(frames)));
}

// The runs of one rotation read again only the folders that changed: a
// copy into a folder read before, and a row lost from one unchanged, are
// both found.
TEST_F(Rotation, LaterRunsFindFilesCopiedIntoFoldersReadBeforeAndRowsLost)
{
    int frames = 10;
    std::string first = Record(dir, kNow - 3000, frames);
    ASSERT_FALSE(first.empty());
    int id = store.AddEvent(cam, kNow - 3000, kNow - 2940, first, 1, false, false, false);
    ASSERT_GT(id, 0);
    EKRotate rotate(&camera);
    auto run = [&rotate] {
        ASSERT_EQ(0, rotate.Start(1000, 0));
        for (int i = 0; i < 20000 && rotate.IsRotateStarted(); ++i)
            usleep(1000);
        ASSERT_FALSE(rotate.IsRotateStarted());
    };
    run();
    EXPECT_EQ(1, store.CountRows(""));

    const std::string folder = first.substr(0, first.find('/'));
    ASSERT_TRUE(WriteFile(dir + "/" + folder + "/copy.avi", ReadFile(dir + "/" + first)));
    ASSERT_TRUE(SetModified(dir + "/" + folder + "/copy.avi", kNow - 1000));
    run();
    EXPECT_EQ(1, store.CountRows("path = '" + folder + "/copy.avi'"));

    ASSERT_TRUE(TestSql("DELETE FROM event WHERE id = " + std::to_string(id)));
    run();
    EXPECT_EQ(1, store.CountRows("path = '" + first + "'"));
    EXPECT_EQ(2, store.CountRows(""));
}
