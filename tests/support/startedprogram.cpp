/*
 * Checks which descriptors a started program really holds, by reading its entries under /proc once
 * it is asleep. The HTTP peer adds the case of a program started in the middle of a transfer: its
 * script runs on the server's thread and exchanges progress with the test through atomics. A
 * leaked client socket shows up both in the stray list and as a close that does not arrive.
 */
#include "support/startedprogram.h"

#include "platform/zumtexec.h"
#include "support/childprocess.h"
#include "support/ownsignal.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

namespace {

std::string Link(const std::string& path)
{
    char target[PATH_MAX];
    ssize_t n = readlink(path.c_str(), target, sizeof target - 1);
    // readlink writes no terminating zero, so the length comes from its result.
    return n > 0 ? std::string(target, static_cast<size_t>(n)) : std::string();
}

} // namespace

std::string ReadSmall(const std::string& path)
{
    // Close-on-exec: other threads of a test start programs meanwhile.
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::string();
    char buffer[512];
    ssize_t n = read(fd, buffer, sizeof buffer);
    close(fd);
    return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
}

SleepingProgram::SleepingProgram(int seconds, std::vector<int> before) : before_(std::move(before))
{
    // StrayDescriptors looks numbers up with binary_search, which needs sorted input.
    std::sort(before_.begin(), before_.end());
    pid_ = ZUMTSpawn({"/bin/sleep", std::to_string(seconds)}, true);
}

SleepingProgram::~SleepingProgram()
{
    if (pid_ > 0) {
        SignalOwnProcess(pid_, SIGKILL);
        while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
}

std::vector<std::string> SleepingProgram::StrayDescriptors(int timeoutMs) const
{
    if (pid_ <= 0)
        return {"not started"};
    // Before its exec the child still holds everything, close-on-exec or not.
    std::string proc = "/proc/" + std::to_string(pid_);
    // /proc shows the resolved file, so a /bin/sleep reached through a symbolic link has to be
    // resolved before comparing.
    char* sleepPath = realpath("/bin/sleep", nullptr);
    std::string wanted = sleepPath ? sleepPath : "/bin/sleep";
    free(sleepPath);
    // And while it loads, the loader holds its libraries open: wait for the
    // sleep itself.
    auto sleeping = [&] {
        if (Link(proc + "/exe") != wanted)
            return false;
        // The file starts with the number of the system call the process is blocked in. For a
        // process on the CPU it says "running", which parses to 0 and matches neither sleep call.
        std::string text = ReadSmall(proc + "/syscall");
        long number = text.empty() ? -1 : strtol(text.c_str(), nullptr, 10);
        return number == SYS_clock_nanosleep || number == SYS_nanosleep;
    };
    if (!WaitUntil(sleeping, timeoutMs))
        return {"not started"};
    std::vector<std::string> stray;
    DIR* dir = opendir((proc + "/fd").c_str());
    if (!dir)
        return {"not started"};
    while (dirent* entry = readdir(dir)) {
        char* end = nullptr;
        long fd = strtol(entry->d_name, &end, 10);
        // Skips "." and "..", which are not numbers, the three standard streams and whatever was
        // inheritable beforehand.
        if (end == entry->d_name || *end != '\0' || fd <= 2 ||
            std::binary_search(before_.begin(), before_.end(), static_cast<int>(fd)))
            continue;
        stray.push_back(std::to_string(fd) + " -> " + Link(proc + "/fd/" + entry->d_name));
    }
    closedir(dir);
    std::sort(stray.begin(), stray.end());
    return stray;
}

// server_ is the last member, so its thread starts after the atomics are initialised and is joined
// before they go. Once close_ holds a result, further connections are dropped unanswered.
HoldingHttpServer::HoldingHttpServer(int closeMs)
    : server_([this, closeMs](ScriptedServer::Connection& connection) {
          std::string request;
          if (close_ >= 0 || !connection.ReadRequest(request))
              return;
          held_ = true;
          WaitUntil([this, &connection] { return released_ || connection.Stopping(); }, 60000);
          if (!connection.Write("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok")) {
              close_ = 0;
              return;
          }
          // The end of the stream is the client's close.
          bool seen = WaitUntil(
              [&connection] {
                  pollfd entry = {connection.Fd(), POLLIN, 0};
                  char byte;
                  // A result of 0 is the end of the stream and a negative one an error; both count
                  // as the close. A byte that does arrive is consumed and the wait goes on.
                  return poll(&entry, 1, 0) == 1 && recv(connection.Fd(), &byte, 1, 0) <= 0;
              },
              closeMs);
          close_ = seen ? 1 : 0;
      })
{
}

bool HoldingHttpServer::WaitHeld(int timeoutMs) const
{
    return WaitUntil([this] { return held_.load(); }, timeoutMs);
}

bool HoldingHttpServer::CloseSeen(int timeoutMs) const
{
    WaitUntil([this] { return close_ >= 0; }, timeoutMs);
    return close_ == 1;
}

std::vector<std::string> HoldingHttpServer::ProgramStartedWhileHeld(const std::vector<int>& before,
                                                                    bool* closeSeen)
{
    std::vector<std::string> stray;
    if (!WaitHeld())
        stray.push_back("no request held");
    {
        // The program has to live until CloseSeen returns: an inherited copy of the client's
        // socket would keep the connection open after the client closed its own. The end of this
        // block kills it.
        SleepingProgram program(8, before);
        std::vector<std::string> held = program.StrayDescriptors();
        stray.insert(stray.end(), held.begin(), held.end());
        Release();
        *closeSeen = CloseSeen();
    }
    return stray;
}
