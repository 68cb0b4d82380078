// A scriptable TCP server on 127.0.0.1 for tests: the fake camera, the fake
// recorder, the fake peer of any client in the library.
//
// LoopbackServer listens on an ephemeral port (port()) and serves every
// accepted connection on a thread of its own by playing a LoopbackScript:
//
//   LoopbackServer server;
//   server.SetScript(LoopbackScript()
//                        .ReadRequest()                        // read and record the head
//                        .SendLine("HTTP/1.0 200 OK")          // any status line
//                        .SendSplit("ab\r\n\r\nbody", 2, 50)   // 2-byte writes, 50 ms apart
//                        .Close());                            // also the end of every script
//   ... client talks to 127.0.0.1:server.port() ...
//   server.requests()[0].target == "/cgi/x?a=1"
//
// Scripts are per connection: PushScript queues scripts for the next
// connections in order, SetScript gives the one for every connection after
// those (the default script closes at once). Steps can be raw bytes, pieces
// with pauses, pauses, reading the request, reading to the client's close,
// silence (accept and send nothing), close, reset, or a callback that talks
// on the LoopbackConnection itself.
//
// ReadRequest takes any HTTP-style head (RTSP too: "OPTIONS rtsp://... RTSP/1.0")
// and may be repeated on one connection; bytes past one request stay for the
// next. A callback step can run an endless stream until the client leaves:
//
//   .Call([](LoopbackConnection& c) {
//       while (!c.Stopping() && c.Send(part) && c.Pause(40)) {}
//   })
//
// What clients sent is recorded: every request read by a ReadRequest step
// (requests(), in the order they were read) and every byte each connection
// received (received(), by connection in order of acceptance).
//
// Every wait is bounded (kStepTimeoutMs unless a step says otherwise) and ends
// early when the server stops; the destructor closes the listener, wakes
// every connection, and joins all threads.
//
// LoopbackHttpServer on top routes requests by method and target prefix to a
// canned reply or to a callback that produces one, one request per connection
// (HTTP/1.0 style: the server closes after its reply). A reply marked
// keepAlive holds the connection open instead: the next request on it is
// answered too, and the connection ends when the client closes it, after
// kStepTimeoutMs of quiet, or when the server stops.
#ifndef EKVANE_TESTS_SUPPORT_LOOPBACKSERVER_H
#define EKVANE_TESTS_SUPPORT_LOOPBACKSERVER_H

#include <atomic>
#include <condition_variable>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// One request as the server read it.
struct LoopbackRequest {
    std::string head;         // as received, up to and including the empty line
    std::string requestLine;  // first line without its line end
    std::string method;       // "GET"
    std::string target;       // "/cgi/x?a=1"
    std::string version;      // "HTTP/1.0"
    std::vector<std::pair<std::string, std::string>> headers;  // in order; values trimmed
    std::string body;         // Content-Length bytes after the head (none without that header)
    bool complete = false;    // the head's empty line and the whole body arrived

    // The first header of that name, case-insensitive; empty when absent.
    std::string Header(const std::string& name) const;
    bool HasHeader(const std::string& name) const;
    // Number of headers of that name.
    int HeaderCount(const std::string& name) const;
};

class LoopbackServer;

// One accepted connection, as script steps and callbacks see it.
class LoopbackConnection {
public:
    int fd() const { return fd_; }
    int index() const { return index_; }   // 0 for the first accepted connection
    // Writes all bytes; false when the peer is gone.
    bool Send(const std::string& bytes);
    // Reads what arrives within timeoutMs (at most 64 KiB at once); empty at
    // the end of the stream, on time-out or when the server stops.
    std::string ReadSome(int timeoutMs);
    // Reads one request head and its body, records it with the server and
    // returns it; false when the head did not arrive in time.
    bool ReadRequest(LoopbackRequest& request, int timeoutMs);
    // Reads until the client closes; false when it did not within timeoutMs.
    bool ReadUntilClose(int timeoutMs);
    // Whether unread bytes are there or arrive within timeoutMs; false at the
    // end of the stream, on time-out or when the server stops.
    bool WaitForData(int timeoutMs);
    // Sleeps, ending early when the server stops; false when it stopped.
    bool Pause(int ms);
    bool Stopping() const;
    // Every byte received so far on this connection.
    std::string Received() const;

private:
    friend class LoopbackServer;
    LoopbackConnection(LoopbackServer& server, int fd, int index)
        : server_(server), fd_(fd), index_(index) {}
    // 1 data appended to pending_, 0 end of stream, -1 time-out/stop/failure.
    int Fill(int timeoutMs);

    LoopbackServer& server_;
    int fd_;
    int index_;
    bool eof_ = false;
    std::string pending_;   // received and not yet taken by a request
};

class LoopbackScript {
public:
    using StepFn = std::function<bool(LoopbackConnection&)>;   // false ends the script

    LoopbackScript& Send(const std::string& bytes);
    LoopbackScript& SendLine(const std::string& line);       // the line and CR LF
    // The bytes in writes of piece bytes, pauseMs apart.
    LoopbackScript& SendSplit(const std::string& bytes, size_t piece, int pauseMs);
    LoopbackScript& Pause(int ms);
    // Reads and records one request (head and Content-Length body).
    LoopbackScript& ReadRequest(int timeoutMs = kStepTimeoutMs);
    LoopbackScript& ReadUntilClose(int timeoutMs = kStepTimeoutMs);
    // Sends nothing; reads and records what comes until the client closes,
    // ms pass or the server stops.
    LoopbackScript& Silence(int ms = kStepTimeoutMs);
    // Ends the script: the connection is closed (as at the end of any script).
    LoopbackScript& Close();
    // Ends the script with a reset (RST) instead of an orderly close.
    LoopbackScript& Reset();
    LoopbackScript& Call(std::function<void(LoopbackConnection&)> step);
    LoopbackScript& Step(StepFn step);

    static const int kStepTimeoutMs = 10000;

private:
    friend class LoopbackServer;
    std::vector<StepFn> steps_;
    bool reset_ = false;
};

class LoopbackServer {
public:
    struct Options {
        // false: listen but never accept, so once the backlog is full further
        // connects stay pending (a peer that never completes a connect).
        bool accept = true;
        int backlog = 64;
    };

    LoopbackServer();
    explicit LoopbackServer(const Options& options);
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    // false when the listener could not be set up (port() is then 0).
    bool listening() const { return listener_ >= 0; }
    int port() const { return port_; }

    void SetScript(const LoopbackScript& script);
    void PushScript(const LoopbackScript& script);

    int connections() const;                      // accepted so far
    std::vector<LoopbackRequest> requests() const;
    std::vector<std::string> received() const;
    // Whether n requests were recorded / n connections finished within timeoutMs.
    bool WaitForRequests(size_t n, int timeoutMs) const;
    bool WaitForFinished(int n, int timeoutMs) const;

    // Stops accepting, wakes and joins every connection; the destructor does it too.
    void Stop();

private:
    friend class LoopbackConnection;
    struct Worker {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };

    void AcceptLoop();
    void Serve(int fd, int index, LoopbackScript script);
    void Record(const LoopbackRequest& request);
    void AddReceived(int index, const std::string& bytes);
    int StopFd() const { return stopPipe_[0]; }

    Options options_;
    int listener_ = -1;
    int port_ = 0;
    int stopPipe_[2] = {-1, -1};
    std::atomic<bool> stopping_{false};

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    LoopbackScript defaultScript_;
    std::list<LoopbackScript> queued_;
    std::vector<LoopbackRequest> requests_;
    std::vector<std::string> received_;
    int accepted_ = 0;
    int finished_ = 0;

    std::vector<int> live_;       // descriptors of connections being served
    std::list<Worker> workers_;   // touched by the accept thread and Stop only
    std::thread acceptThread_;
};

// The peers that hold a client longest, each after reading the request: one
// that sends the reply a byte every 0.5 s, one a byte every 2 s, a silent
// one, and one that sends the reply whole and keeps the connection open.
// The pauses are real time divided by scale, for a test that runs its clock
// scale times as fast (ScaledClock). Each ends when the client leaves or the
// server stops.
struct HostilePeer {
    const char* name;
    LoopbackScript script;
};
std::vector<HostilePeer> HostileHttpPeers(const std::string& reply, int scale = 1);

// A reply of the HTTP layer.
struct LoopbackHttpReply {
    std::string statusLine = "HTTP/1.0 200 OK";
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    bool contentLength = true;   // add a Content-Length header for the body
    // Non-empty: sent as they stand instead of the fields above.
    std::string raw;
    // The connection stays open after the reply for further requests.
    bool keepAlive = false;

    static LoopbackHttpReply Ok(const std::string& body, const std::string& contentType = "text/plain");
    static LoopbackHttpReply Status(int status, const std::string& reason);
    std::string Bytes() const;
};

class LoopbackHttpServer {
public:
    using Handler = std::function<LoopbackHttpReply(const LoopbackRequest&)>;

    LoopbackHttpServer();
    int port() const { return server_.port(); }
    bool listening() const { return server_.listening(); }

    // A request whose method equals method (empty: any) and whose target
    // begins with prefix gets the reply; the first matching route wins.
    void Route(const std::string& method, const std::string& prefix, const LoopbackHttpReply& reply);
    void Route(const std::string& method, const std::string& prefix, Handler handler);
    // The reply when no route matches (404 unless set).
    void SetFallback(const LoopbackHttpReply& reply);

    std::vector<LoopbackRequest> requests() const { return server_.requests(); }
    bool WaitForRequests(size_t n, int timeoutMs) const { return server_.WaitForRequests(n, timeoutMs); }
    LoopbackServer& server() { return server_; }

private:
    struct RouteEntry {
        std::string method;
        std::string prefix;
        Handler handler;
    };
    LoopbackHttpReply Answer(const LoopbackRequest& request);

    mutable std::mutex mutex_;
    std::vector<RouteEntry> routes_;
    LoopbackHttpReply fallback_;
    LoopbackServer server_;   // last: its threads stop before the routes go
};

#endif
