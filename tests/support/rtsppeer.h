// The RTSP camera of the tests: ekvane-rtspserver (GStreamer's RTSP server)
// listening on a port of 127.0.0.1 that the system picks, stopped with the
// object.
#ifndef EKVANE_TESTS_SUPPORT_RTSPPEER_H
#define EKVANE_TESTS_SUPPORT_RTSPPEER_H

#include <string>
#include <vector>

// A TCP port of 127.0.0.1 where connections are refused for as long as the
// object lives: it holds the port bound without listening, so no program
// running beside the test can take it meanwhile.
class RefusingLoopbackPort {
public:
    RefusingLoopbackPort();
    ~RefusingLoopbackPort();
    RefusingLoopbackPort(const RefusingLoopbackPort&) = delete;
    RefusingLoopbackPort& operator=(const RefusingLoopbackPort&) = delete;

    int Port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};

class RtspServerPeer {
public:
    // How long the server may take to come up on a loaded machine.
    static constexpr int kStartSeconds = 20;

    // Extra arguments of the server program ("--fps", "10", ...).
    explicit RtspServerPeer(const std::vector<std::string>& arguments = {});
    ~RtspServerPeer();
    RtspServerPeer(const RtspServerPeer&) = delete;
    RtspServerPeer& operator=(const RtspServerPeer&) = delete;

    // Whether the server accepts connections.
    bool Started() const { return started_; }
    int Port() const { return port_; }
    int Pid() const { return pid_; }

private:
    void Stop();

    int pid_ = -1;
    int port_ = 0;
    bool started_ = false;
    std::string folder_;
};

#endif
