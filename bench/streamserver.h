// A loopback server for the stream benchmarks: the same bytes to each of a
// number of clients, one after the other.
#ifndef EKVANE_BENCH_STREAMSERVER_H
#define EKVANE_BENCH_STREAMSERVER_H

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>

// A listening socket on a free loopback port; its descriptor, port set.
inline int BenchListen(int backlog, int& port)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    listen(fd, backlog);
    socklen_t length = sizeof(address);
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
    return fd;
}

// Reads a client's request up to the end of its header.
inline void BenchReadRequest(int fd)
{
    char request[4096];
    std::string head;
    while (head.find("\r\n\r\n") == std::string::npos) {
        ssize_t n = read(fd, request, sizeof(request));
        if (n <= 0)
            break;
        head.append(request, static_cast<size_t>(n));
    }
}

// Serves the same stream to each of `connections` clients, one at a time.
class StreamServer {
public:
    StreamServer(const std::string& stream, int connections) : stream_(stream)
    {
        listen_ = BenchListen(4, port_);
        thread_ = std::thread([this, connections] {
            for (int i = 0; i < connections; ++i) {
                int fd = accept(listen_, nullptr, nullptr);
                if (fd < 0)
                    return;
                BenchReadRequest(fd);
                size_t done = 0;
                while (done < stream_.size()) {
                    ssize_t n = send(fd, stream_.data() + done, stream_.size() - done, MSG_NOSIGNAL);
                    if (n <= 0)
                        break;
                    done += static_cast<size_t>(n);
                }
                close(fd);
            }
        });
    }
    ~StreamServer()
    {
        thread_.join();
        close(listen_);
    }
    int Port() const { return port_; }

private:
    std::string stream_;
    int listen_ = -1;
    int port_ = 0;
    std::thread thread_;
};

#endif
