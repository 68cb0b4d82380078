// The tests' one way to signal a process (tests/support/ownsignal.h): as
// root, kill(-1) or kill(0) from a pid never read would end the machine's
// processes or the test's own group.
#include "support/childprocess.h"
#include "support/ownsignal.h"
#include "support/temproot.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

TEST(OwnSignalTest, NoPidOfZeroOrBelowNorThisProgramNorAStrangerIsSignalled)
{
    struct Row {
        const char* name;
        pid_t pid;
        int error;
    } rows[] = {
        {"every process", -1, EINVAL},
        {"a group", -2, EINVAL},
        {"the own group", 0, EINVAL},
        {"this program", getpid(), EINVAL},
        {"init", 1, EPERM},
        {"the parent", getppid(), EPERM},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        errno = 0;
        EXPECT_FALSE(SignalOwnProcess(row.pid, SIGTERM));
        EXPECT_EQ(row.error, errno);
        EXPECT_FALSE(IsOwnProcess(row.pid));
    }
    for (pid_t leader : {-1, 0, 1, getpgrp()}) {
        errno = 0;
        EXPECT_FALSE(SignalOwnGroup(leader, SIGTERM)) << leader;
        EXPECT_EQ(EINVAL, errno) << leader;
    }
}

TEST(OwnSignalTest, AChildIsOursAnOrphanOutsideTheTestRootIsNot)
{
    TempRoot root;
    ChildProcess child([] {
        pause();
        return 0;
    });
    ASSERT_TRUE(child.Started());
    EXPECT_TRUE(SignalOwnProcess(child.Pid(), 0));

    // A grandchild whose parent ended has left us; it ends when the hold
    // pipe closes, and tells its pid through the other.
    int hold[2];
    int told[2];
    ASSERT_EQ(0, pipe(hold));
    ASSERT_EQ(0, pipe(told));
    pid_t middle = fork();
    ASSERT_GE(middle, 0);
    if (middle == 0) {
        close(hold[1]);
        close(told[0]);
        pid_t orphan = fork();
        if (orphan == 0) {
            alarm(10);
            pid_t self = getpid();
            (void)!write(told[1], &self, sizeof(self));
            char byte;
            (void)!read(hold[0], &byte, 1);
            _exit(0);
        }
        _exit(orphan > 0 ? 0 : 1);
    }
    close(hold[0]);
    close(told[1]);
    int status = -1;
    ASSERT_EQ(middle, waitpid(middle, &status, 0));
    pid_t orphan = 0;
    bool toldPid = read(told[0], &orphan, sizeof(orphan)) == sizeof(orphan);
    close(told[0]);
    EXPECT_TRUE(toldPid && orphan > 0);
    if (toldPid && orphan > 0) {
        errno = 0;
        EXPECT_FALSE(IsOwnProcess(orphan));
        EXPECT_FALSE(SignalOwnProcess(orphan, SIGKILL));
        EXPECT_EQ(EPERM, errno);
    }
    close(hold[1]);

    // A group a child of ours leads.
    ChildProcess leader([] {
        setpgid(0, 0);
        pause();
        return 0;
    });
    ASSERT_TRUE(leader.Started());
    ASSERT_TRUE(WaitUntil([&] { return getpgid(leader.Pid()) == leader.Pid(); }, 5000));
    EXPECT_TRUE(SignalOwnGroup(leader.Pid(), SIGKILL));
    EXPECT_TRUE(leader.Wait(5000, &status));
    EXPECT_EQ(128 + SIGKILL, status);
}
