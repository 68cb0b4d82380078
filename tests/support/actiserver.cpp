/*
 * Plays the camera's end of the conversation with real sockets and threads, on a loopback port the
 * kernel picks. The constructor starts an accept thread, which gives each connection its own
 * thread; that one takes a script, reads the log-in, replies, sends the pieces and then records
 * what arrives. Scripts, log-ins and received bytes are shared under mutex_, and the accessors
 * hand out copies, so a test can look while connections run. The socket loops poll in 20 ms slices
 * so that they notice stop_ and the destructor's joins can finish.
 */
#include "support/actiserver.h"

#include <arpa/inet.h>
#include <chrono>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

ActiServer::ActiServer()
{
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // sin_port is still zero here, which asks for a free port; getsockname then tells which one.
    // On failure port_ stays 0 and no thread starts, hence the joinable() test in the destructor.
    if (bind(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)) != 0 || listen(fd_, 16) != 0)
        return;
    socklen_t len = sizeof(sa);
    getsockname(fd_, reinterpret_cast<sockaddr*>(&sa), &len);
    port_ = ntohs(sa.sin_port);
    thread_ = std::thread([this] { Serve(); });
}

ActiServer::~ActiServer()
{
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
    // The accept thread has to be joined first: it alone appends to talkers_, without a lock, so
    // the vector is stable only from here on.
    for (auto& t : talkers_)
        t.join();
    close(fd_);
}

void ActiServer::PushScript(const ActiScript& script)
{
    std::lock_guard<std::mutex> lock(mutex_);
    scripts_.push_back(script);
}

std::vector<std::string> ActiServer::Logins()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return logins_;
}

std::vector<std::string> ActiServer::Received()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
}

bool ActiServer::WaitFor(const std::function<bool(ActiServer&)>& done, int timeoutMs)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // The condition runs without mutex_ held, so it may call Logins() or Received(), which lock
    // it.
    while (!done(*this)) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

std::string ActiServer::Message(uint32_t code, int32_t length, const std::string& body)
{
    std::string m = "ACTi";
    // Both fields go out lowest byte first: code 0x0102 becomes 02 01 00 00. The length is sent as
    // given and not taken from the body, so the two can disagree.
    unsigned char c[4] = {static_cast<unsigned char>(code), static_cast<unsigned char>(code >> 8),
                          static_cast<unsigned char>(code >> 16), static_cast<unsigned char>(code >> 24)};
    uint32_t l = static_cast<uint32_t>(length);
    unsigned char n[4] = {static_cast<unsigned char>(l), static_cast<unsigned char>(l >> 8),
                          static_cast<unsigned char>(l >> 16), static_cast<unsigned char>(l >> 24)};
    m.append(reinterpret_cast<char*>(c), 4);
    m.append(reinterpret_cast<char*>(n), 4);
    return m + body;
}

void ActiServer::Serve()
{
    while (!stop_) {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, 20) <= 0)
            continue;
        int c = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0)
            continue;
        int index = connections_++;
        {
            // The slot must exist before the thread starts, since Talk() appends to
            // received_[index]. Only this thread adds slots, so index and position stay equal.
            std::lock_guard<std::mutex> lock(mutex_);
            received_.push_back(std::string());
        }
        talkers_.emplace_back([this, c, index] {
            Talk(c, index);
            close(c);
        });
    }
}

void ActiServer::Talk(int fd, int index)
{
    ActiScript script;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!scripts_.empty()) {
            // With scripts A and B, three connections get A, B, B. next_ stops at the size, so a
            // script pushed later goes to the next connection that asks. With no scripts the
            // default ActiScript is used.
            script = scripts_[next_ < scripts_.size() ? next_ : scripts_.size() - 1];
            if (next_ < scripts_.size())
                ++next_;
        }
    }
    std::string login;
    char buf[512];
    while (login.size() < 128 && !stop_) {
        pollfd q{fd, POLLIN, 0};
        if (poll(&q, 1, 20) <= 0)
            continue;
        // Asks only for what is missing from the 128 bytes, so anything sent behind the log-in
        // stays in the socket for the recording loop below.
        ssize_t n = read(fd, buf, 128 - login.size());
        if (n <= 0)
            return;
        login.append(buf, static_cast<size_t>(n));
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        logins_.push_back(login);
    }
    if (script.loginReply.empty())
        return;
    send(fd, script.loginReply.data(), script.loginReply.size(), MSG_NOSIGNAL);
    // The recorder takes the reply with one read of up to 128 bytes: a
    // message right behind it would go with it.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    for (const std::string& piece : script.pieces) {
        if (stop_ || send(fd, piece.data(), piece.size(), MSG_NOSIGNAL) < 0)
            return;
        // Pauses end early when the server stops.
        for (int waited = 0; waited < script.pauseMs && !stop_; waited += 5)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (script.closeAfter)
        return;
    while (!stop_) {
        pollfd q{fd, POLLIN, 0};
        if (poll(&q, 1, 20) <= 0)
            continue;
        ssize_t n = read(fd, buf, sizeof(buf));
        if (n <= 0)
            return;
        std::lock_guard<std::mutex> lock(mutex_);
        received_[static_cast<size_t>(index)].append(buf, static_cast<size_t>(n));
    }
}
