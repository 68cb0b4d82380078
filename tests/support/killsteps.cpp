/*
 * Forks a child that runs the writer under ptrace and kills it as its n-th file-changing system
 * call returns. The parent lets the child run from one system call stop to the next and counts the
 * calls on its list. The outer loop repeats this with n one higher each time, until a run has
 * fewer than n changes and ends by itself.
 */
#include "support/killsteps.h"

#include "support/ownsignal.h"

#include <csignal>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Goes by call number alone: a failed call or a write to a pipe counts as a change too.
bool ChangesAFile(long long number)
{
    static const long long kChanges[] = {
        SYS_write, SYS_pwrite64, SYS_writev, SYS_ftruncate, SYS_fchmod, SYS_renameat2,
        SYS_renameat, SYS_unlinkat,
#ifdef SYS_rename
        SYS_rename, SYS_unlink, SYS_truncate, SYS_chmod,
#endif
#ifdef SYS_ftruncate64
        SYS_ftruncate64, SYS_truncate64,
#endif
    };
    for (long long change : kChanges) {
        if (number == change)
            return true;
    }
    return false;
}

// The outcome of one traced run: 1 killed after the n-th change, 0 ended by
// itself, -1 failed.
int RunKilledAfter(int n, const std::function<void()>& write)
{
    pid_t pid = fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0)
            _exit(120);
        // Stops the child until the parent has set its trace options, so that no call of write
        // goes uncounted.
        raise(SIGSTOP);
        write();
        _exit(0);
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFSTOPPED(status)) {
        SignalOwnProcess(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return -1;
    }
    // TRACESYSGOOD marks system call stops with bit 0x80, and EXITKILL takes the child down if the
    // test program dies.
    ptrace(PTRACE_SETOPTIONS, pid, nullptr,
           reinterpret_cast<void*>(PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL));
    int changes = 0;
    long long entered = -1;
    int forward = 0;
    for (;;) {
        if (ptrace(PTRACE_SYSCALL, pid, nullptr, reinterpret_cast<void*>(static_cast<long>(forward))) != 0)
            break;
        forward = 0;
        if (waitpid(pid, &status, 0) != pid)
            break;
        if (WIFEXITED(status) || WIFSIGNALED(status))
            return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : -1;
        if (!WIFSTOPPED(status))
            continue;
        // Not a system call stop but a signal for the child; it is handed on at the next resume.
        if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
            forward = WSTOPSIG(status);
            continue;
        }
        __ptrace_syscall_info info = {};
        if (ptrace(PTRACE_GET_SYSCALL_INFO, pid, reinterpret_cast<void*>(sizeof(info)), &info) <= 0)
            break;
        if (info.op == PTRACE_SYSCALL_INFO_ENTRY) {
            // The exit stop does not carry the call number, so it is kept from the entry stop.
            entered = static_cast<long long>(info.entry.nr);
        } else if (info.op == PTRACE_SYSCALL_INFO_EXIT && ChangesAFile(entered) &&
                   ++changes == n) {
            // At the exit stop the change is already made, and the child has run nothing after it.
            SignalOwnProcess(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return 1;
        }
    }
    SignalOwnProcess(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
}

} // namespace

int KillAfterEachFileChange(const std::function<void()>& prepare,
                            const std::function<void()>& write,
                            const std::function<void(int n)>& afterKill)
{
    // Bounded: a writer makes a few dozen changes at most.
    for (int n = 1; n < 1000; ++n) {
        prepare();
        int outcome = RunKilledAfter(n, write);
        if (outcome < 0)
            return -1;
        // A writer with 3 changes is killed for n = 1 to 3 and ends by itself at n = 4, which
        // returns 3.
        if (outcome == 0)
            return n - 1;
        afterKill(n);
    }
    return -1;
}
