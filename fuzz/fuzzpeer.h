// The camera side of a fuzz input: a listener of its own per input on
// 127.0.0.1 whose first connection gets the reply (after the client's
// request: an HTTP head, or a fixed number of bytes); reconnections are
// closed at once until the input is done.
#ifndef EKVANE_FUZZ_FUZZPEER_H
#define EKVANE_FUZZ_FUZZPEER_H

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>

class FuzzPeer {
public:
    // requestBytes 0: read an HTTP head first; else that many bytes.
    FuzzPeer(const std::string& reply, size_t requestBytes = 0)
        : reply_(reply), requestBytes_(requestBytes)
    {
        signal(SIGPIPE, SIG_IGN);
        listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int on = 1;
        setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        listen(listener_, 8);
        socklen_t length = sizeof(address);
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        if (pipe(done_) != 0)
            done_[0] = done_[1] = -1;
        thread_ = std::thread([this] { Serve(); });
    }
    ~FuzzPeer()
    {
        // Wakes the server to end it.
        if (write(done_[1], "x", 1) != 1) {
        }
        thread_.join();
        close(done_[0]);
        close(done_[1]);
        close(listener_);
    }
    int port() const { return port_; }

private:
    void Answer(int fd)
    {
        char request[2048];
        std::string head;
        while (requestBytes_ == 0 ? head.find("\r\n\r\n") == std::string::npos
                                  : head.size() < requestBytes_) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 2000) <= 0)
                break;
            ssize_t n = read(fd, request, sizeof(request));
            if (n <= 0)
                break;
            head.append(request, static_cast<size_t>(n));
        }
        size_t done = 0;
        while (done < reply_.size()) {
            ssize_t n = send(fd, reply_.data() + done, reply_.size() - done, MSG_NOSIGNAL);
            if (n <= 0)
                break;
            done += static_cast<size_t>(n);
        }
    }
    void Serve()
    {
        bool first = true;
        for (;;) {
            pollfd entries[2] = {{listener_, POLLIN, 0}, {done_[0], POLLIN, 0}};
            if (poll(entries, 2, 5000) <= 0 || (entries[1].revents & POLLIN))
                return;
            if (!(entries[0].revents & POLLIN))
                continue;
            int fd = accept(listener_, nullptr, nullptr);
            if (fd < 0)
                continue;
            if (first)
                Answer(fd);
            first = false;
            close(fd);
        }
    }

    std::string reply_;
    size_t requestBytes_;
    int listener_ = -1;
    int port_ = 0;
    int done_[2];
    std::thread thread_;
};

#endif
