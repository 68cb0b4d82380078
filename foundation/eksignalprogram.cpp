#include "foundation/eksignalprogram.h"

#include "foundation/ekutils.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace {

std::string ExeLink(int pid)
{
    return "/proc/" + std::to_string(pid) + "/exe";
}

bool SameExecutable(int pid, const std::string& program)
{
    struct stat wanted;
    struct stat running;
    std::string exe = ExeLink(pid);
    if (stat(program.c_str(), &wanted) == 0 && stat(exe.c_str(), &running) == 0 &&
        wanted.st_dev == running.st_dev && wanted.st_ino == running.st_ino)
        return true;
    // A program replaced while it runs shows its old path marked deleted.
    char target[PATH_MAX];
    ssize_t n = readlink(exe.c_str(), target, sizeof(target) - 1);
    char resolved[PATH_MAX];
    if (n <= 0 || !realpath(program.c_str(), resolved))
        return false;
    std::string text(target, static_cast<size_t>(n));
    std::string real = resolved;
    return text == real + " (deleted)";
}

bool SameFile(const std::string& a, const struct stat& b)
{
    struct stat st;
    return stat(a.c_str(), &st) == 0 && st.st_dev == b.st_dev && st.st_ino == b.st_ino;
}

// A script started by its "#!" line runs as its interpreter, with the
// script's path as the argument after the interpreter's own (if any).
bool RunsScript(int pid, const std::string& program)
{
    struct stat wanted;
    if (stat(program.c_str(), &wanted) != 0)
        return false;
    // Only the first line of a plain file: a FIFO would hold the caller.
    int fd = open(program.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    char head[256];
    struct stat st;
    ssize_t got = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? read(fd, head, sizeof(head)) : -1;
    close(fd);
    std::string line(head, got > 0 ? static_cast<size_t>(got) : 0);
    line = line.substr(0, line.find('\n'));
    if (line.compare(0, 2, "#!") != 0)
        return false;
    std::istringstream words(line.substr(2));
    std::string interpreter;
    std::string option;
    words >> interpreter >> option;
    struct stat running;
    std::string exe = ExeLink(pid);
    if (interpreter.empty() || stat(exe.c_str(), &running) != 0 || !SameFile(interpreter, running))
        return false;
    std::vector<std::string> args = ProcessArguments(pid, 3);
    size_t at = option.empty() ? 1 : 2;
    if (args.size() <= at || args[at].empty())
        return false;
    std::string path = args[at];
    if (path[0] != '/')
        path = "/proc/" + std::to_string(pid) + "/cwd/" + path;
    return SameFile(path, wanted);
}

} // namespace

bool EKProcessRunsProgram(int pid, const std::string& program)
{
    return pid > 0 && !program.empty() && IsProcessAlive(pid) &&
           (SameExecutable(pid, program) || RunsScript(pid, program));
}

int EKSignalProgram(int pid, const std::string& program, int signo)
{
    if (pid <= 0 || program.empty())
        return EK_SIGNAL_NOT_OURS;
    // A process descriptor first: if the number is taken over after the
    // check, the signal finds the old process gone instead of the new one.
    int handle = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (handle < 0 && errno == ESRCH)
        return EK_SIGNAL_NOT_OURS;
    if (!EKProcessRunsProgram(pid, program)) {
        if (handle >= 0)
            close(handle);
        return EK_SIGNAL_NOT_OURS;
    }
    int rc;
    if (handle >= 0) {
        rc = static_cast<int>(syscall(SYS_pidfd_send_signal, handle, signo, nullptr, 0));
        int saved = errno;
        close(handle);
        errno = saved;
    } else {
        rc = kill(pid, signo);
    }
    if (rc == 0)
        return EK_SIGNAL_SENT;
    return errno == ESRCH ? EK_SIGNAL_NOT_OURS : -1;
}
