/*
 * Exercises the deletion of recorded events against a test database and a folder tree on disk,
 * then looks at what is left: rows, video files, their streams, half-day folders and log lines.
 * Each test adds events for the fixture's one camera, calls a deletion entry point and compares
 * the return code with the rows and paths. Apart from the call that empties the whole table, a row
 * goes only once its file is gone, so a failed removal gives -1 and keeps the row for another try.
 * Progress files and the pid file of the delete-all program are reached through the same system
 * paths as in the tested code.
 */
#include "event/eventdelete.h"

#include "event/event.h"
#include "event/eventutils.h"
#include "foundation/eklog.h"
#include "platform/kyvoea.h"
#include "platform/syslogsink.h"
#include "platform/syspaths.h"
#include "support/childprocess.h"
#include "support/eventstore.h"
#include "support/fakeclock.h"
#include "support/pgtools.h"
#include "support/testdb.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <list>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

namespace {

// GoogleTest builds a new fixture object for each test, so the tests can count over the whole
// table with CountRows("") and expect only the rows they added themselves.
class EventDelete : public testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs with cam
        // at 0 or with an empty dir.
        ASSERT_TRUE(store.Ready());
        cam = store.AddCamera("Lobby", "cam1");
        ASSERT_GT(cam, 0);
        dir = store.CameraDir(cam);
    }

    // The number follows the prefix without a separator. The name must equal the one the tested
    // code builds, or the checks that a progress file is absent would pass without proving
    // anything.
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
    // The first event is alone in its half-day folder while the other two share one, so deleting a
    // must take the folder and deleting b must leave it.
    int a = store.AddEvent(cam, 1, 2, "20261226AM/a.avi", 1);
    int b = store.AddEvent(cam, 3, 4, "20261226PM/b.avi", 1);
    int c = store.AddEvent(cam, 5, 6, "20261226PM/c.avi", 1);
    std::string file = dir + "/20261226AM/a.avi";
    // Gives the video a stream of its own beside it. The check that the folder is gone then also
    // proves that the stream went with the file.
    int fd = KYVOEAOpen(file.c_str(), "KYVOEK:MOTION.log", O_WRONLY | O_CREAT);
    ASSERT_GE(fd, 0);
    close(fd);
    EXPECT_EQ(0, DeleteEvent(a));
    EXPECT_FALSE(PathExists(dir + "/20261226AM"));
    // An entry is the stored relative path followed by a bar. Comparing the whole vector also
    // catches a second entry for the same event.
    EXPECT_EQ(std::vector<std::string>{"20261226AM/a.avi|"},
              EventStore::LogEntries(EK_LOG_EVENT_DELETE));
    EXPECT_EQ(0, DeleteEvent(b));
    EXPECT_TRUE(PathExists(dir + "/20261226PM/c.avi"));
    EXPECT_EQ(1, store.CountRows(""));
    EXPECT_EQ(1, store.CountRows("id = " + std::to_string(c)));
}

// Past 2 GiB a file needs 64-bit offsets to be stat'ed at all on a 32-bit
// build: without them its size reads -1, the event's 0, and deletion never
// removes it, so the volume fills.
TEST_F(EventDelete, ARecordingOfThreeGiBIsSizedListedAndDeleted)
{
    // 3 << 30 is 3221225472, above the 2147483647 that a signed 32-bit number holds. The LL suffix
    // is needed for the shift itself, which would overflow a plain int.
    const long long kSize = 3LL << 30;
    int id = store.AddEvent(cam, 10, 20, "20261226AM/big.avi", 1);
    ASSERT_GT(id, 0);
    std::string file = dir + "/20261226AM/big.avi";
    ASSERT_EQ(0, truncate(file.c_str(), static_cast<off_t>(kSize))) << "sparse, no blocks";
    EXPECT_EQ(kSize, GetFileSize(file));

    std::list<int> ids{id};
    std::list<Event> events = GetEvents(ids);
    ASSERT_EQ(1u, events.size());
    Event& event = events.front();
    // The size passes through several stages: from file to object here, from object to row by
    // Save, then back out through the listing and the sum. A 32-bit step in any of them would
    // change the number.
    ASSERT_EQ(0, UpdateFileSize(file, &event));
    EXPECT_EQ(kSize, event.GetSize());
    ASSERT_EQ(0, event.Save());

    std::list<Event> listed =
        GetEvents(0, 10, 0, cam, 0, 0, EVENT_CAUSE_ANY, false, "", EVENT_LOCK_ALL);
    ASSERT_EQ(1u, listed.size());
    EXPECT_EQ(kSize, listed.front().GetSize());
    EXPECT_EQ(kSize, GetTotalSizeOfEventInByte(cam));

    EXPECT_EQ(0, DeleteEvent(id));
    EXPECT_FALSE(PathExists(file));
    EXPECT_FALSE(PathExists(dir + "/20261226AM"));
    EXPECT_EQ(0, store.CountRows(""));
}

TEST_F(EventDelete, OneEventWithoutRowOrFile)
{
    // An id without a row is logged but still returns 0, so repeating a deletion is not an error
    // for the caller.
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
    // The last argument of AddEvent was false, so neither the folder nor the video exists yet and
    // both mkdir calls can succeed.
    ASSERT_EQ(0, mkdir((dir + "/p").c_str(), 0755));
    ASSERT_EQ(0, mkdir((dir + "/p/stuck.avi").c_str(), 0755));
    ASSERT_TRUE(WriteFile(dir + "/p/stuck.avi/inner", "x"));
    // Shares folder p with the event that is stuck. Its own file can go, but the folder has to
    // stay because stuck.avi is still inside.
    int other = store.AddEvent(cam, 3, 4, "p/other.avi", 1);
    EXPECT_EQ(-1, DeleteEvent(stuck));
    EXPECT_EQ(1, store.CountRows("id = " + std::to_string(stuck)));
    EXPECT_TRUE(EKPlatformSyslogContains("Cannot delete file [" + dir + "/p/stuck.avi]"));

    std::list<int> ids{stuck, other};
    // The stuck event comes first in the list, which shows that a failure does not end the loop:
    // the result becomes -1, yet the other event still loses its row and file.
    EXPECT_EQ(-1, DeleteEvent(ids));
    EXPECT_EQ(1, store.CountRows("id = " + std::to_string(stuck)));
    EXPECT_EQ(0, store.CountRows("id = " + std::to_string(other)));
    EXPECT_TRUE(PathExists(dir + "/p"));
    EXPECT_FALSE(PathExists(dir + "/p/other.avi"));
}

TEST_F(EventDelete, ListDeletesRowsInOneStatementAndEmptiesFolders)
{
    // The final true sets the lock flag that CheckFileLock reports. DeleteEvent takes the event
    // all the same, so a caller that must spare locked events has to test for them first.
    int a = store.AddEvent(cam, 1, 2, "d1/a.avi", 1, true);
    int b = store.AddEvent(cam, 3, 4, "d1/b.avi", 1);
    int c = store.AddEvent(cam, 5, 6, "d2/c.avi", 1);
    int keep = store.AddEvent(cam, 7, 8, "d2/keep.avi", 1);
    // Deleting a and b empties d1, while d2 still holds keep.avi. The id 999999 has no row and
    // must not turn the result into an error.
    std::list<int> ids{a, b, c, 999999};
    EXPECT_EQ(0, DeleteEvent(ids));
    EXPECT_EQ(1, store.CountRows(""));
    EXPECT_EQ(1, store.CountRows("id = " + std::to_string(keep)));
    EXPECT_FALSE(PathExists(dir + "/d1"));
    EXPECT_TRUE(PathExists(dir + "/d2/keep.avi"));
    EXPECT_FALSE(PathExists(dir + "/d2/c.avi"));

    std::list<int> none;
    // An empty list is an error and not a success with nothing to do. The log is cleared first so
    // that the message must come from this call.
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
    // This id has no row and must not count as a part. Progress is taken over the three events
    // found, so the values are 33, 66 and 100; with four parts 25, 50 and 75 would appear.
    ids.push_back(777777);
    std::string path = ProgressFile(12);
    // Memory that both processes see: seen[0] holds the count and seen[1] to seen[63] the values
    // in the order they were read. The child's test n < 63 keeps its writes inside these 64 ints.
    SharedBlock shared(64 * sizeof(int));
    int* seen = shared.As<int>();
    // Started before the deletion so that it has a chance to see the early values. The limit on
    // the number of tries ends the child even if 100 never appears.
    ChildProcess reader([&] {
        int n = 0;
        int last = -1;
        for (int i = 0; i < 2000000 && last != 100; ++i) {
            int fd = open(path.c_str(), O_RDONLY);
            if (fd < 0)
                continue;
            // Waits while another process holds an exclusive lock on the file, so the read does
            // not fall into the middle of an update made under such a lock. Closing the descriptor
            // releases the lock.
            flock(fd, LOCK_SH);
            // The array is filled with zeros and read takes at most 15 bytes, so atoi finds a
            // terminator whatever the file holds.
            char text[16] = "";
            ssize_t got = read(fd, text, sizeof(text) - 1);
            close(fd);
            // An empty or failed read counts as -1. If the file is caught empty after 33, then -1
            // is stored and the parent's check against 33, 66 and 100 fails.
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
    // The child writes the count after its loop, so the shared block may only be read once Wait
    // has seen the child end.
    ASSERT_TRUE(reader.Wait(20000, &status));
    ASSERT_GE(seen[0], 1);
    for (int i = 1; i <= seen[0]; ++i) {
        int value = seen[i];
        // The reader may be too slow to see 33 or 66. The test therefore asks only that each value
        // seen is one of the three, that they rise, and that the last is 100.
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
    // With a positive number the named file goes whatever its age, here just after it was written.
    // With 0, as at the end of this test, age decides.
    CheckProgressFile(3);
    EXPECT_FALSE(PathExists(ProgressFile(3)));
    // A folder of that name goes with its content; a link goes, not its target.
    ASSERT_EQ(0, mkdir(ProgressFile(4).c_str(), 0755));
    ASSERT_TRUE(WriteFile(ProgressFile(4) + "/x", "x"));
    CheckProgressFile(4);
    EXPECT_FALSE(PathExists(ProgressFile(4)));
    std::string victim = store.Root().Sub("victim");
    ASSERT_EQ(0, mkdir(victim.c_str(), 0755));
    // A removal that followed the link would empty this folder, and the missing file would give it
    // away.
    ASSERT_TRUE(WriteFile(victim + "/keep", "x"));
    ASSERT_EQ(0, symlink(victim.c_str(), ProgressFile(6).c_str()));
    // The planted link is replaced by a file of ours; its target is untouched.
    EXPECT_TRUE(UpdateProgress(6, 1));
    EXPECT_EQ("1", ReadFile(ProgressFile(6)));
    CheckProgressFile(6);
    EXPECT_TRUE(PathExists(victim + "/keep"));
    struct stat st;
    // lstat looks at the name itself, whereas stat would follow a link and answer for its target.
    EXPECT_NE(0, lstat(ProgressFile(6).c_str(), &st));

    // By age: older than 60 s goes, 60 s or younger stays, other files stay.
    // The wall clock stands still, so no second ticks over between the two reads.
    InstalledFakeClock clock;
    time_t now = time(nullptr);
    // The fake clock is set to the real present because the file times given below are worked out
    // from the same value.
    clock.SetWall(now, 0);
    ASSERT_TRUE(UpdateProgress(7, 1));
    ASSERT_TRUE(UpdateProgress(8, 1));
    std::string other = std::string(EKSysPath(EK_PATH_TMP_DIR)) + "/other";
    ASSERT_TRUE(WriteFile(other, "x"));
    // One second on each side of the limit: ages of 61 and 60 tell "greater than" from "greater or
    // equal", which would also remove file 8.
    struct utimbuf old = {now - 61, now - 61};
    struct utimbuf young = {now - 60, now - 60};
    ASSERT_EQ(0, utime(ProgressFile(7).c_str(), &old));
    ASSERT_EQ(0, utime(ProgressFile(8).c_str(), &young));
    // Has the same age as file 7, so its name alone decides that it stays.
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
    // Reset by hand, because the call does not write false when it finds no lock; it leaves the
    // flag as it was.
    locked = false;
    EXPECT_EQ(0, CheckFileLock(ids, locked));
    EXPECT_FALSE(locked);
    ids.push_back(b);
    EXPECT_EQ(0, CheckFileLock(ids, locked));
    EXPECT_TRUE(locked);
    ASSERT_TRUE(TestSql("UPDATE event SET archived = false"));
    // No row is locked any more, yet a flag passed in as true stays true. A caller can gather the
    // answer over several calls, but must begin with false for a fresh question.
    locked = true;
    EXPECT_EQ(0, CheckWholeFileLock(locked));
    EXPECT_TRUE(locked);
    std::list<int> none;
    EXPECT_EQ(-1, CheckFileLock(none, locked));
}

TEST_F(EventDelete, OnlyTheDeleteAllProgramIsKilledAStaleFileGoesWithoutASignal)
{
    std::string pidFile = EKSysPath(EK_PATH_EVENT_DELETE_ALL_PID);
    // Without a pid file the call does nothing and logs nothing.
    CheckDeleteAllProcess();
    EXPECT_TRUE(EKPlatformSyslogRecent().empty());

    // A stale file whose number now names a bystander: it lives on.
    ChildProcess bystander([] {
        pause();
        return 0;
    });
    ASSERT_TRUE(bystander.Started());
    ASSERT_TRUE(WriteFile(pidFile, std::to_string(bystander.Pid()) + "\n"));
    CheckDeleteAllProcess();
    int status = 0;
    // Wait giving false after 100 ms means that the child is still asleep in pause(); a fatal
    // signal would have ended it.
    EXPECT_FALSE(bystander.Wait(100, &status));
    EXPECT_FALSE(PathExists(pidFile));

    // The deleting program itself (the test program stands in) is killed.
    std::string program = EKSysPath(EK_PATH_EVENT_DELETE_ALL_PROGRAM);
    char self[4096];
    // readlink does not add a terminator, so one byte is held back for the one set below.
    ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
    ASSERT_GT(n, 0);
    self[n] = '\0';
    std::string folder = program.substr(0, program.rfind('/'));
    // mkdir makes one level at a time, so each parent gets its own call: for "/a/b" the loop makes
    // "/a" at position 2 and "/a/b" at 4. Results are not checked because a folder may exist
    // already; a real failure shows at the symlink.
    for (size_t pos = 1; pos <= folder.size(); ++pos) {
        if (pos == folder.size() || folder[pos] == '/')
            mkdir(folder.substr(0, pos).c_str(), 0755);
    }
    // The program's path now leads to the running test binary, which the bystander runs too. The
    // same child that was spared above therefore counts as the delete-all program from here on.
    ASSERT_EQ(0, symlink(self, program.c_str()));
    ASSERT_TRUE(WriteFile(pidFile, std::to_string(bystander.Pid()) + "\n"));
    CheckDeleteAllProcess();
    ASSERT_TRUE(bystander.Wait(5000, &status));
    // A child ended by a signal is reported as 128 plus the signal's number, here 128 + 9 = 137.
    EXPECT_EQ(128 + SIGKILL, status);
    EXPECT_FALSE(PathExists(pidFile));

    // A pid that no longer exists: the file goes, nothing is signalled.
    pid_t dead = fork();
    if (dead == 0)
        _exit(0);
    // Until it is reaped, the ended child stays a zombie and its pid still exists, so this wait is
    // what makes the number a dead one.
    waitpid(dead, nullptr, 0);
    ASSERT_TRUE(WriteFile(pidFile, std::to_string(dead)));
    CheckDeleteAllProcess();
    EXPECT_FALSE(PathExists(pidFile));
    ASSERT_TRUE(WriteFile(pidFile, "garbage"));
    CheckDeleteAllProcess();
    EXPECT_FALSE(PathExists(pidFile));
    // An empty file is kept, unlike text that holds no pid. A file that its writer has opened but
    // not yet filled looks just like this.
    ASSERT_TRUE(WriteFile(pidFile, ""));
    CheckDeleteAllProcess();
    EXPECT_TRUE(PathExists(pidFile));
    // A FIFO is not waited on.
    ASSERT_EQ(0, unlink(pidFile.c_str()));
    ASSERT_EQ(0, mkfifo(pidFile.c_str(), 0600));
    // A plain open of a FIFO for reading blocks until a writer appears, so coming back from this
    // call is itself the check.
    CheckDeleteAllProcess();
    // Nor at a progress file's name: it is replaced by a plain file.
    ASSERT_EQ(0, mkfifo(ProgressFile(9).c_str(), 0600));
    EXPECT_TRUE(UpdateProgress(9, 1));
    EXPECT_EQ("1", ReadFile(ProgressFile(9)));
}

TEST_F(EventDelete, APlantedProgressOrPidFileOfAnotherUserIsNeverTrusted)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "making a file of another user needs root";
    std::string progress = ProgressFile(21);
    ASSERT_TRUE(WriteFile(progress, "99"));
    ASSERT_EQ(0, chown(progress.c_str(), 65534, 65534));
    ASSERT_EQ(0, chmod(progress.c_str(), 0666));
    // Writing into the existing file would work but would keep its owner and mode. The checks for
    // uid 0 and for no group or other write bits therefore show that a new file took its place.
    EXPECT_TRUE(UpdateProgress(21, 5));
    EXPECT_EQ("5", ReadFile(progress));
    struct stat st;
    ASSERT_EQ(0, stat(progress.c_str(), &st));
    EXPECT_EQ(0u, st.st_uid);
    EXPECT_EQ(0u, st.st_mode & (S_IWGRP | S_IWOTH));

    // A pid file someone else wrote is not read: nothing is signalled.
    ChildProcess bystander([] {
        pause();
        return 0;
    });
    ASSERT_TRUE(bystander.Started());
    std::string pidFile = EKSysPath(EK_PATH_EVENT_DELETE_ALL_PID);
    ASSERT_TRUE(WriteFile(pidFile, std::to_string(bystander.Pid())));
    ASSERT_EQ(0, chown(pidFile.c_str(), 65534, 65534));
    CheckDeleteAllProcess();
    int status = 0;
    EXPECT_FALSE(bystander.Wait(100, &status));
}

TEST_F(EventDelete, ALinkPlantedAsAPeriodFolderIsNeverFollowed)
{
    std::string outside = store.Root().Sub("outside");
    ASSERT_EQ(0, mkdir(outside.c_str(), 0755));
    ASSERT_TRUE(WriteFile(outside + "/a.avi", "not the recorder's"));
    int fd = KYVOEAOpen((outside + "/a.avi").c_str(), "KYVOEK:MOTION.log", O_WRONLY | O_CREAT);
    ASSERT_GE(fd, 0);
    close(fd);
    // The stream's path is worked out once, so that the loop can check that the stream outlives
    // each attempt along with the video.
    std::string sidecar = KYVOEAStreamPath(outside + "/a.avi", "KYVOEK:MOTION.log");
    // The event's relative path contains no "..", yet through this link it leads to a file outside
    // the camera's folder.
    ASSERT_EQ(0, symlink(outside.c_str(), (dir + "/20260101AM").c_str()));
    int one = store.AddEvent(cam, 1, 2, "20260101AM/a.avi", 1, false, false, false);
    int other = store.AddEvent(cam, 3, 4, "20260101AM/a.avi", 1, false, false, false);
    ASSERT_GT(one, 0);

    // Runs the same check through three entry points. The lambdas capture nothing, so they convert
    // to plain function pointers, and each one settles which overload is called.
    struct Road {
        const char* name;
        int (*remove)(int id);
    } roads[] = {
        {"one id", [](int id) { return DeleteEvent(id); }},
        {"a list", [](int id) {
             std::list<int> ids{id};
             return DeleteEvent(ids);
         }},
        {"a list with progress", [](int id) {
             std::list<int> ids{id};
             return DeleteEventWithProgress(31, ids);
         }},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        // Cleared in each round, or a message from the previous entry point would satisfy the
        // check for this one.
        EKPlatformSyslogClear();
        EXPECT_EQ(-1, road.remove(one));
        EXPECT_EQ("not the recorder's", ReadFile(outside + "/a.avi"));
        EXPECT_TRUE(PathExists(sidecar));
        EXPECT_EQ(1, store.CountRows("id = " + std::to_string(one)));
        EXPECT_TRUE(EKPlatformSyslogContains("left alone"));
    }
    // This event names the same path but is not passed to a deletion, so its row has to outlast
    // all three attempts.
    EXPECT_EQ(1, store.CountRows("id = " + std::to_string(other)));
}

TEST_F(EventDelete, AllRowsGoAndEveryFileStays)
{
    store.AddEvent(cam, 1, 2, "p/a.avi", 1);
    store.AddEvent(cam, 1, 2, "p/b.avi", 1, true);
    // Works on rows alone and pays no heed to the lock: the second event is locked and goes too. A
    // caller that also wants the videos gone has to see to them separately, as the rows that named
    // them no longer exist.
    EXPECT_EQ(0, DeleteAllDBEvent());
    EXPECT_EQ(0, store.CountRows(""));
    EXPECT_TRUE(PathExists(dir + "/p/a.avi"));
    EXPECT_TRUE(PathExists(dir + "/p/b.avi"));
}

// A metadata file decides what a deletion takes: one naming another record
// (planted by another user, or ours but for another id) never does.
TEST_F(EventDelete, APlantedMetadataFileNeverRedirectsADeletion)
{
    struct Case {
        const char* name;
        bool ofNobody;
    } cases[] = {
        {"a file of uid 65534, mode 0666", true},
        {"our file naming another id", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Skips only the case that needs root. GTEST_SKIP would leave the whole test and lose the
        // second case for ordinary users.
        if (c.ofNobody && geteuid() != 0)
            continue;
        ASSERT_TRUE(TestSql("DELETE FROM event"));
        int locked = store.AddEvent(cam, 1, 2, "p/locked.avi", 1, true);
        int recording = store.AddEvent(cam, 3, 4, "p/rec.avi", 1, false, true);
        // An object that carries nothing but the id is enough to get the metadata file's name.
        Event probe;
        probe.SetID(recording);
        std::string planted = probe.MetadataTempName();
        // The first field names the locked event and the tenth its video. If the deletion went by
        // this file, it would take the locked event in place of the one asked for.
        ASSERT_TRUE(WriteFile(planted, std::to_string(locked) + "\n" + std::to_string(cam) +
                                           "\n1\n1\n1\n2\n1\n1\n1\np/locked.avi\n1\n1\n1\n\n"));
        if (c.ofNobody) {
            ASSERT_EQ(0, chown(planted.c_str(), 65534, 65534));
            ASSERT_EQ(0, chmod(planted.c_str(), 0666));
        }
        EXPECT_EQ(0, DeleteEvent(recording));
        EXPECT_EQ(1, store.CountRows("id = " + std::to_string(locked)));
        EXPECT_EQ(0, store.CountRows("id = " + std::to_string(recording)));
        EXPECT_TRUE(PathExists(dir + "/p/locked.avi"));
        EXPECT_FALSE(PathExists(dir + "/p/rec.avi"));
        // The result is not checked, since the file may already be gone by now.
        unlink(planted.c_str());
    }
}

TEST_F(EventDelete, AFailedReadKeepsTheRowAndTheFile)
{
    struct Case {
        const char* name;
        const char* table;
        bool list;
    };
    const Case cases[] = {
        {"event read, one id", "event", false},
        {"camera read, one id", "camera", false},
        {"event read, a list", "event", true},
        {"camera read, a list", "camera", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(TestSql("DELETE FROM event"));
        int a = store.AddEvent(cam, 1, 2, "p/a.avi", 1);
        int b = store.AddEvent(cam, 3, 4, "p/b.avi", 1);
        int rc = 0;
        // Only the first statement on the table fails and later ones run as usual, which is why
        // the second event of a list can still be deleted.
        ASSERT_TRUE(KillFirstStatementOn(c.table, [&] {
            std::list<int> ids{a, b};
            rc = c.list ? DeleteEvent(ids) : DeleteEvent(a);
        }));
        // A failed read must not pass for a missing row, which gives 0 as with id 424242 above.
        // Taking one for the other could drop the row while its video stays on disk.
        EXPECT_EQ(-1, rc);
        EXPECT_EQ(1, store.CountRows("id = " + std::to_string(a)));
        EXPECT_TRUE(PathExists(dir + "/p/a.avi"));
        // In a list, the others go as they would have.
        EXPECT_EQ(c.list ? 0 : 1, store.CountRows("id = " + std::to_string(b)));
        // b is part of the call only in the list cases; with a single id it is a neighbour that
        // must not change.
        EXPECT_EQ(!c.list, PathExists(dir + "/p/b.avi"));
    }
}
