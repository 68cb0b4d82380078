/*
 * Serves scripted TCP conversations on loopback from one background thread, so a script that is
 * still busy keeps later clients waiting in the listen backlog. Accepting and reading both wait in
 * 20 ms polls that recheck a shared stopping flag, which is how the destructor gets the thread to
 * end. Requests are cut out of a buffer kept per connection, then recorded under a lock so that
 * the test's thread can copy the list at any time.
 */
#include "support/scriptedserver.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

thread_local ScriptedServer* ScriptedServer::current_ = nullptr;

ScriptedServer::ScriptedServer(std::function<void(Connection&)> script)
    : script_(std::move(script))
{
    listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int on = 1;
    setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
        listen(listenFd_, 16) == 0 &&
        getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port_ = ntohs(address.sin_port);
    // Started last: port_ is already set and the thread does not write it, so Port needs no lock.
    thread_ = std::thread([this] { Run(); });
}

ScriptedServer::~ScriptedServer()
{
    // The flag has to precede the join, since it is what ends Run's loop, and the socket stays
    // open until Run has stopped polling it.
    stopping_ = true;
    thread_.join();
    close(listenFd_);
}

std::vector<std::string> ScriptedServer::Requests()
{
    std::lock_guard<std::mutex> guard(lock_);
    return requests_;
}

void ScriptedServer::Run()
{
    current_ = this;
    while (!stopping_) {
        pollfd entry = {listenFd_, POLLIN, 0};
        if (poll(&entry, 1, 20) <= 0)
            continue;
        int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        ++connections_;
        Connection connection(fd, stopping_);
        script_(connection);
        close(fd);
    }
}

bool ScriptedServer::Connection::Fill()
{
    while (!stopping_) {
        pollfd entry = {fd_, POLLIN, 0};
        int ready = poll(&entry, 1, 20);
        if (ready < 0)
            return false;
        if (ready == 0)
            continue;
        char chunk[4096];
        ssize_t n = read(fd_, chunk, sizeof(chunk));
        if (n <= 0)
            return false;
        buffered_.append(chunk, static_cast<size_t>(n));
        return true;
    }
    return false;
}

bool ScriptedServer::Connection::ReadRequest(std::string& request)
{
    size_t end;
    while ((end = buffered_.find("\r\n\r\n")) == std::string::npos) {
        if (!Fill())
            return false;
    }
    std::string head = buffered_.substr(0, end + 4);
    // Without the header atol gets "" and gives 0, so the request ends at its empty line.
    size_t body = static_cast<size_t>(atol(HeaderValue(head, "Content-Length").c_str()));
    while (buffered_.size() < head.size() + body) {
        if (!Fill())
            return false;
    }
    request = buffered_.substr(0, head.size() + body);
    // Bytes beyond this request stay buffered for the next call, which may then need no read at
    // all.
    buffered_.erase(0, head.size() + body);
    if (current_) {
        std::lock_guard<std::mutex> guard(current_->lock_);
        current_->requests_.push_back(request);
    }
    return true;
}

bool ScriptedServer::Connection::Write(const std::string& data)
{
    size_t done = 0;
    while (done < data.size()) {
        // MSG_NOSIGNAL makes a closed peer an error return; a SIGPIPE would by default end the
        // whole test process. send may take only part, hence the loop.
        ssize_t n = send(fd_, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

void ScriptedServer::Connection::WaitClose()
{
    while (Fill()) {
    }
}

std::string HeaderValue(const std::string& head, const std::string& name)
{
    size_t pos = 0;
    while (pos < head.size()) {
        size_t end = head.find("\r\n", pos);
        if (end == std::string::npos)
            end = head.size();
        std::string line = head.substr(pos, end - pos);
        // The length check keeps the index of the colon inside the line, and the colon keeps a
        // longer header name with the same beginning from matching.
        if (line.size() > name.size() && strncasecmp(line.c_str(), name.c_str(), name.size()) == 0 &&
            line[name.size()] == ':') {
            size_t value = line.find_first_not_of(" \t", name.size() + 1);
            return value == std::string::npos ? "" : line.substr(value);
        }
        pos = end + 2;
    }
    return "";
}
