/*
 * Makes a test clip with ffmpeg and runs VLC as a child process that serves it over RTSP on a
 * loopback port. The constructor does all the work: it prepares a folder, then lets StartOn try a
 * port, fork VLC and poll until the child answers. A failure is not thrown but left in why_ with
 * started_ false. pid_ is above zero only while there is a child to stop, and both Stop and
 * StartOn keep it so.
 */
#include "support/vlcpeer.h"

#include "platform/zumtexec.h"
#include "support/childprocess.h"
#include "support/refusingport.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

const char kVlc[] = "/usr/bin/vlc";
const uid_t kNobody = 65534;
const gid_t kNoGroup = 65534;

// Whether VLC itself answers an OPTIONS on the port (not some other
// program that took the port first).
bool VlcAnswers(int port)
{
    int fd = ConnectLoopback(port);
    if (fd < 0)
        return false;
    std::string reply;
    {
        std::string request = "OPTIONS rtsp://127.0.0.1:" + std::to_string(port) +
                              "/cam RTSP/1.0\r\nCSeq: 1\r\n\r\n";
        if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) > 0) {
            pollfd entry = {fd, POLLIN, 0};
            char buffer[1024];
            // Reads up to the blank line that ends the RTSP headers, since the reply may arrive in
            // pieces. Each wait is limited to two seconds, and a closed connection ends the loop.
            while (reply.find("\r\n\r\n") == std::string::npos && poll(&entry, 1, 2000) > 0) {
                ssize_t n = recv(fd, buffer, sizeof(buffer), 0);
                if (n <= 0)
                    break;
                reply.append(buffer, static_cast<size_t>(n));
            }
        }
    }
    close(fd);
    return reply.find("Server: VLC") != std::string::npos;
}

} // namespace

VlcRtspPeer::VlcRtspPeer()
{
    if (access(kVlc, X_OK) != 0) {
        why_ = "no VLC at /usr/bin/vlc";
        return;
    }
    // mkdtemp writes the final name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char folder[] = "/tmp/ekvane-vlc-XXXXXX";
    if (!mkdtemp(folder)) {
        why_ = "no folder";
        return;
    }
    folder_ = folder;
    // VLC runs as nobody: the folder and the clip must be open to it.
    chmod(folder_.c_str(), 0777);
    std::string clip = folder_ + "/clip.mp4";
    // 30 seconds at 10 frames a second; "-g 10" puts key frames at most one second apart, and "-bf
    // 0" leaves out B-frames.
    if (ZUMTExecv({"/usr/bin/ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                   "testsrc=size=320x240:rate=10", "-t", "30", "-c:v", "libx264", "-pix_fmt",
                   "yuv420p", "-g", "10", "-bf", "0", clip}) != 0) {
        why_ = "ffmpeg could not make the clip";
        return;
    }
    chmod(clip.c_str(), 0644);
    // Another program can take the port between the search and VLC's bind, so each try looks for a
    // new one.
    for (int attempt = 0; attempt < 3 && !started_; ++attempt) {
        int port = FreeLoopbackPort(SOCK_STREAM);
        if (port > 0 && StartOn(port)) {
            port_ = port;
            started_ = true;
        }
    }
    if (!started_ && why_.empty())
        why_ = "VLC did not answer";
}

bool VlcRtspPeer::StartOn(int port)
{
    std::string clip = folder_ + "/clip.mp4";
    std::string sout = "#rtp{sdp=rtsp://127.0.0.1:" + std::to_string(port) + "/cam}";
    std::string log = folder_ + "/vlc.log";
    std::vector<std::string> args = {kVlc, "-I", "dummy", "--no-audio", "--sout-keep", "--loop", clip,
                                     "--sout", sout};
    // The argument and environment arrays are built before the fork, because a child of a threaded
    // process should not allocate memory before execve. They point into args and home, which must
    // stay unchanged until then.
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(&arg[0]);
    argv.push_back(nullptr);
    std::string home = "HOME=" + folder_;
    std::vector<char*> envp = {&home[0], const_cast<char*>("PATH=/usr/bin:/bin"), nullptr};
    bool root = geteuid() == 0;
    pid_t pid = fork();
    if (pid < 0)
        return false;
    if (pid == 0) {
        int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (out >= 0) {
            dup2(out, 1);
            dup2(out, 2);
        }
        // The order matters: once setuid has given up root, the groups can no longer be changed.
        // The log is opened before this, while the process still has its first rights.
        if (root && (setgroups(0, nullptr) != 0 || setgid(kNoGroup) != 0 || setuid(kNobody) != 0))
            _exit(126);
        execve(kVlc, argv.data(), envp.data());
        _exit(127);
    }
    pid_ = pid;
    auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(kStartSeconds);
    while (std::chrono::steady_clock::now() < limit) {
        // VLC ended early and waitpid has already reaped it. Forgetting the id keeps Stop from
        // signalling a process that may since have been given the same number.
        if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
            pid_ = -1;
            return false;
        }
        // An answer from VLC is not enough, as another VLC could hold the port; the second check
        // asks about our own child.
        if (VlcAnswers(port) && ListensOn(pid_, port))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    Stop();
    return false;
}

VlcRtspPeer::~VlcRtspPeer()
{
    Stop();
    // folder_ is empty when the constructor gave up before making it; the paths below would then
    // start at the root folder.
    if (!folder_.empty()) {
        unlink((folder_ + "/clip.mp4").c_str());
        unlink((folder_ + "/vlc.log").c_str());
        // VLC may leave its own files in its home folder.
        ZUMTExecv({"/bin/rm", "-rf", folder_});
    }
}

void VlcRtspPeer::Stop()
{
    if (pid_ > 0) {
        TerminateAndReap(pid_);
        pid_ = -1;
    }
}
