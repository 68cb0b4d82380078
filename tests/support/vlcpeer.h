// VLC serving an H.264 clip (320x240, 10 frames a second) in a loop over RTSP at
// rtsp://127.0.0.1:<port>/cam, run as user nobody when the tests run as
// root (VLC refuses root). Stopped with the object. A peer we did not write:
// its answers are its own (a 404 without CSeq, for one).
#ifndef EKVANE_TESTS_SUPPORT_VLCPEER_H
#define EKVANE_TESTS_SUPPORT_VLCPEER_H

#include <string>

class VlcRtspPeer {
public:
    static constexpr int kStartSeconds = 20;

    VlcRtspPeer();
    ~VlcRtspPeer();
    VlcRtspPeer(const VlcRtspPeer&) = delete;
    VlcRtspPeer& operator=(const VlcRtspPeer&) = delete;

    // Whether VLC answers on the port; Why() tells what failed when not.
    bool Started() const { return started_; }
    const std::string& Why() const { return why_; }
    int Port() const { return port_; }

private:
    bool StartOn(int port);
    void Stop();

    int pid_ = -1;
    int port_ = 0;
    bool started_ = false;
    std::string folder_;
    std::string why_;
};

#endif
