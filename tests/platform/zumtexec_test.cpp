#include "platform/zumtexec.h"
#include "support/childprocess.h"
#include "support/startedprogram.h"
#include "support/temproot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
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

namespace {

// The system call a thread of this process waits in (-1 when running).
long WaitingSyscall(pid_t tid)
{
    std::string text = ReadSmall("/proc/self/task/" + std::to_string(tid) + "/syscall");
    return text.empty() || text.compare(0, 7, "running") == 0 ? -1 : atol(text.c_str());
}

} // namespace

// A library call that makes a descriptor without close-on-exec, while another
// thread starts a program: the start waits for the call, finds the descriptor
// marked, and the program holds nothing of it. A descriptor that was
// inheritable before (one handed to a program on purpose) stays so.
TEST(ZUMTForeignDescriptorHold, AProgramStartedMeanwhileWaitsAndHoldsNothingOfTheCall)
{
    std::vector<int> before = ZUMTInheritableDescriptors();
    int onPurpose = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(onPurpose, 0);
    std::vector<int> handed = before;
    handed.push_back(onPurpose);
    int foreign = -1;
    std::unique_ptr<SleepingProgram> program;
    std::atomic<pid_t> starter{0};
    std::unique_ptr<ZUMTForeignDescriptorHold> hold(new ZUMTForeignDescriptorHold);
    std::thread start([&] {
        starter = static_cast<pid_t>(syscall(SYS_gettid));
        program.reset(new SleepingProgram(8, handed));
    });
    // The start is held at the gate before the descriptor exists.
    bool waiting =
        WaitUntil([&] { return starter != 0 && WaitingSyscall(starter) == SYS_futex; }, 5000);
    foreign = socket(AF_INET, SOCK_DGRAM, 0);
    EXPECT_TRUE(waiting);
    hold.reset();
    start.join();
    ASSERT_GE(foreign, 0);
    ASSERT_TRUE(program);
    EXPECT_NE(0, fcntl(foreign, F_GETFD) & FD_CLOEXEC);
    EXPECT_EQ(0, fcntl(onPurpose, F_GETFD) & FD_CLOEXEC);
    EXPECT_EQ(std::vector<std::string>(), program->StrayDescriptors());
    program.reset();
    close(foreign);
    close(onPurpose);
}

// Detached starts while another thread starts programs as fast as it can:
// none of those programs holds a report pipe of a detached start (whose
// reader would wait for that program to end), and every detached start
// returns at once.
TEST(ZUMTSpawnDetached, DoesNotWaitForAProgramAnotherThreadStarted)
{
    std::vector<int> before = ZUMTInheritableDescriptors();
    // The detached programs come back to this process when their starter
    // ends, and are reaped here by their pids.
    ASSERT_EQ(0, prctl(PR_SET_CHILD_SUBREAPER, 1));
    std::atomic<bool> done{false};
    std::atomic<bool> found{false};
    std::mutex lock;
    std::vector<std::string> stray;
    std::atomic<int> programs{0};
    // Several starters, so that some fork falls between a pipe's making and
    // its marking, were there such a moment.
    std::vector<std::thread> others;
    for (int i = 0; i < 4; ++i) {
        others.emplace_back([&] {
            while (!done && !found) {
                SleepingProgram program(8, before);
                std::vector<std::string> held = program.StrayDescriptors();
                ++programs;
                if (held.empty())
                    continue;
                std::lock_guard<std::mutex> guard(lock);
                stray.insert(stray.end(), held.begin(), held.end());
                found = true;
            }
        });
    }
    long long slowestMs = 0;
    int starts = 0;
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(2500);
    for (; starts < 1000 && !found && std::chrono::steady_clock::now() < end; ++starts) {
        auto begin = std::chrono::steady_clock::now();
        int pid = ZUMTSpawnDetached({"/bin/true"}, nullptr, -1);
        long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now() - begin)
                           .count();
        EXPECT_GT(pid, 0);
        if (pid > 0)
            waitpid(pid, nullptr, 0);
        slowestMs = std::max(slowestMs, ms);
    }
    done = true;
    for (std::thread& other : others)
        other.join();
    prctl(PR_SET_CHILD_SUBREAPER, 0);
    EXPECT_EQ(std::vector<std::string>(), stray) << "after " << starts << " starts";
    EXPECT_LT(slowestMs, 3000);
    EXPECT_GT(programs, 0);
}

namespace {

// The descriptor numbers a program listed ("ls /proc/self/fd" output).
std::vector<int> Listed(const std::string& text)
{
    std::vector<int> fds;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        if (end > at)
            fds.push_back(atoi(text.substr(at, end - at).c_str()));
        at = end + 1;
    }
    return fds;
}

bool Holds(const std::vector<int>& fds, int fd)
{
    return std::find(fds.begin(), fds.end(), fd) != fds.end();
}

} // namespace

// A descriptor a foreign library made without close-on-exec, with no hold
// around its call: no road that starts a program gives it to the program.
// A shared descriptor and a detached start's passFd are given.
TEST(ZUMTExec, EveryRoadGivesTheProgramOnlyWhatItWasGiven)
{
    TempRoot root;
    int foreign = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(foreign, 0);
    // High numbers, clear of what the shell and ls open themselves.
    int stray = fcntl(foreign, F_DUPFD, 200);
    int shared = fcntl(foreign, F_DUPFD_CLOEXEC, 210);
    int passed = fcntl(foreign, F_DUPFD_CLOEXEC, 220);
    close(foreign);
    ASSERT_GE(stray, 200);
    ASSERT_GE(shared, 210);
    ASSERT_GE(passed, 220);
    ZUMTExecShareDescriptor(shared, true);
    std::string out = root.Sub("fds");
    std::vector<std::string> argv{"/bin/sh", "-c", "ls /proc/self/fd > \"$1\"", "sh", out};
    struct Road {
        const char* name;
        std::function<bool()> run;
        bool passes;
    };
    const Road roads[] = {
        {"ZUMTExecv", [&] { return ZUMTExecv(argv) == 0; }, false},
        {"ZUMTExecvIO", [&] { return ZUMTExecvIO(argv, -1, -1) == 0; }, false},
        {"ZUMTExecvWithin", [&] { return ZUMTExecvWithin(argv, 60000000) == 0; }, false},
        {"ZUMTSpawn",
         [&] {
             int pid = ZUMTSpawn(argv, true);
             return pid > 0 && waitpid(pid, nullptr, 0) == pid;
         },
         false},
        {"ZUMTSpawnDetached",
         [&] {
             if (ZUMTSpawnDetached(argv, nullptr, -1, passed) <= 0)
                 return false;
             // ls writes its list in one go at its end.
             return WaitUntil([&] { return !ReadFile(out).empty(); }, 10000);
         },
         true},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        unlink(out.c_str());
        ASSERT_TRUE(road.run());
        std::vector<int> fds = Listed(ReadFile(out));
        EXPECT_TRUE(Holds(fds, 2)) << ReadFile(out);
        EXPECT_FALSE(Holds(fds, stray)) << ReadFile(out);
        EXPECT_TRUE(Holds(fds, shared)) << ReadFile(out);
        EXPECT_EQ(road.passes, Holds(fds, passed)) << ReadFile(out);
    }
    // Taken back, no longer given; the host's own flags are left as they were.
    ZUMTExecShareDescriptor(shared, false);
    ASSERT_EQ(0, ZUMTExecv(argv));
    EXPECT_FALSE(Holds(Listed(ReadFile(out)), shared));
    EXPECT_EQ(0, fcntl(stray, F_GETFD) & FD_CLOEXEC);
    EXPECT_NE(0, fcntl(shared, F_GETFD) & FD_CLOEXEC);
    close(stray);
    close(shared);
    close(passed);
}
