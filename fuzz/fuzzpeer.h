// The camera side of a fuzz input: a listener of its own per input on
// 127.0.0.1 whose first connection gets the reply (after the client's
// request: an HTTP head, or a fixed number of bytes); reconnections are
// closed at once until the input is done. With a list of replies, each
// request head (on the first connection, or on later ones) gets the next
// reply until the list is used up; a client that sends no further request
// within requestWaitMs is hung up on.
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
#include <vector>

class FuzzPeer {
public:
    // requestBytes 0: read an HTTP head first; else that many bytes.
    FuzzPeer(const std::string& reply, size_t requestBytes = 0)
        : replies_{reply}, requestBytes_(requestBytes)
    {
        Listen();
    }
    FuzzPeer(const std::vector<std::string>& replies, int requestWaitMs)
        : replies_(replies), requestBytes_(0), requestWaitMs_(requestWaitMs)
    {
        Listen();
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
    void Listen()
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
    // One request and its reply; false when the client went or fell silent
    // (the one reply of a single-reply peer still goes out then).
    bool Answer(int fd, const std::string& reply, int waitMs)
    {
        bool single = replies_.size() == 1;
        char request[2048];
        std::string& head = pending_;
        size_t end = 0;
        while (requestBytes_ == 0 ? (end = head.find("\r\n\r\n")) == std::string::npos
                                  : head.size() < requestBytes_) {
            // The end of the input wakes a wait for a request too.
            pollfd p[2] = {{fd, POLLIN, 0}, {done_[0], POLLIN, 0}};
            ssize_t n = poll(p, 2, waitMs) > 0 && !(p[1].revents & POLLIN)
                            ? read(fd, request, sizeof(request))
                            : -1;
            if (n <= 0 && !single)
                return false;
            if (n <= 0) {
                head.clear();
                break;
            }
            head.append(request, static_cast<size_t>(n));
        }
        if (!head.empty())
            head.erase(0, requestBytes_ == 0 ? end + 4 : requestBytes_);
        size_t done = 0;
        while (done < reply.size()) {
            ssize_t n = send(fd, reply.data() + done, reply.size() - done, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            done += static_cast<size_t>(n);
        }
        return true;
    }
    void Serve()
    {
        bool first = true;
        size_t next = 0;
        for (;;) {
            pollfd entries[2] = {{listener_, POLLIN, 0}, {done_[0], POLLIN, 0}};
            if (poll(entries, 2, 5000) <= 0 || (entries[1].revents & POLLIN))
                return;
            if (!(entries[0].revents & POLLIN))
                continue;
            int fd = accept(listener_, nullptr, nullptr);
            if (fd < 0)
                continue;
            if (replies_.size() == 1) {
                // One reply: whatever the first request was, then the end.
                if (first)
                    Answer(fd, replies_[0], 2000);
            } else {
                pending_.clear();
                while (next < replies_.size() && Answer(fd, replies_[next], requestWaitMs_))
                    ++next;
            }
            first = false;
            close(fd);
        }
    }

    std::vector<std::string> replies_;
    size_t requestBytes_;
    int requestWaitMs_ = 2000;
    std::string pending_;
    int listener_ = -1;
    int port_ = 0;
    int done_[2];
    std::thread thread_;
};

#endif
