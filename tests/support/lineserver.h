// A small TCP server on a 127.0.0.N of the test program's own, for peers
// whose port is fixed (the LevelOne level service on 19999): the program
// takes the first address, from one its process id picks, whose port is
// free, so parallel test programs never meet. Every connection gets the
// reply, optionally after reading a request head (HTTP style), then a close.
#ifndef EKVANE_TESTS_SUPPORT_LINESERVER_H
#define EKVANE_TESTS_SUPPORT_LINESERVER_H

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class LineServer {
public:
    // address empty: the program's own 127.0.0.N for that port (bound here).
    LineServer(const std::string& address, int port, bool readHead);
    ~LineServer();
    LineServer(const LineServer&) = delete;
    LineServer& operator=(const LineServer&) = delete;

    bool ok() const { return fd_ >= 0; }
    const std::string& address() const { return address_; }
    int port() const { return port_; }
    void SetReply(const std::string& reply);
    // >0: the reply goes out a byte at a time, this many milliseconds apart.
    void SetPace(int ms) { paceMs_ = ms; }
    int Connections() const { return connections_; }
    std::vector<std::string> Heads();

private:
    void Serve();
    std::string address_;
    int port_ = 0;
    bool readHead_;
    int fd_ = -1;
    std::atomic<bool> stop_{false};
    std::atomic<int> connections_{0};
    std::atomic<int> paceMs_{0};
    std::mutex mutex_;
    std::string reply_;
    std::vector<std::string> heads_;
    std::thread thread_;
};

#endif
