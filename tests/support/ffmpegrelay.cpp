/*
 * Makes an MJPEG clip with one ffmpeg run, then starts a second ffmpeg that serves it over HTTP on
 * a loopback port. The constructor does all of this and reports failure only by leaving port_ at
 * 0, which Started() shows. Both runs append to the same log. pid_ is positive only while there is
 * a child to reap, and the destructor relies on that.
 */
#include "support/ffmpegrelay.h"

#include "support/childprocess.h"
#include "support/refusingport.h"
#include "support/temproot.h"

#include <arpa/inet.h>
#include <cstdio>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

const char kFfmpeg[] = "/usr/bin/ffmpeg";

// Runs argv with its output into log; the pid or -1.
pid_t Spawn(const std::vector<std::string>& argv, const std::string& log)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    // The actions run in order: descriptor 1 must already be the log when 2 is made a copy of it.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::vector<char*> args;
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    // posix_spawn finds the end of the arguments by this null pointer. The others point into
    // argv's strings, which outlive the call.
    args.push_back(nullptr);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

} // namespace

FfmpegRelay::FfmpegRelay(const std::string& folder, int seconds) : log_(folder + "/ffmpeg.log")
{
    std::string clip = folder + "/clip" + std::to_string(seconds) + ".avi";
    if (!PathExists(clip)) {
        pid_t maker = Spawn({kFfmpeg, "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                             "testsrc=size=320x240:rate=10", "-t", std::to_string(seconds), "-c:v",
                             "mjpeg", "-q:v", "5", clip},
                            log_);
        int status = 0;
        if (maker <= 0 || waitpid(maker, &status, 0) != maker || !WIFEXITED(status) ||
            WEXITSTATUS(status) != 0)
            return;
    }
    struct stat info;
    if (stat(clip.c_str(), &info) != 0 || seconds <= 0)
        return;
    // The file size counts, container included: 500,000 bytes over 5 seconds give 100,000.
    bytesPerSecond_ = static_cast<long long>(info.st_size) / seconds;
    // A port taken between the look and ffmpeg's bind: try another.
    for (int attempt = 0; attempt < 5 && port_ == 0; ++attempt) {
        int port = FreeLoopbackPort(SOCK_STREAM);
        if (port == 0)
            continue;
        std::string url = "http://127.0.0.1:" + std::to_string(port) + Path();
        pid_ = Spawn({kFfmpeg, "-nostdin", "-v", "error", "-re", "-i", clip, "-c:v", "copy", "-f",
                      "mpjpeg", "-content_type", "multipart/x-mixed-replace;boundary=ffmpeg",
                      "-listen", "1", url},
                     log_);
        if (pid_ <= 0)
            return;
        bool ended = false;
        WaitUntil(
            [&] {
                int status = 0;
                // WNOHANG keeps the poll from blocking; a child that has ended, as when its bind
                // failed, is reaped here.
                ended = waitpid(pid_, &status, WNOHANG) == pid_;
                return ended || ListensOn(pid_, port);
            },
            10000);
        if (ended) {
            // Already reaped, so the number may be given to another process and must not be
            // signalled later.
            pid_ = -1;
            continue;
        }
        // The wait also ends on time-out, so look again; an ffmpeg that still doesn't listen is
        // stopped before the next port is tried.
        if (ListensOn(pid_, port)) {
            port_ = port;
        } else {
            TerminateAndReap(pid_);
            pid_ = -1;
        }
    }
}

FfmpegRelay::~FfmpegRelay()
{
    if (pid_ > 0)
        TerminateAndReap(pid_);
}

std::string FfmpegRelay::Log() const
{
    return ReadFile(log_);
}
