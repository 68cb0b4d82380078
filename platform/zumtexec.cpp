#include "platform/zumtexec.h"

#include "platform/ekclock.h"
#include "platform/ekprocesslocal.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <mutex>
#include <pthread.h>
#include <shared_mutex>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#ifndef CLOSE_RANGE_CLOEXEC
#define CLOSE_RANGE_CLOEXEC (1U << 2)
#endif

namespace {

// A process's own: a host that forks while another thread holds the gate
// (a connect under a foreign-descriptor hold) leaves the child a copy locked
// by a thread it does not have.
std::shared_mutex& StartGate()
{
    static EKProcessLocal<std::shared_mutex> gate;
    return gate.Get();
}

// Changed only with the gate held alone, so a child of ZUMTFork finds it
// whole. Made at load: a child must not be the first to touch it.
std::vector<int> gSharedDescriptors;

// The layout getdents64 fills.
struct DirEntry64 {
    uint64_t ino;
    int64_t off;
    unsigned short length;
    unsigned char type;
    char name[1];
};

// Async-signal-safe: every descriptor above 2 close-on-exec, by close_range
// where the kernel has it (5.11), else by the list of /proc/self/fd read
// with raw system calls, else by every number below the limit.
void MarkAllCloseOnExec()
{
#ifdef SYS_close_range
    if (syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC) == 0)
        return;
#endif
    int dir = open("/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        alignas(8) char buffer[4096];
        long got;
        while ((got = syscall(SYS_getdents64, dir, buffer, sizeof buffer)) > 0) {
            for (long at = 0; at < got;) {
                const DirEntry64* entry = reinterpret_cast<const DirEntry64*>(buffer + at);
                at += entry->length;
                int fd = 0;
                const char* digit = entry->name;
                for (; *digit >= '0' && *digit <= '9' && fd < 100000000; ++digit)
                    fd = fd * 10 + (*digit - '0');
                if (*digit == '\0' && digit != entry->name && fd > 2 && fd != dir)
                    fcntl(fd, F_SETFD, FD_CLOEXEC);
            }
        }
        close(dir);
        if (got == 0)
            return;
    }
    rlimit limit;
    int last = getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < (1u << 20)
                   ? static_cast<int>(limit.rlim_cur)
                   : (1 << 20);
    for (int fd = 3; fd < last; ++fd)
        fcntl(fd, F_SETFD, FD_CLOEXEC);
}

// Points descriptor target at fd, or at /dev/null for -1.
void Redirect(int fd, int target)
{
    if (fd < 0) {
        int null = open("/dev/null", O_RDWR);
        if (null >= 0 && null != target) {
            dup2(null, target);
            close(null);
        }
        return;
    }
    if (fd != target)
        dup2(fd, target);
    else
        fcntl(fd, F_SETFD, 0);
}

// io, when given, holds the descriptors for standard input and output (-1
// for /dev/null); standard error then goes to /dev/null.
pid_t ForkExec(const std::vector<std::string>& argv, bool quiet, const int* io = nullptr)
{
    if (argv.empty() || argv[0].empty())
        return -1;
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);

    pid_t pid = ZUMTFork();
    if (pid != 0)
        return pid;
    if (quiet)
        ZUMTQuietStdio();
    if (io) {
        // Both moved clear of 0 to 2 first, so one dup2 cannot close the other.
        int in = io[0] >= 0 ? fcntl(io[0], F_DUPFD, 3) : -1;
        int out = io[1] >= 0 ? fcntl(io[1], F_DUPFD, 3) : -1;
        Redirect(in, 0);
        Redirect(out, 1);
        Redirect(-1, 2);
        if (in > 2)
            close(in);
        if (out > 2)
            close(out);
    }
    ZUMTChildInheritOnly();
    execv(args[0], args.data());
    _exit(127);
}

int WaitFor(pid_t pid)
{
    if (pid < 0)
        return -1;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    if (!WIFEXITED(status))
        return -1;
    // 127 is what the child gives when execv itself failed.
    if (WEXITSTATUS(status) == 127)
        return -1;
    return WEXITSTATUS(status);
}

// The exit status as WaitFor gives it.
int ExitStatus(int status)
{
    if (!WIFEXITED(status) || WEXITSTATUS(status) == 127)
        return -1;
    return WEXITSTATUS(status);
}

void* Reap(void* arg)
{
    pid_t pid = static_cast<pid_t>(reinterpret_cast<intptr_t>(arg));
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    return nullptr;
}

// Leaves a child that outlived its wait to a thread that reaps it.
void ReapLater(pid_t pid)
{
    pthread_t thread;
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0)
        return;
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_create(&thread, &attr, Reap, reinterpret_cast<void*>(static_cast<intptr_t>(pid)));
    pthread_attr_destroy(&attr);
}

// Waits for pid until the seam's monotonic clock passes the deadline. The
// process's descriptor (or, without one, a short poll) wakes the wait; the
// deadline is read from the seam after every wake.
int WaitWithin(pid_t pid, long long timeoutMicros)
{
    if (pid < 0)
        return -1;
    long long deadline = EKMonotonicMicros() + timeoutMicros;
    int fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    int result = -2;
    for (;;) {
        int status = 0;
        pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            result = ExitStatus(status);
            break;
        }
        if (done < 0 && errno != EINTR) {
            result = -1;
            break;
        }
        long long left = deadline - EKMonotonicMicros();
        if (left <= 0)
            break;
        int sliceMs = left < 100000 ? static_cast<int>((left + 999) / 1000) : 100;
        if (fd >= 0) {
            pollfd entry = {fd, POLLIN, 0};
            poll(&entry, 1, sliceMs);
        } else {
            poll(nullptr, 0, sliceMs < 10 ? sliceMs : 10);
        }
    }
    if (fd >= 0)
        close(fd);
    if (result == -2)
        ReapLater(pid);
    return result;
}

int RealRun(const std::vector<std::string>& argv)
{
    return WaitFor(ForkExec(argv, false));
}

int RealRunIO(const std::vector<std::string>& argv, int stdinFd, int stdoutFd)
{
    int io[2] = {stdinFd, stdoutFd};
    return WaitFor(ForkExec(argv, false, io));
}

ZUMTExecRunner gRunner = nullptr;

// A close-on-exec pipe clear of descriptors 0 to 2.
bool ReportPipe(int fds[2])
{
    int raw[2];
    if (pipe2(raw, O_CLOEXEC) != 0)
        return false;
    bool ok = true;
    for (int i = 0; i < 2; ++i) {
        fds[i] = fcntl(raw[i], F_DUPFD_CLOEXEC, 3);
        close(raw[i]);
        ok = ok && fds[i] >= 0;
    }
    if (!ok) {
        for (int i = 0; i < 2; ++i) {
            if (fds[i] >= 0)
                close(fds[i]);
        }
    }
    return ok;
}

// Reads until the end of the stream; the bytes read (at most size).
size_t ReadAll(int fd, void* buffer, size_t size)
{
    size_t done = 0;
    while (done < size) {
        ssize_t got = read(fd, static_cast<char*>(buffer) + done, size - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        done += static_cast<size_t>(got);
    }
    return done;
}

} // namespace

pid_t ZUMTFork()
{
    StartGate().lock_shared();
    pid_t pid = fork();
    // The child's copy of the gate is left alone: it only execs or exits.
    if (pid != 0)
        StartGate().unlock_shared();
    return pid;
}

void ZUMTChildInheritOnly(int given)
{
    MarkAllCloseOnExec();
    if (given > 2)
        fcntl(given, F_SETFD, 0);
    for (int fd : gSharedDescriptors)
        fcntl(fd, F_SETFD, 0);
}

void ZUMTExecShareDescriptor(int fd, bool shared)
{
    std::lock_guard<std::shared_mutex> hold(StartGate());
    std::vector<int>& list = gSharedDescriptors;
    list.erase(std::remove(list.begin(), list.end(), fd), list.end());
    if (shared && fd > 2)
        list.push_back(fd);
}

ZUMTForeignDescriptorHold::ZUMTForeignDescriptorHold()
{
    StartGate().lock();
    inheritable_ = ZUMTInheritableDescriptors();
}

ZUMTForeignDescriptorHold::~ZUMTForeignDescriptorHold()
{
    for (int fd : ZUMTInheritableDescriptors()) {
        if (!std::binary_search(inheritable_.begin(), inheritable_.end(), fd))
            fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    StartGate().unlock();
}

std::vector<int> ZUMTInheritableDescriptors()
{
    std::vector<int> found;
    DIR* dir = opendir("/proc/self/fd");
    if (!dir)
        return found;
    int own = dirfd(dir);
    while (dirent* entry = readdir(dir)) {
        char* end = nullptr;
        long fd = strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end != '\0' || fd <= 2 || fd == own)
            continue;
        int flags = fcntl(static_cast<int>(fd), F_GETFD);
        if (flags >= 0 && !(flags & FD_CLOEXEC))
            found.push_back(static_cast<int>(fd));
    }
    closedir(dir);
    std::sort(found.begin(), found.end());
    return found;
}

void ZUMTQuietStdio()
{
    int fd = open("/dev/null", O_RDWR);
    if (fd < 0)
        return;
    dup2(fd, 0);
    dup2(fd, 1);
    dup2(fd, 2);
    if (fd > 2)
        close(fd);
}

int ZUMTExecv(const std::vector<std::string>& argv)
{
    if (gRunner)
        return gRunner(argv);
    return RealRun(argv);
}

int ZUMTExecvWithin(const std::vector<std::string>& argv, long long timeoutMicros, int* pid)
{
    if (gRunner)
        return gRunner(argv);
    pid_t child = ForkExec(argv, false);
    if (pid)
        *pid = child;
    return WaitWithin(child, timeoutMicros);
}

int ZUMTExec(const char* program, const char* arg1, const char* arg2, const char* arg3,
             const char* arg4)
{
    if (!program)
        return -1;
    std::vector<std::string> argv{program};
    for (const char* arg : {arg1, arg2, arg3, arg4}) {
        if (!arg)
            break;
        argv.push_back(arg);
    }
    return ZUMTExecv(argv);
}

int ZUMTExecvIO(const std::vector<std::string>& argv, int stdinFd, int stdoutFd)
{
    if (gRunner)
        return gRunner(argv);
    return RealRunIO(argv, stdinFd, stdoutFd);
}

int ZUMTSpawn(const std::vector<std::string>& argv, bool quiet)
{
    if (gRunner)
        return gRunner(argv) < 0 ? -1 : 0;
    return ForkExec(argv, quiet);
}

void ZUMTExecInstallRunner(ZUMTExecRunner runner)
{
    gRunner = runner;
}

bool ZUMTExecRunnerInstalled()
{
    return gRunner != nullptr;
}

int ZUMTSpawnDetached(const std::vector<std::string>& argv, const char* folder, int outputFd,
                      int passFd)
{
    if (argv.empty() || argv[0].empty())
        return -1;
    // Everything the children use is made before the fork: they only make
    // async-signal-safe calls.
    std::vector<char*> args;
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    int pidPipe[2];
    int errorPipe[2];
    if (!ReportPipe(pidPipe))
        return -1;
    if (!ReportPipe(errorPipe)) {
        close(pidPipe[0]);
        close(pidPipe[1]);
        return -1;
    }

    pid_t middle = ZUMTFork();
    if (middle == 0) {
        close(pidPipe[0]);
        close(errorPipe[0]);
        pid_t program = fork();
        if (program == 0) {
            int error = 0;
            if (folder && chdir(folder) != 0) {
                error = errno;
            } else {
                int null = open("/dev/null", O_RDWR);
                dup2(null, 0);
                dup2(outputFd >= 0 ? outputFd : null, 1);
                dup2(outputFd >= 0 ? outputFd : null, 2);
                if (null > 2)
                    close(null);
                setsid();
                ZUMTChildInheritOnly(passFd);
                execv(args[0], args.data());
                error = errno;
            }
            ssize_t ignored = write(errorPipe[1], &error, sizeof(error));
            (void)ignored;
            _exit(127);
        }
        int reported = program;
        ssize_t ignored = write(pidPipe[1], &reported, sizeof(reported));
        (void)ignored;
        _exit(program < 0 ? 1 : 0);
    }
    close(pidPipe[1]);
    close(errorPipe[1]);
    int pid = -1;
    int error = 0;
    bool havePid = middle > 0 && ReadAll(pidPipe[0], &pid, sizeof(pid)) == sizeof(pid);
    // The end of this stream comes with the exec (close-on-exec) or the exit.
    bool failed = middle > 0 && ReadAll(errorPipe[0], &error, sizeof(error)) == sizeof(error);
    close(pidPipe[0]);
    close(errorPipe[0]);
    if (middle > 0) {
        while (waitpid(middle, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    if (!havePid || failed || pid <= 0)
        return -1;
    return pid;
}
