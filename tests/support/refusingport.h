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
