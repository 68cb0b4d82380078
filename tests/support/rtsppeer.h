// The RTSP camera of the tests: ekvane-rtspserver (GStreamer's RTSP server)
// listening on a port of 127.0.0.1 that the system picks, stopped with the
// object.
#ifndef EKVANE_TESTS_SUPPORT_RTSPPEER_H
#define EKVANE_TESTS_SUPPORT_RTSPPEER_H

#include "support/refusingport.h"

#include <string>
#include <vector>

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
