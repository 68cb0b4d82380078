#include "platform/syspaths.h"
#include "support/temproot.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>
#include <sys/stat.h>

TEST(SysPaths, DefaultsAreTheSystemsOwnPaths)
{
    EKSysPathSetRoot("");
    EXPECT_STREQ("/tmp/progress-", EKSysPath(EK_PATH_PROGRESS_PREFIX));
    EXPECT_STREQ("/usr/kyvo/etc.defaults/camera_support.conf",
                 EKSysPath(EK_PATH_CAMERA_SUPPORT_CONF));
    EXPECT_STREQ("/var/run/eventdeleteall.pid", EKSysPath(EK_PATH_EVENT_DELETE_ALL_PID));
    EXPECT_STREQ("", EKSysPath(EK_PATH_COUNT));
}

TEST(SysPaths, RootMovesEveryPathAndMakesTheirFolders)
{
    std::string root;
    {
        TempRoot temp;
        root = temp.Path();
        ASSERT_FALSE(root.empty());
        EXPECT_EQ(root + "/tmp/ek_snapshot_id_", EKSysPath(EK_PATH_SNAPSHOT_PREFIX));
        EXPECT_EQ(root + "/etc.defaults/VERSION", EKSysPath(EK_PATH_VERSION_FILE));
        // Programs keep their place; tests swap the runner instead.
        EXPECT_STREQ("/bin/rm", EKSysPath(EK_PATH_BIN_RM));
        struct stat st;
        EXPECT_EQ(0, stat((root + "/usr/kyvo/etc.defaults").c_str(), &st));
        EXPECT_EQ(0, stat((root + "/var/run").c_str(), &st));
        EXPECT_EQ(0, stat((root + "/volume1").c_str(), &st));
        EXPECT_STREQ("/tmp/progress-", EKSysPathDefault(EK_PATH_PROGRESS_PREFIX));
    }
    EXPECT_STREQ("/tmp/progress-", EKSysPath(EK_PATH_PROGRESS_PREFIX));
    EXPECT_TRUE(EKSysPathRoot().empty());
    EXPECT_FALSE(PathExists(root));
}

TEST(SysPaths, RelativeRootIsRefused)
{
    EXPECT_EQ(-1, EKSysPathSetRoot("relative/root"));
}

// Run alone in a fresh process by the test below: the first use of the table
// happens on many threads at once.
TEST(SysPaths, DISABLED_FirstUseFromManyThreadsAlone)
{
    std::atomic<int> ready(0);
    std::atomic<int> wrong(0);
    std::vector<std::thread> threads;
    const int count = 16;
    for (int t = 0; t < count; ++t) {
        threads.emplace_back([&, t] {
            ++ready;
            // Yielding: sixteen spinners on a busy machine (or under
            // ThreadSanitizer) would otherwise starve the last to start.
            while (ready.load() < count)
                std::this_thread::yield();
            for (int i = 0; i < EK_PATH_COUNT; ++i) {
                EK_SYS_PATH id = static_cast<EK_SYS_PATH>((i + t) % EK_PATH_COUNT);
                if (std::string(EKSysPath(id)) != EKSysPathDefault(id))
                    ++wrong;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(0, wrong.load());
}

TEST(SysPaths, FirstUseFromManyThreadsAtOnceIsSafe)
{
    // Only a process that has not used the table yet shows the first use.
    for (int round = 0; round < 10; ++round) {
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            execl("/proc/self/exe", "syspaths_test",
                  "--gtest_filter=SysPaths.DISABLED_FirstUseFromManyThreadsAlone",
                  "--gtest_also_run_disabled_tests", "--gtest_brief=1", static_cast<char*>(nullptr));
            _exit(127);
        }
        int status = 0;
        ASSERT_EQ(child, waitpid(child, &status, 0));
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "round " << round << " status " << status;
    }
}
