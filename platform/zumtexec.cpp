#include "platform/zumtexec.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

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

    pid_t pid = fork();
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

} // namespace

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
