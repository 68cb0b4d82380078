/*
 * Runs parts of a test in forked children and sees to it that they end: ChildProcess bounds its
 * child with an alarm, waits against a monotonic deadline, and kills and reaps what is left when
 * it is destroyed. StayingChild and the PID namespace runner are built on it. BytePipe and
 * SharedBlock carry bytes and memory between the processes and must be created before the fork, so
 * that the child inherits them.
 */
#include "support/childprocess.h"

#include "support/ownsignal.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <poll.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace {

long long NowMs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000LL + ts.tv_nsec / 1000000;
}

void SleepMs(int ms)
{
    timespec ts = {ms / 1000, (ms % 1000) * 1000000L};
    // nanosleep writes the time left back into ts, so an interrupted sleep goes on with the
    // remainder instead of starting over.
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

#if defined(__SANITIZE_THREAD__)
// Whether every thread of this process but the caller is off the CPU (in a
// call, stopped or ended): none is inside the allocator.
bool OtherThreadsAsleep()
{
    DIR* dir = opendir("/proc/self/task");
    if (!dir)
        return true;
    long self = syscall(SYS_gettid);
    bool asleep = true;
    while (dirent* entry = readdir(dir)) {
        char* end = nullptr;
        long tid = strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end != '\0' || tid == self)
            continue;
        char path[64];
        snprintf(path, sizeof(path), "/proc/self/task/%ld/stat", tid);
        FILE* file = fopen(path, "r");
        // A thread can end between readdir and fopen; it then counts as not running.
        if (!file)
            continue;
        char text[512] = {};
        size_t got = fread(text, 1, sizeof(text) - 1, file);
        fclose(file);
        text[got] = '\0';
        // The thread name stands in parentheses and may itself contain ')', so the last one is
        // searched for. The state letter follows it: "7 (a) b) R" is running.
        const char* close = strrchr(text, ')');
        if (close && close[1] == ' ' && close[2] == 'R') {
            asleep = false;
            break;
        }
    }
    closedir(dir);
    return asleep;
}
#endif

// ThreadSanitizer does not lock its allocator around fork: a child forked
// while another thread allocates (or ends, handing back its cache) can hang
// on that lock. The fork waits, a second at most, until the others sleep.
void BeforeFork()
{
#if defined(__SANITIZE_THREAD__)
    WaitUntil(OtherThreadsAsleep, 1000);
#endif
}

} // namespace

ChildProcess::ChildProcess(std::function<int()> body, unsigned limitSeconds)
{
    BeforeFork();
    pid_ = fork();
    if (pid_ == 0) {
        // The child inherits the parent's signal handling; with the default action restored, the
        // alarm ends it even if SIGALRM was ignored or handled. A limit of 0 sets no alarm.
        signal(SIGALRM, SIG_DFL);
        alarm(limitSeconds);
        int result = body();
        // _exit skips the exit handlers and stream flushing that belong to the parent's copied
        // state.
        _exit(result);
    }
}

ChildProcess::~ChildProcess()
{
    if (pid_ > 0 && !reaped_)
        Kill();
}

bool ChildProcess::Wait(int timeoutMs, int* status)
{
    // After reaping, the kernel may give the number to another process, so a reaped child is
    // neither waited for nor signalled again. A failed fork leaves pid_ negative and ends here
    // too.
    if (pid_ <= 0 || reaped_)
        return false;
    long long deadline = NowMs() + timeoutMs;
    for (;;) {
        int raw = 0;
        pid_t done = waitpid(pid_, &raw, WNOHANG);
        if (done == pid_) {
            reaped_ = true;
            // An exit code is passed on as it is; a signal becomes 128 plus its number, so SIGKILL
            // (9) gives 137 and the alarm (14) gives 142.
            if (status)
                *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
            return true;
        }
        if (done < 0 && errno != EINTR)
            return false;
        if (NowMs() >= deadline)
            return false;
        SleepMs(1);
    }
}

void ChildProcess::Kill()
{
    if (pid_ <= 0 || reaped_)
        return;
    SignalOwnProcess(pid_, SIGKILL);
    while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
    reaped_ = true;
}

StayingChild::StayingChild(const std::function<bool()>& setup)
    : child_([&] {
          // The byte is sent only after setup succeeded; the child then stays in pause() until it
          // is killed. If setup fails, ready_ turns false only after the 5 seconds, because the
          // parent's own open write end keeps the pipe from reporting its end.
          if (!setup())
              return 1;
          fromChild_.Send('r');
          for (;;)
              pause();
          return 0;
      })
{
    char byte = 0;
    ready_ = fromChild_.Receive(&byte, 5000);
}

int RunInNewPidNamespace(const std::function<int()>& body, unsigned limitSeconds)
{
    ChildProcess outer(
        [&] {
            // unshare puts only children forked later into the new namespace, not the caller.
            // Hence the second fork, whose child runs the body as PID 1 there.
            if (unshare(CLONE_NEWPID) != 0)
                return 126;
            pid_t inner = fork();
            if (inner == 0) {
                // Dies with the outer child, whose alarm bounds it.
                prctl(PR_SET_PDEATHSIG, SIGKILL);
                _exit(body());
            }
            if (inner < 0)
                return 126;
            int raw = 0;
            while (waitpid(inner, &raw, 0) < 0 && errno == EINTR) {
            }
            return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
        },
        limitSeconds);
    int status = -1;
    // The extra 5 seconds let the alarm fire first, so a body that overruns normally shows as 142
    // and not as -1.
    if (!outer.Wait(static_cast<int>(limitSeconds) * 1000 + 5000, &status))
        return -1;
    return status;
}

BytePipe::BytePipe()
{
    if (pipe(fds_) != 0) {
        fds_[0] = fds_[1] = -1;
    }
}

BytePipe::~BytePipe()
{
    for (int fd : fds_) {
        if (fd >= 0)
            close(fd);
    }
}

bool BytePipe::Send(char byte)
{
    for (;;) {
        ssize_t n = write(fds_[1], &byte, 1);
        if (n == 1)
            return true;
        if (n < 0 && errno == EINTR)
            continue;
        return false;
    }
}

bool BytePipe::Receive(char* byte, int timeoutMs)
{
    long long deadline = NowMs() + timeoutMs;
    for (;;) {
        int left = static_cast<int>(deadline - NowMs());
        // A negative timeout would make poll wait forever. The time left is worked out anew each
        // round, so interruptions don't extend the deadline.
        if (left < 0)
            left = 0;
        pollfd p = {fds_[0], POLLIN, 0};
        int ready = poll(&p, 1, left);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return false;
        ssize_t n = read(fds_[0], byte, 1);
        if (n == 1)
            return true;
        if (n < 0 && errno == EINTR)
            continue;
        return false;
    }
}

void TerminateAndReap(pid_t pid)
{
    if (!SignalOwnProcess(pid, SIGTERM))
        return;
    bool ended = false;
    // Gives the process 250 rounds of 20 ms, about 5 seconds, to act on SIGTERM before SIGKILL.
    // waitpid works only for a child of the caller.
    for (int i = 0; i < 250 && !ended; ++i) {
        ended = waitpid(pid, nullptr, WNOHANG) == pid;
        if (!ended)
            SleepMs(20);
    }
    if (!ended) {
        SignalOwnProcess(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
}

bool WaitUntil(const std::function<bool()>& condition, int timeoutMs)
{
    long long deadline = NowMs() + timeoutMs;
    for (;;) {
        // Tested before the clock, so even a timeout of 0 checks the condition once.
        if (condition())
            return true;
        if (NowMs() >= deadline)
            return false;
        SleepMs(1);
    }
}

SharedBlock::SharedBlock(size_t size) : size_(size)
{
    // MAP_SHARED keeps the pages common after a fork, so parent and child see each other's writes;
    // ordinary memory would be copied. data_ is null if the mapping fails.
    void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    data_ = p == MAP_FAILED ? nullptr : p;
}

SharedBlock::~SharedBlock()
{
    if (data_)
        munmap(data_, size_);
}
