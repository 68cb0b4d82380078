#include "support/rtsppeer.h"

#include "platform/zumtexec.h"
#include "support/childprocess.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

bool CanConnect(int port)
{
    int fd = ConnectLoopback(port);
    if (fd < 0)
        return false;
    close(fd);
    return true;
}

// The port the server wrote, 0 while there is none.
int ReadPort(const std::string& path)
{
    FILE* file = fopen(path.c_str(), "r");
    if (!file)
        return 0;
    int port = 0;
    if (fscanf(file, "%d", &port) != 1 || port <= 0 || port > 65535)
        port = 0;
    fclose(file);
    return port;
}

} // namespace

RtspServerPeer::RtspServerPeer(const std::vector<std::string>& arguments)
{
    char folder[] = "/tmp/ekvane-rtspserver-XXXXXX";
    if (!mkdtemp(folder))
        return;
    folder_ = folder;
    std::string portFile = folder_ + "/port";
    // The server binds a port the system picks and names it afterwards: a
    // port chosen here could be taken by a parallel test before the server
    // binds it, and the readiness check would then talk to that test.
    std::vector<std::string> argv = {EKVANE_RTSPSERVER_PROGRAM, "--port", "0", "--port-file",
                                     portFile};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    pid_ = ZUMTSpawn(argv, true);
    if (pid_ <= 0) {
        pid_ = -1;
        return;
    }
    auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(kStartSeconds);
    while (std::chrono::steady_clock::now() < limit) {
        int port = ReadPort(portFile);
        if (port > 0) {
            port_ = port;
            started_ = CanConnect(port_);
            break;
        }
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!started_)
        Stop();
}

RtspServerPeer::~RtspServerPeer()
{
    Stop();
}

void RtspServerPeer::Stop()
{
    if (pid_ > 0) {
        TerminateAndReap(pid_);
        pid_ = -1;
    }
    if (!folder_.empty()) {
        unlink((folder_ + "/port").c_str());
        unlink((folder_ + "/port.partial").c_str());
        rmdir(folder_.c_str());
        folder_.clear();
    }
}
