/*
 * Gives tests loopback ports in a known state: bound but refusing, listening, or free a moment
 * ago. The classes keep their socket open for their lifetime, which is what reserves the port,
 * while the free functions connect to a port or look up who listens on it. Port 0 stands for
 * failure in the classes and in BindLoopback.
 */
#include "support/refusingport.h"

#include <arpa/inet.h>
#include <cstdio>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <set>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Binds a new socket of the type to a free port of 127.0.0.1 (no
// SO_REUSEADDR: nobody else can bind the port while it is held); the port,
// 0 on failure.
int BindLoopback(int type, int& fd)
{
    // The caller owns fd even when 0 is returned, since a failed bind leaves the socket open.
    fd = socket(AF_INET, type | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return 0;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    // The address still has port 0, which makes the system choose one; getsockname then reads the
    // choice back.
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return 0;
    return ntohs(address.sin_port);
}

} // namespace

RefusingLoopbackPort::RefusingLoopbackPort()
{
    port_ = BindLoopback(SOCK_STREAM, fd_);
}

RefusingLoopbackPort::~RefusingLoopbackPort()
{
    if (fd_ >= 0)
        close(fd_);
}

WrappedPortPeer::WrappedPortPeer()
{
    int port = BindLoopback(SOCK_STREAM, fd_);
    // If listen fails, port_ stays 0 and Reached() answers -1.
    if (port != 0 && listen(fd_, 64) == 0)
        port_ = port;
}

WrappedPortPeer::~WrappedPortPeer()
{
    if (fd_ >= 0)
        close(fd_);
}

int WrappedPortPeer::Reached()
{
    if (port_ == 0)
        return -1;
    // This connection marks the end of the queue. With two clients waiting, the loop accepts both,
    // then the fence, and returns 2.
    int fence = ConnectLoopback(port_);
    if (fence < 0)
        return -1;
    sockaddr_in own{};
    socklen_t ownLength = sizeof(own);
    getsockname(fence, reinterpret_cast<sockaddr*>(&own), &ownLength);
    int others = 0;
    for (;;) {
        pollfd entry = {fd_, POLLIN, 0};
        // The fence is already connected, so the wait is normally short; ten seconds without an
        // entry is a failure.
        if (poll(&entry, 1, 10000) != 1) {
            others = -1;
            break;
        }
        sockaddr_in from{};
        socklen_t length = sizeof(from);
        int accepted = accept4(fd_, reinterpret_cast<sockaddr*>(&from), &length, SOCK_CLOEXEC);
        if (accepted < 0) {
            others = -1;
            break;
        }
        close(accepted);
        // Both ports are in network byte order, so they compare without conversion.
        if (from.sin_port == own.sin_port)
            break;
        ++others;
    }
    close(fence);
    return others;
}

int RefusedLoopbackPort()
{
    // Not deleted, so the port stays bound until the process ends.
    static RefusingLoopbackPort* held = new RefusingLoopbackPort();
    return held->Port();
}

int FreeLoopbackPort(int type)
{
    int fd = -1;
    int port = BindLoopback(type, fd);
    // From here on another program can take the port.
    if (fd >= 0)
        close(fd);
    return port;
}

int ConnectLoopback(int port)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

bool ListensOn(pid_t pid, int port)
{
    if (pid <= 0 || port <= 0 || port > 65535)
        return false;
    char loopback[32];
    char any[32];
    snprintf(loopback, sizeof loopback, "0100007F:%04X", port);
    snprintf(any, sizeof any, "00000000:%04X", port);
    std::set<std::string> sockets;
    FILE* table = fopen("/proc/net/tcp", "re");
    if (!table)
        return false;
    char line[512];
    while (fgets(line, sizeof line, table)) {
        char local[64] = "";
        unsigned state = 0;
        unsigned long inode = 0;
        // Starred fields are skipped, so three values are stored. State 0x0A is a listening
        // socket.
        if (sscanf(line, " %*d: %63s %*s %x %*s %*s %*s %*u %*u %lu", local, &state, &inode) == 3 &&
            state == 0x0A && (std::string(local) == loopback || std::string(local) == any))
            sockets.insert("socket:[" + std::to_string(inode) + "]");
    }
    fclose(table);
    if (sockets.empty())
        return false;
    std::string folder = "/proc/" + std::to_string(pid) + "/fd";
    DIR* fds = opendir(folder.c_str());
    if (!fds)
        return false;
    bool found = false;
    while (dirent* entry = readdir(fds)) {
        char target[128];
        // Links of open sockets read "socket:[inode]", the form collected above. The entries "."
        // and ".." are no links and are skipped; one byte is kept for the terminator, which
        // readlinkat does not write.
        ssize_t n = readlinkat(dirfd(fds), entry->d_name, target, sizeof target - 1);
        if (n <= 0)
            continue;
        target[n] = '\0';
        if (sockets.count(target) != 0) {
            found = true;
            break;
        }
    }
    closedir(fds);
    return found;
}
