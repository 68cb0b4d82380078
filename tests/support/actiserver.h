// An ACTi camera's control port on 127.0.0.1: each connection reads the
// 128-byte log-in, answers it with the script's reply, sends the script's
// message pieces (a piece may wait for the camera's side to be asked to go
// on) and then holds the connection, recording every byte the recorder
// sends (keep-alives), until the recorder closes it.
#ifndef EKVANE_TESTS_SUPPORT_ACTISERVER_H
#define EKVANE_TESTS_SUPPORT_ACTISERVER_H

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct ActiScript {
    std::string loginReply = std::string(1, '\0');  // empty: close after the log-in
    std::vector<std::string> pieces;                 // sent one write each
    bool closeAfter = false;                         // close instead of holding
    int pauseMs = 5;                                 // after each piece (real time)
};

class ActiServer {
public:
    ActiServer();
    ~ActiServer();
    int port() const { return port_; }
    // Scripts for the next connections in order; the last one repeats.
    void PushScript(const ActiScript& script);
    int Connections() const { return connections_; }
    std::vector<std::string> Logins();
    // Bytes received after the log-in, per connection.
    std::vector<std::string> Received();
    // Waits (really, bounded) for the condition on this server's record.
    bool WaitFor(const std::function<bool(ActiServer&)>& done, int timeoutMs = 10000);

    // A camera message: header with the code and length field, then body.
    static std::string Message(uint32_t code, int32_t length, const std::string& body = "");

private:
    void Serve();
    void Talk(int fd, int index);
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> connections_{0};
    std::mutex mutex_;
    std::vector<ActiScript> scripts_;
    size_t next_ = 0;
    std::vector<std::string> logins_;
    std::vector<std::string> received_;
    std::vector<std::thread> talkers_;
    std::thread thread_;
};

#endif
