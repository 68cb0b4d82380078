/*
 * Forks a child that moves into a network namespace of its own, runs the body there and sends the
 * returned text back through a pipe. The parent alternates between draining the pipe and looking
 * for the child's end, until the deadline. The exit code then tells the results apart: 0 for a
 * body that ran, 3 for no namespace, anything else for a failure. The child leads a process group,
 * which is killed before the child is reaped.
 */
#include "support/privatenet.h"

#include "platform/zumtexec.h"

#include "support/ownsignal.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

bool WriteText(const char* path, const std::string& text)
{
    int fd = open(path, O_WRONLY);
    if (fd < 0)
        return false;
    // The id map files under /proc take one write, so a short write counts as a failure.
    bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    return ok;
}

std::string FindIp()
{
    for (const char* path : {"/usr/sbin/ip", "/sbin/ip", "/usr/bin/ip", "/bin/ip"}) {
        if (access(path, X_OK) == 0)
            return path;
    }
    return "";
}

// In the child: a new network namespace (as root, or as root of a new user
// namespace), loopback up with multicast. Empty on success, else why not.
std::string EnterPrivateNetwork()
{
    std::string ip = FindIp();
    if (ip.empty())
        return "no ip program";
    if (unshare(CLONE_NEWNET) != 0) {
        // Read before the unshare: in a new user namespace without a map, both calls would give
        // the overflow id.
        uid_t uid = getuid();
        gid_t gid = getgid();
        if (unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0)
            return std::string("unshare: ") + strerror(errno);
        // The kernel refuses an unprivileged gid_map write until setgroups is denied.
        WriteText("/proc/self/setgroups", "deny");
        // For uid 1000 the line is "0 1000 1": that single user becomes root inside.
        if (!WriteText("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
            !WriteText("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
            return "cannot map the user namespace";
    }
    const std::vector<std::vector<std::string>> steps = {
        {ip, "link", "set", "lo", "up"},
        {ip, "link", "set", "lo", "multicast", "on"},
        {ip, "route", "add", "224.0.0.0/4", "dev", "lo"},
    };
    for (const std::vector<std::string>& step : steps) {
        if (ZUMTExecv(step) != 0)
            return "cannot set up loopback: " + step[2] + " " + step[3];
    }
    return "";
}

void WriteAll(int fd, const std::string& text)
{
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        done += static_cast<size_t>(n);
    }
}

} // namespace

PrivateNetResult RunInPrivateNetwork(const std::function<std::string()>& body,
                                     int timeLimitSeconds, std::string& report)
{
    report.clear();
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        report = "pipe failed";
        return PRIVATE_NET_FAILED;
    }
    pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        report = "fork failed";
        return PRIVATE_NET_FAILED;
    }
    if (pid == 0) {
        close(fds[0]);
        setpgid(0, 0);
        // A backstop five seconds past the parent's limit, which ends the child even if the parent
        // is gone.
        alarm(static_cast<unsigned>(timeLimitSeconds + 5));
        std::string why = EnterPrivateNetwork();
        if (!why.empty()) {
            WriteAll(fds[1], why);
            // _exit skips the exit handlers and the stdio buffers copied from the parent.
            _exit(3);
        }
        WriteAll(fds[1], body());
        _exit(0);
    }
    close(fds[1]);
    // Set on both sides of the fork, so the group exists whichever process runs first.
    setpgid(pid, pid);
    fcntl(fds[0], F_SETFL, O_NONBLOCK);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeLimitSeconds);
    int status = 0;
    bool exited = false;
    while (!exited) {
        char buffer[4096];
        ssize_t n;
        // Emptied on each round: a report larger than the pipe would block the child in write and
        // keep it from exiting.
        while ((n = read(fds[0], buffer, sizeof(buffer))) > 0)
            report.append(buffer, static_cast<size_t>(n));
        // Seen ended but not reaped: the zombie keeps the group's id ours
        // until its leftovers are gone.
        siginfo_t info{};
        if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
            info.si_pid == pid) {
            exited = true;
            break;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            SignalOwnGroup(pid, SIGKILL);
            waitpid(pid, &status, 0);
            close(fds[0]);
            report += "\n(time limit reached)";
            return PRIVATE_NET_FAILED;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    char buffer[4096];
    ssize_t n;
    // Fetches what came between the last drain and the exit. The pipe is non-blocking, so a
    // leftover process holding the write end cannot stall this.
    while ((n = read(fds[0], buffer, sizeof(buffer))) > 0)
        report.append(buffer, static_cast<size_t>(n));
    close(fds[0]);
    // Whatever the body started and left behind goes with its group.
    SignalOwnGroup(pid, SIGKILL);
    waitpid(pid, &status, 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 3)
        return PRIVATE_NET_UNAVAILABLE;
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
        return PRIVATE_NET_RAN;
    return PRIVATE_NET_FAILED;
}
