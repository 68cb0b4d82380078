/*
 * Checks that a signal goes out only while the process number belongs to the named program.
 * EKProcessRunsProgram gives the bare answer, and EKSignalProgram either sends or returns
 * EK_SIGNAL_NOT_OURS. The first test uses a child running this test binary, the second a shell
 * script.
 */
#include "foundation/eksignalprogram.h"

#include "support/childprocess.h"
#include "support/temproot.h"

#include <gtest/gtest.h>

#include <climits>
#include <csignal>
#include <cstdlib>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

std::string ThisProgram()
{
    char path[PATH_MAX];
    // readlink adds no terminator, so the string is built from the returned length; a failure
    // gives an empty string.
    ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
    return n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string();
}

const char kScript[] = "#!/bin/sh\nwhile :; do sleep 1 & wait $!; done\n";

} // namespace

TEST(EKSignalProgram, ABystanderUnderTheNumberIsNeverSignalled)
{
    TempRoot root;
    std::string other = root.Sub("daemon");
    ASSERT_TRUE(WriteFile(other, "\x7f" "ELF not this one"));
    ASSERT_EQ(0, chmod(other.c_str(), 0755));
    ChildProcess bystander([] {
        pause();
        return 0;
    });
    ASSERT_TRUE(bystander.Started());
    EXPECT_FALSE(EKProcessRunsProgram(bystander.Pid(), other));
    // SIGKILL, so that a signal sent by mistake would end the child and show in the short Wait
    // below.
    EXPECT_EQ(EK_SIGNAL_NOT_OURS, EKSignalProgram(bystander.Pid(), other, SIGKILL));
    EXPECT_EQ(EK_SIGNAL_NOT_OURS, EKSignalProgram(bystander.Pid(), root.Sub("missing"), SIGKILL));
    EXPECT_EQ(EK_SIGNAL_NOT_OURS, EKSignalProgram(bystander.Pid(), "", SIGKILL));
    int status = 0;
    EXPECT_FALSE(bystander.Wait(50, &status));

    // The program itself, also named through a link, is signalled.
    std::string link = root.Sub("linked");
    ASSERT_EQ(0, symlink(ThisProgram().c_str(), link.c_str()));
    EXPECT_TRUE(EKProcessRunsProgram(bystander.Pid(), link));
    // Signal 0 delivers nothing, which leaves the child alive for the SIGTERM that follows.
    EXPECT_EQ(EK_SIGNAL_SENT, EKSignalProgram(bystander.Pid(), link, 0));
    EXPECT_EQ(EK_SIGNAL_SENT, EKSignalProgram(bystander.Pid(), ThisProgram(), SIGTERM));
    ASSERT_TRUE(bystander.Wait(5000, &status));
    EXPECT_EQ(128 + SIGTERM, status);
    // Ended and reaped: nothing under the number any more.
    EXPECT_EQ(EK_SIGNAL_NOT_OURS, EKSignalProgram(bystander.Pid(), ThisProgram(), SIGTERM));
    // To kill, 0 means the caller's process group and -1 every process it may signal, so neither
    // may get through.
    EXPECT_EQ(EK_SIGNAL_NOT_OURS, EKSignalProgram(0, ThisProgram(), SIGTERM));
    EXPECT_EQ(EK_SIGNAL_NOT_OURS, EKSignalProgram(-1, ThisProgram(), SIGTERM));
}

TEST(EKSignalProgram, AScriptIsKnownByItsPathNotByItsInterpreter)
{
    TempRoot root;
    std::string script = root.Sub("ekeventexportd");
    std::string sibling = root.Sub("otherd");
    for (const std::string& path : {script, sibling}) {
        ASSERT_TRUE(WriteFile(path, kScript));
        ASSERT_EQ(0, chmod(path.c_str(), 0755));
    }
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        execl(script.c_str(), script.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    // Until execl takes effect the child still runs the test binary, hence the polling.
    EXPECT_TRUE(WaitUntil([&] { return EKProcessRunsProgram(pid, script); }, 5000));
    EXPECT_FALSE(EKProcessRunsProgram(pid, sibling));
    EXPECT_EQ(EK_SIGNAL_NOT_OURS, EKSignalProgram(pid, sibling, SIGKILL));
    EXPECT_EQ(EK_SIGNAL_SENT, EKSignalProgram(pid, script, SIGKILL));
    int status = 0;
    ASSERT_EQ(pid, waitpid(pid, &status, 0));
    EXPECT_TRUE(WIFSIGNALED(status));
}
