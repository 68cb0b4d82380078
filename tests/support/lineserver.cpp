/*
 * Serves connections one after another on a single thread: accept, optionally read a head, send
 * the reply, close. The constructor binds the socket and starts the thread only if that worked.
 * The reply and the heads are shared with the test under a mutex, while stop flag, pace and
 * connection count are atomics.
 */
#include "support/lineserver.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {
int Listen(const std::string& address, int port, int& boundPort)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(port));
    if (inet_pton(AF_INET, address.c_str(), &sa.sin_addr) != 1 ||
        bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)) != 0 || listen(fd, 16) != 0) {
        close(fd);
        return -1;
    }
    socklen_t len = sizeof(sa);
    getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    // Read back from the socket, so that port 0 yields the number the kernel chose.
    boundPort = ntohs(sa.sin_port);
    return fd;
}
} // namespace

LineServer::LineServer(const std::string& address, int port, bool readHead) : readHead_(readHead)
{
    if (!address.empty()) {
        address_ = address;
        fd_ = Listen(address, port, port_);
    } else {
        // The last number runs from 2 to 251: process id 1249 starts at 251, and if the port is
        // taken there, goes on with 2.
        unsigned start = static_cast<unsigned>(getpid());
        for (unsigned k = 0; k < 250 && fd_ < 0; ++k) {
            address_ = "127.0.0." + std::to_string(2 + (start + k) % 250);
            fd_ = Listen(address_, port, port_);
        }
    }
    if (fd_ >= 0)
        thread_ = std::thread([this] { Serve(); });
}

LineServer::~LineServer()
{
    // The thread must be gone before fd_ is closed, as it still polls and accepts on it.
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
    if (fd_ >= 0)
        close(fd_);
}

void LineServer::SetReply(const std::string& reply)
{
    std::lock_guard<std::mutex> lock(mutex_);
    reply_ = reply;
}

std::vector<std::string> LineServer::Heads()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return heads_;
}

void LineServer::Serve()
{
    while (!stop_) {
        pollfd p{fd_, POLLIN, 0};
        // The short timeout is what lets the loop notice stop_ while no client comes.
        if (poll(&p, 1, 20) <= 0)
            continue;
        int c = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0)
            continue;
        ++connections_;
        std::string head;
        if (readHead_) {
            char buf[512];
            while (head.find("\r\n\r\n") == std::string::npos && !stop_) {
                pollfd q{c, POLLIN, 0};
                // After 2 s without data the client gets its reply anyway, and the partial head is
                // recorded.
                if (poll(&q, 1, 2000) <= 0)
                    break;
                ssize_t n = read(c, buf, sizeof(buf));
                if (n <= 0)
                    break;
                head.append(buf, static_cast<size_t>(n));
            }
        }
        std::string reply;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            heads_.push_back(head);
            // Copied, so that SetReply during a slow send affects only later connections.
            reply = reply_;
        }
        int pace = paceMs_;
        size_t sent = 0;
        while (sent < reply.size() && !stop_) {
            size_t piece = pace > 0 ? 1 : reply.size() - sent;
            ssize_t n = send(c, reply.data() + sent, piece, MSG_NOSIGNAL);
            if (n <= 0)
                break;
            sent += static_cast<size_t>(n);
            // Sleeps in slices of 5 ms so that stopping need not wait out a long pace; a pace of
            // 12 takes three slices, 15 ms.
            for (int waited = 0; pace > 0 && waited < pace && !stop_; waited += 5)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        close(c);
    }
}
