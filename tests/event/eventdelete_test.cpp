#include "event/eventdelete.h"

#include "event/event.h"
#include "event/eventutils.h"
#include "foundation/eklog.h"
#include "platform/kyvoea.h"
#include "platform/syslogsink.h"
#include "platform/syspaths.h"
#include "support/childprocess.h"
#include "support/eventstore.h"
#include "support/testdb.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

namespace {

class EventDelete : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(store.Ready());
        cam = store.AddCamera("Lobby", "cam1");
        ASSERT_GT(cam, 0);
        dir = store.CameraDir(cam);
    }

    std::string ProgressFile(int number)
    {
        return std::string(EKSysPath(EK_PATH_EVENT_DELETE_PREFIX)) + std::to_string(number);
    }

    EventStore store;
    int cam = 0;
    std::string dir;
};

} // namespace

TEST_F(EventDelete, OneEventGoesWithItsFileLevelLogsAndEmptyFolder)
{
    int a = store.AddEvent(cam, 1, 2, "20261226AM/a.avi", 1);
    int b = store.AddEvent(cam, 3, 4, "20261226PM/b.avi", 1);
    int c = store.AddEvent(cam, 5, 6, "20261226PM/c.avi", 1);
    std::string file = dir + "/20261226AM/a.avi";
    int fd = KYVOEAOpen(file.c_str(), "KYVOEK:MOTION.log", O_WRONLY | O_CREAT);
    ASSERT_GE(fd, 0);
    close(fd);
    EXPECT_EQ(0, DeleteEvent(a));
    EXPECT_FALSE(PathExists(dir + "/20261226AM"));
    EXPECT_EQ(std::vector<std::string>{"20261226AM/a.avi|"},
              EventStore::LogEntries(EK_LOG_EVENT_DELETE));
    EXPECT_EQ(0, DeleteEvent(b));
    EXPECT_TRUE(PathExists(dir + "/20261226PM/c.avi"));
    EXPECT_EQ(1, store.CountRows(""));
    EXPECT_EQ(1, store.CountRows("id = " + std::to_string(c)));
}

TEST_F(EventDelete, OneEventWithoutRowOrFile)
{
    EXPECT_EQ(0, DeleteEvent(424242));
    EXPECT_TRUE(EKPlatformSyslogContains("Cannot find recorded file of event [424242]"));
    // A file already gone counts as removed: the row goes.
    int gone = store.AddEvent(cam, 1, 2, "p/gone.avi", 1, false, false, false);
    EXPECT_EQ(0, DeleteEvent(gone));
    EXPECT_EQ(0, store.CountRows(""));
}

TEST_F(EventDelete, AFileThatCannotBeRemovedKeepsItsRow)
{
    // A non-empty folder where the file should be.
    int stuck = store.AddEvent(cam, 1, 2, "p/stuck.avi", 1, false, false, false);
    ASSERT_EQ(0, mkdir((dir + "/p").c_str(), 0755));
    ASSERT_EQ(0, mkdir((dir + "/p/stuck.avi").c_str(), 0755));
    ASSERT_TRUE(WriteFile(dir + "/p/stuck.avi/inner", "x"));
    int other = store.AddEvent(cam, 3, 4, "p/other.avi", 1);
    EXPECT_EQ(-1, DeleteEvent(stuck));
    EXPECT_EQ(1, store.CountRows("id = " + std::to_string(stuck)));
    EXPECT_TRUE(EKPlatformSyslogContains("Cannot delete file [" + dir + "/p/stuck.avi]"));

    std::list<int> ids{stuck, other};
    EXPECT_EQ(-1, DeleteEvent(ids));
    EXPECT_EQ(1, store.CountRows("id = " + std::to_string(stuck)));
    EXPECT_EQ(0, store.CountRows("id = " + std::to_string(other)));
    EXPECT_TRUE(PathExists(dir + "/p"));
    EXPECT_FALSE(PathExists(dir + "/p/other.avi"));
}

TEST_F(EventDelete, ListDeletesRowsInOneStatementAndEmptiesFolders)
{
    int a = store.AddEvent(cam, 1, 2, "d1/a.avi", 1, true);
    int b = store.AddEvent(cam, 3, 4, "d1/b.avi", 1);
    int c = store.AddEvent(cam, 5, 6, "d2/c.avi", 1);
    int keep = store.AddEvent(cam, 7, 8, "d2/keep.avi", 1);
    std::list<int> ids{a, b, c, 999999};
    EXPECT_EQ(0, DeleteEvent(ids));
    EXPECT_EQ(1, store.CountRows(""));
    EXPECT_EQ(1, store.CountRows("id = " + std::to_string(keep)));
    EXPECT_FALSE(PathExists(dir + "/d1"));
    EXPECT_TRUE(PathExists(dir + "/d2/keep.avi"));
    EXPECT_FALSE(PathExists(dir + "/d2/c.avi"));

    std::list<int> none;
    EKPlatformSyslogClear();
    EXPECT_EQ(-1, DeleteEvent(none));
    EXPECT_TRUE(EKPlatformSyslogContains("Error deleting events"));
    EXPECT_EQ(-1, DeleteEventWithProgress(5, none));
    EXPECT_FALSE(PathExists(ProgressFile(5)));
}

TEST_F(EventDelete, ProgressIsWholeAndGrowingForAReaderInAnotherProcess)
{
    std::list<int> ids;
    for (int i = 0; i < 3; ++i)
        ids.push_back(store.AddEvent(cam, i, i + 1, "p/" + std::to_string(i) + ".avi", 1));
    ids.push_back(777777);
    std::string path = ProgressFile(12);
    SharedBlock shared(64 * sizeof(int));
    int* seen = shared.As<int>();
    ChildProcess reader([&] {
        int n = 0;
        int last = -1;
        for (int i = 0; i < 2000000 && last != 100; ++i) {
            int fd = open(path.c_str(), O_RDONLY);
            if (fd < 0)
                continue;
            flock(fd, LOCK_SH);
            char text[16] = "";
            ssize_t got = read(fd, text, sizeof(text) - 1);
            close(fd);
            int value = got > 0 ? atoi(text) : -1;
            if (value != last && n < 63)
                seen[++n] = value;
            last = value;
        }
        seen[0] = n;
        return 0;
    });
    EXPECT_EQ(0, DeleteEventWithProgress(12, ids));
    int status = -1;
    ASSERT_TRUE(reader.Wait(20000, &status));
    ASSERT_GE(seen[0], 1);
    for (int i = 1; i <= seen[0]; ++i) {
        int value = seen[i];
        EXPECT_TRUE(value == 33 || value == 66 || value == 100) << value;
        if (i > 1) {
            EXPECT_GT(value, seen[i - 1]);
        }
    }
    EXPECT_EQ(100, seen[seen[0]]);
    EXPECT_EQ("100", ReadFile(path));
    EXPECT_EQ(0, store.CountRows(""));
}

TEST_F(EventDelete, ProgressFilesAreRemovedByNumberOrAge)
{
    ASSERT_TRUE(UpdateProgress(3, 50));
    EXPECT_EQ("50", ReadFile(ProgressFile(3)));
    CheckProgressFile(3);
    EXPECT_FALSE(PathExists(ProgressFile(3)));
    // A folder of that name goes with its content; a link goes, not its target.
    ASSERT_EQ(0, mkdir(ProgressFile(4).c_str(), 0755));
    ASSERT_TRUE(WriteFile(ProgressFile(4) + "/x", "x"));
    CheckProgressFile(4);
    EXPECT_FALSE(PathExists(ProgressFile(4)));
    std::string victim = store.Root().Sub("victim");
    ASSERT_EQ(0, mkdir(victim.c_str(), 0755));
    ASSERT_TRUE(WriteFile(victim + "/keep", "x"));
    ASSERT_EQ(0, symlink(victim.c_str(), ProgressFile(6).c_str()));
    EXPECT_FALSE(UpdateProgress(6, 1));
    CheckProgressFile(6);
    EXPECT_TRUE(PathExists(victim + "/keep"));
    struct stat st;
    EXPECT_NE(0, lstat(ProgressFile(6).c_str(), &st));

    // By age: older than 60 s goes, 60 s or younger stays, other files stay.
    time_t now = time(nullptr);
    ASSERT_TRUE(UpdateProgress(7, 1));
    ASSERT_TRUE(UpdateProgress(8, 1));
    std::string other = std::string(EKSysPath(EK_PATH_TMP_DIR)) + "/other";
    ASSERT_TRUE(WriteFile(other, "x"));
    struct utimbuf old = {now - 61, now - 61};
    struct utimbuf young = {now - 60, now - 60};
    ASSERT_EQ(0, utime(ProgressFile(7).c_str(), &old));
    ASSERT_EQ(0, utime(ProgressFile(8).c_str(), &young));
    ASSERT_EQ(0, utime(other.c_str(), &old));
    CheckProgressFile(0);
    EXPECT_FALSE(PathExists(ProgressFile(7)));
    EXPECT_TRUE(PathExists(ProgressFile(8)));
    EXPECT_TRUE(PathExists(other));
}

TEST_F(EventDelete, LockTestsOnlyEverSetTheFlag)
{
    int a = store.AddEvent(cam, 1, 2, "p/a.avi", 1);
    int b = store.AddEvent(cam, 3, 4, "p/b.avi", 1, true);
    bool locked = false;
    EXPECT_EQ(0, CheckWholeFileLock(locked));
    EXPECT_TRUE(locked);
    std::list<int> ids{a};
    locked = false;
    EXPECT_EQ(0, CheckFileLock(ids, locked));
    EXPECT_FALSE(locked);
    ids.push_back(b);
    EXPECT_EQ(0, CheckFileLock(ids, locked));
    EXPECT_TRUE(locked);
    ASSERT_TRUE(TestSql("UPDATE event SET archived = false"));
    locked = true;
    EXPECT_EQ(0, CheckWholeFileLock(locked));
    EXPECT_TRUE(locked);
    std::list<int> none;
    EXPECT_EQ(-1, CheckFileLock(none, locked));
}

TEST_F(EventDelete, DeleteAllProcessIsKilledAndItsPidFileRemoved)
{
    std::string pidFile = EKSysPath(EK_PATH_EVENT_DELETE_ALL_PID);
    CheckDeleteAllProcess();
    EXPECT_TRUE(EKPlatformSyslogRecent().empty());

    ChildProcess child([] {
        pause();
        return 0;
    });
    ASSERT_TRUE(child.Started());
    ASSERT_TRUE(WriteFile(pidFile, std::to_string(child.Pid()) + "\n"));
    CheckDeleteAllProcess();
    int status = 0;
    ASSERT_TRUE(child.Wait(5000, &status));
    EXPECT_EQ(128 + SIGKILL, status);
    EXPECT_FALSE(PathExists(pidFile));

    // A pid that no longer exists: the file goes, nothing is signalled.
    pid_t dead = fork();
    if (dead == 0)
        _exit(0);
    waitpid(dead, nullptr, 0);
    ASSERT_TRUE(WriteFile(pidFile, std::to_string(dead)));
    CheckDeleteAllProcess();
    EXPECT_FALSE(PathExists(pidFile));
    ASSERT_TRUE(WriteFile(pidFile, "garbage"));
    CheckDeleteAllProcess();
    EXPECT_FALSE(PathExists(pidFile));
    ASSERT_TRUE(WriteFile(pidFile, ""));
    CheckDeleteAllProcess();
    EXPECT_TRUE(PathExists(pidFile));
    // A FIFO is not waited on.
    ASSERT_EQ(0, unlink(pidFile.c_str()));
    ASSERT_EQ(0, mkfifo(pidFile.c_str(), 0600));
    CheckDeleteAllProcess();
    ASSERT_EQ(0, mkfifo(ProgressFile(9).c_str(), 0600));
    EXPECT_FALSE(UpdateProgress(9, 1));
}

TEST_F(EventDelete, AllRowsGoAndEveryFileStays)
{
    store.AddEvent(cam, 1, 2, "p/a.avi", 1);
    store.AddEvent(cam, 1, 2, "p/b.avi", 1, true);
    EXPECT_EQ(0, DeleteAllDBEvent());
    EXPECT_EQ(0, store.CountRows(""));
    EXPECT_TRUE(PathExists(dir + "/p/a.avi"));
    EXPECT_TRUE(PathExists(dir + "/p/b.avi"));
}
