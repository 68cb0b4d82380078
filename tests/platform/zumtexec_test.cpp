#include "platform/zumtexec.h"
#include "support/temproot.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/wait.h>
#include <vector>

namespace {
std::vector<std::vector<std::string>> gSeen;
int RecordingRunner(const std::vector<std::string>& argv)
{
    gSeen.push_back(argv);
    return 0;
}
} // namespace

TEST(ZUMTExec, RunsWithoutAShellAndReportsTheExitStatus)
{
    TempRoot root;
    std::string marker = root.Sub("a;touch injected");
    // The argument reaches the program as one word: no shell splits it.
    EXPECT_EQ(0, ZUMTExec("/usr/bin/touch", marker.c_str()));
    EXPECT_TRUE(PathExists(marker));
    EXPECT_FALSE(PathExists("injected"));
    EXPECT_EQ(1, ZUMTExec("/bin/false"));
    EXPECT_EQ(-1, ZUMTExec("/nonexistent/program", "x"));
    EXPECT_EQ(-1, ZUMTExec(nullptr));
}

TEST(ZUMTExec, ArgumentsStopAtTheFirstNull)
{
    gSeen.clear();
    ZUMTExecInstallRunner(RecordingRunner);
    EXPECT_EQ(0, ZUMTExec("/bin/rm", "-rf", "/x", nullptr, "ignored"));
    ZUMTExecInstallRunner(nullptr);
    ASSERT_EQ(1u, gSeen.size());
    EXPECT_EQ((std::vector<std::string>{"/bin/rm", "-rf", "/x"}), gSeen[0]);
}

TEST(ZUMTExec, SpawnDoesNotWait)
{
    int pid = ZUMTSpawn({"/bin/sleep", "0.2"}, true);
    ASSERT_GT(pid, 0);
    int status = 0;
    EXPECT_EQ(pid, waitpid(pid, &status, 0));
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(0, WEXITSTATUS(status));
}
