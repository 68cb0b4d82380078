#ifndef EKVANE_TESTS_SUPPORT_REFUSINGPORT_H
#define EKVANE_TESTS_SUPPORT_REFUSINGPORT_H

#include <sys/types.h>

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

// A listener on the port of 127.0.0.1 that a port above 65535 wraps to
// (getaddrinfo and GStreamer's URLs keep its low 16 bits), for the tests that
// such a port never reaches anything. It accepts nothing on its own.
class WrappedPortPeer {
public:
    WrappedPortPeer();
    ~WrappedPortPeer();
    WrappedPortPeer(const WrappedPortPeer&) = delete;
    WrappedPortPeer& operator=(const WrappedPortPeer&) = delete;

    int Port() const { return port_; }
    // The port that reaches Port() once wrapped: Port() + 65536 times.
    int Wrapped(int times = 1) const { return port_ + 65536 * times; }
    // The connections that reached the peer and were not counted yet; -1 on
    // failure. A connection of its own is queued behind them and accepted
    // last, so none that completed before the call is missed.
    int Reached();

private:
    int fd_ = -1;
    int port_ = 0;
};

// A port that refuses connections for the rest of the program.
int RefusedLoopbackPort();

// A port of 127.0.0.1 for sockets of the type (SOCK_STREAM, SOCK_DGRAM)
// that was free a moment ago; 0 when none could be found.
int FreeLoopbackPort(int type);

// The program pid holds a TCP socket listening on port of 127.0.0.1 (or of
// every address), read from the kernel's tables without connecting: a
// server started on a port found free listens there itself, not another
// program that took the port meanwhile.
bool ListensOn(pid_t pid, int port);

// A TCP connection to 127.0.0.1:port (close-on-exec), or -1.
int ConnectLoopback(int port);

#endif
