// The RTSP camera of the tests: ekvane-rtspserver (GStreamer's RTSP server)
// started on a free port of 127.0.0.1 and stopped with the object.
#ifndef EKVANE_TESTS_SUPPORT_RTSPPEER_H
#define EKVANE_TESTS_SUPPORT_RTSPPEER_H

#include <string>
#include <vector>

// A TCP port of 127.0.0.1 that was free a moment ago.
int FreeLoopbackPort();

class RtspServerPeer {
public:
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
    int pid_ = -1;
    int port_ = 0;
    bool started_ = false;
};

#endif
