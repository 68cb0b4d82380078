#include "platform/zumtexec.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

pid_t ForkExec(const std::vector<std::string>& argv, bool quiet)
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
    execv(args[0], args.data());
    _exit(127);
}

int RealRun(const std::vector<std::string>& argv)
{
    pid_t pid = ForkExec(argv, false);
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
