/*
 * Exercises background removal of a folder tree and the making of the scratch folder on a volume.
 * Removal returns before the tree is gone, so the tests poll for its effect, swap in a runner that
 * records the arguments, or look in the log for a failed start. The log and the runner are shared
 * by the whole process: the log is cleared before each call whose lines are checked, and the
 * runner is reset after use. Scratch cases plant a state under a temporary root, then check the
 * returned path, the log and the file system.
 */
#include "foundation/folderremoval.h"

#include "platform/syslogsink.h"
#include "platform/syspaths.h"
#include "platform/zumtexec.h"
#include "support/temproot.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <syslog.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

bool WaitGone(const std::string& path)
{
    // Up to 500 rounds of 20 ms, about 10 seconds, with one last look after the final sleep.
    for (int i = 0; i < 500; ++i) {
        if (!PathExists(path))
            return true;
        usleep(20000);
    }
    return !PathExists(path);
}

// Must be set before the removal starts, since the runner's signature has no room for a path.
std::string gArgvFile;

// Stands in for the real command and deletes nothing. Brackets keep argument borders visible: "a
// b" as one argument gives [a b], as two [a][b]. The result goes through a file, which the test
// can read even when the runner works in another process.
int RecordArgv(const std::vector<std::string>& argv)
{
    std::string text;
    for (const std::string& arg : argv)
        text += "[" + arg + "]";
    WriteFile(gArgvFile + ".part", text);
    // The rename makes the finished file appear in one step, so the polling test cannot read half
    // of it.
    rename((gArgvFile + ".part").c_str(), gArgvFile.c_str());
    return 0;
}

} // namespace

TEST(RemoveDirUnblock, RemovesTheTreeInTheBackground)
{
    TempRoot root;
    std::string folder = root.Sub("cam1");
    ASSERT_EQ(0, mkdir(folder.c_str(), 0755));
    ASSERT_EQ(0, mkdir((folder + "/20261226AM").c_str(), 0755));
    ASSERT_TRUE(WriteFile(folder + "/20261226AM/a.avi", "frames"));
    EXPECT_EQ(0, RemoveDirUnblock(folder));
    EXPECT_TRUE(WaitGone(folder));
}

TEST(RemoveDirUnblock, HandsThePathToRmAsOneArgument)
{
    TempRoot root;
    gArgvFile = root.Sub("argv");
    ZUMTExecInstallRunner(RecordArgv);
    // Blanks, quotes, a semicolon and a substitution would be split or run by a shell; the
    // expected text has them unchanged inside one pair of brackets.
    std::string folder = root.Sub("a b; rm -rf 'x' $(echo)");
    EXPECT_EQ(0, RemoveDirUnblock(folder));
    for (int i = 0; i < 500 && !PathExists(gArgvFile); ++i)
        usleep(20000);
    ZUMTExecInstallRunner(nullptr);
    EXPECT_EQ("[" + std::string(EKSysPath(EK_PATH_BIN_RM)) + "][-rf][" + folder + "]",
              ReadFile(gArgvFile));
}

// The forked processes make only async-signal-safe calls (pipe, fork, dup2,
// execv, read, write, _exit): a host thread may hold the log's locks at the
// moment of the fork, so "rm cannot be started" is reported back and logged by
// the caller, not by a child.
TEST(RemoveDirUnblock, ChildLogsNothingAfterTheForkRmFailureIsLoggedByTheCaller)
{
    TempRoot root;
    // One argument longer than the kernel takes (E2BIG): rm cannot be started.
    std::string folder = root.Sub(std::string(200000, 'x'));
    std::atomic<bool> stop(false);
    std::vector<std::thread> loggers;
    // Three threads log almost without pause, so a fork is likely to happen while one of them is
    // inside the log.
    for (int t = 0; t < 3; ++t) {
        loggers.emplace_back([&stop] {
            while (!stop) {
                EKPlatformSyslog(LOG_DEBUG, "busy host thread");
                usleep(200);
            }
        });
    }
    int failures = 0;
    for (int i = 0; i < 5; ++i) {
        // Without clearing each round, the line from the first failure would be counted in the
        // later ones too.
        EKPlatformSyslogClear();
        // The result is 0 although rm never starts, so 0 does not mean the folder was removed. A
        // fatal assertion here would return with the threads still joinable, which ends the
        // process.
        EXPECT_EQ(0, RemoveDirUnblock(folder));
        if (EKPlatformSyslogContains("Remove dirs error!"))
            ++failures;
    }
    // The threads hold a reference to this flag, so they must be told to stop and joined before it
    // goes out of scope.
    stop = true;
    for (std::thread& logger : loggers)
        logger.join();
    EXPECT_EQ(5, failures);
}

TEST(RemoveDirUnblock, RmFailureIsReportedAlsoWhenTheHostClosedItsStandardStreams)
{
    TempRoot root;
    std::string folder = root.Sub(std::string(200000, 'x'));
    // The streams are closed in a forked host so that the test program keeps its own. With 0 to 2
    // free, a new pipe gets those very numbers, which can collide with redirecting the standard
    // streams.
    pid_t host = fork();
    ASSERT_GE(host, 0);
    if (host == 0) {
        // If the call hangs, the alarm signal ends the host after 20 seconds, and the WIFEXITED
        // check fails instead of the test waiting forever.
        alarm(20);
        close(0);
        close(1);
        close(2);
        EKPlatformSyslogClear();
        int rc = RemoveDirUnblock(folder);
        // Assertions made here would not reach the parent's results, so the verdict travels as the
        // exit code.
        _exit(rc == 0 && EKPlatformSyslogContains("Remove dirs error!") ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(host, waitpid(host, &status, 0));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(0, WEXITSTATUS(status));
}

// The scratch folder was found with stat: a link planted at its name led
// the recordings of a deleted camera into the link's target.
TEST(MakeRemovalScratch, NeverFollowsALinkAndTrustsOnlyAFolderNobodyElseWrites)
{
    // A link or file at the scratch name is replaced by a real folder and logged, while a link at
    // the shared folder, or a folder with unsuitable rights, yields an empty path.
    struct Case {
        const char* name;
        std::function<void(const std::string& volume, const std::string& elsewhere)> plant;
        bool made;            // the scratch folder given
        const char* logged;   // a line about what was found, or null
    };
    // Builds a planting function for the given modes; own 0 leaves the scratch folder out. The
    // modes are captured by value because the function outlives this call.
    auto folders = [](mode_t shared, mode_t own) {
        return [shared, own](const std::string& volume, const std::string&) {
            mkdir((volume + "/@tmp").c_str(), 0755);
            // mkdir's mode is cut by the umask, for example 0777 to 0755 under 022, so chmod sets
            // the exact bits.
            chmod((volume + "/@tmp").c_str(), shared);
            if (own != 0) {
                mkdir((volume + "/@tmp/ekvane").c_str(), 0755);
                chmod((volume + "/@tmp/ekvane").c_str(), own);
            }
        };
    };
    // The sticky bit decides between 01777 and 0777: with it, users cannot rename or delete
    // entries belonging to others; without it, anyone with write access could swap the scratch
    // folder.
    const Case cases[] = {
        {"nothing there yet", [](const std::string&, const std::string&) {}, true, nullptr},
        {"a link to a folder at the scratch name",
         [](const std::string& volume, const std::string& elsewhere) {
             mkdir((volume + "/@tmp").c_str(), 0755);
             symlink(elsewhere.c_str(), (volume + "/@tmp/ekvane").c_str());
         },
         true, "planted where a folder of ours belongs"},
        {"a file at the scratch name",
         [](const std::string& volume, const std::string&) {
             mkdir((volume + "/@tmp").c_str(), 0755);
             WriteFile(volume + "/@tmp/ekvane", "x");
         },
         true, "planted where a folder of ours belongs"},
        {"a scratch folder others may write", folders(0755, 0777), false, "Refused folder"},
        {"a shared folder everyone may write, sticky", folders(01777, 0), true, nullptr},
        {"a shared folder everyone may write, not sticky", folders(0777, 0), false,
         "Refused folder"},
        {"a link at the shared folder",
         [](const std::string& volume, const std::string& elsewhere) {
             symlink(elsewhere.c_str(), (volume + "/@tmp").c_str());
         },
         false, "no folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempRoot root;
        std::string volume = root.Sub("volume");
        std::string elsewhere = root.Sub("elsewhere");
        ASSERT_EQ(0, mkdir(volume.c_str(), 0755));
        ASSERT_EQ(0, mkdir(elsewhere.c_str(), 0755));
        c.plant(volume, elsewhere);
        EKPlatformSyslogClear();
        std::string scratch = MakeRemovalScratch(volume);
        struct stat st;
        if (c.made) {
            EXPECT_EQ(volume + "/@tmp/ekvane", scratch);
            // lstat looks at the name itself; stat would follow a leftover link and report its
            // target as a folder.
            ASSERT_EQ(0, lstat(scratch.c_str(), &st));
            EXPECT_TRUE(S_ISDIR(st.st_mode));
            EXPECT_EQ(0755u, st.st_mode & 07777);
        } else {
            EXPECT_EQ("", scratch);
        }
        if (c.logged) {
            EXPECT_TRUE(EKPlatformSyslogContains(c.logged));
        }
        EXPECT_EQ(-1, lstat((elsewhere + "/ekvane").c_str(), &st)) << "nothing made through a link";
    }
    // A folder of another user at either name is refused.
    if (geteuid() != 0)
        return;
    // Giving a folder to another user needs root, so a normal user's run ends before this part.
    // Both folders keep mode 0755, leaving the owner as the reason for refusal.
    for (const char* name : {"/@tmp", "/@tmp/ekvane"}) {
        SCOPED_TRACE(name);
        TempRoot root;
        std::string volume = root.Sub("volume");
        ASSERT_EQ(0, mkdir(volume.c_str(), 0755));
        ASSERT_EQ(0, mkdir((volume + "/@tmp").c_str(), 0755));
        ASSERT_EQ(0, mkdir((volume + "/@tmp/ekvane").c_str(), 0755));
        ASSERT_EQ(0, chown((volume + name).c_str(), 65534, 65534));
        EKPlatformSyslogClear();
        EXPECT_EQ("", MakeRemovalScratch(volume));
        EXPECT_TRUE(EKPlatformSyslogContains("owner 65534"));
    }
}
