#include "platform/zumtexec.h"
#include "support/temproot.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <string>
#include <unistd.h>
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

TEST(ZUMTExecvIO, StandardStreamsComeFromTheGivenDescriptors)
{
    TempRoot root;
    std::string in = root.Sub("in");
    std::string out = root.Sub("out");
    ASSERT_TRUE(WriteFile(in, "a b; $(x)\n"));
    int inFd = open(in.c_str(), O_RDONLY);
    int outFd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(inFd, 0);
    ASSERT_GE(outFd, 0);
    EXPECT_EQ(0, ZUMTExecvIO({"/bin/cat"}, inFd, outFd));
    // The descriptors stay the caller's.
    EXPECT_EQ(0, fcntl(inFd, F_GETFD) < 0 ? -1 : 0);
    close(inFd);
    close(outFd);
    EXPECT_EQ("a b; $(x)\n", ReadFile(out));
    // Without descriptors both are /dev/null; the exit status counts.
    EXPECT_EQ(0, ZUMTExecvIO({"/bin/cat"}, -1, -1));
    EXPECT_EQ(1, ZUMTExecvIO({"/bin/sh", "-c", "exit 1"}, -1, -1));
    EXPECT_EQ(-1, ZUMTExecvIO({root.Sub("missing")}, -1, -1));
}
