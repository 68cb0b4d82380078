// A TCP server on 127.0.0.1 whose answers are a script: each accepted
// connection is handed to a function on the server's thread, one after the
// other. For RTSP and HTTP peers that must misbehave on demand (refusals,
// silence, broken streams).
#ifndef EKVANE_TESTS_SUPPORT_SCRIPTEDSERVER_H
#define EKVANE_TESTS_SUPPORT_SCRIPTEDSERVER_H

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class ScriptedServer {
public:
    class Connection {
    public:
        Connection(int fd, const std::atomic<bool>& stopping) : fd_(fd), stopping_(stopping) {}
        // Reads one request head (to the empty line) and its Content-Length
        // body; false when the peer closed or the server stops.
        bool ReadRequest(std::string& request);
        bool Write(const std::string& data);
        // Waits until the peer closes or the server stops.
        void WaitClose();
        int Fd() const { return fd_; }
        bool Stopping() const { return stopping_; }

    private:
        bool Fill();
        int fd_;
        const std::atomic<bool>& stopping_;
        std::string buffered_;
    };

    explicit ScriptedServer(std::function<void(Connection&)> script);
    ~ScriptedServer();
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

    int Port() const { return port_; }
    // Every request read through ReadRequest, oldest first.
    std::vector<std::string> Requests();
    int Connections() const { return connections_; }

private:
    void Run();

    std::function<void(Connection&)> script_;
    int listenFd_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int> connections_{0};
    std::mutex lock_;
    std::vector<std::string> requests_;
    std::thread thread_;
    friend class Connection;
    static thread_local ScriptedServer* current_;
};

// The value of a header in a request or reply head ("" when absent).
std::string HeaderValue(const std::string& head, const std::string& name);

#endif
