#include "support/ownsignal.h"

#include "platform/syspaths.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

// The whole text of a /proc file, read through a close-on-exec stream: the
// tests start programs from other threads meanwhile.
std::string ReadProcText(const std::string& path)
{
    std::string text;
    FILE* file = fopen(path.c_str(), "re");
    if (!file)
        return text;
    char chunk[4096];
    size_t got;
    while ((got = fread(chunk, 1, sizeof(chunk), file)) > 0)
        text.append(chunk, got);
    fclose(file);
    return text;
}

// The parent pid from /proc/<pid>/stat (a zombie still has one); -1 when
// the process is gone.
pid_t ParentOf(pid_t pid)
{
    std::string stat = ReadProcText("/proc/" + std::to_string(pid) + "/stat");
    // The name in parentheses may hold spaces and parentheses of its own.
    size_t close = stat.rfind(')');
    if (close == std::string::npos)
        return -1;
    std::istringstream rest(stat.substr(close + 1));
    std::string state;
    long parent = -1;
    if (!(rest >> state >> parent))
        return -1;
    return static_cast<pid_t>(parent);
}

bool IsDescendant(pid_t pid)
{
    const pid_t self = getpid();
    // Bounded: a chain read while processes come and go cannot loop.
    for (int depth = 0; depth < 64 && pid > 1; ++depth) {
        pid = ParentOf(pid);
        if (pid == self)
            return true;
    }
    return false;
}

bool RunsFromTestRoot(pid_t pid)
{
    const std::string& root = EKSysPathRoot();
    if (root.empty())
        return false;
    std::string line = ReadProcText("/proc/" + std::to_string(pid) + "/cmdline");
    // The program, or the script an interpreter runs.
    size_t start = 0;
    for (int arg = 0; arg < 2 && start < line.size(); ++arg) {
        size_t end = line.find('\0', start);
        std::string word = line.substr(start, end == std::string::npos ? end : end - start);
        if (word.compare(0, root.size() + 1, root + "/") == 0)
            return true;
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return false;
}

} // namespace

bool IsOwnProcess(pid_t pid)
{
    if (pid <= 0 || pid == getpid())
        return false;
    return IsDescendant(pid) || RunsFromTestRoot(pid);
}

bool SignalOwnProcess(pid_t pid, int sig)
{
    if (pid <= 0 || pid == getpid()) {
        errno = EINVAL;
        return false;
    }
    if (!IsOwnProcess(pid)) {
        errno = EPERM;
        return false;
    }
    return kill(pid, sig) == 0;
}

bool SignalOwnGroup(pid_t leader, int sig)
{
    if (leader <= 1 || leader == getpid() || leader == getpgrp()) {
        errno = EINVAL;
        return false;
    }
    if (ParentOf(leader) != getpid() || getpgid(leader) != leader) {
        errno = EPERM;
        return false;
    }
    return kill(-leader, sig) == 0;
}
