// What every example host program shares: its command line
// (--db-host SOCKET_FOLDER --root FOLDER) and a way to report steps.
#ifndef EKVANE_EXAMPLES_DEMO_COMMON_H
#define EKVANE_EXAMPLES_DEMO_COMMON_H

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

struct DemoArgs {
    std::string dbHost;   // socket folder of the database server; empty: the default
    std::string root;     // folder that holds the system's fixed paths; empty: the defaults
};

// Reads the command line and applies it (database settings, path root).
// false after printing the usage.
bool DemoSetUp(int argc, char** argv, DemoArgs& args);

// Prints one step's outcome; returns ok so a caller can chain checks.
bool DemoStep(const std::string& what, bool ok);

// A gradient picture of the size, encoded by libjpeg; seed varies it.
std::string DemoJpeg(int width, int height, int seed);

// A TCP listener on 127.0.0.1 on a port the system picks, with the port in
// *port; -1 on failure.
int DemoListen(int* port);

// A request head read up to its empty line, each wait bounded by waitMs.
std::string DemoReadHead(int fd, int waitMs);

// Sends all bytes unless the peer goes away.
void DemoSendAll(int fd, const std::string& bytes);

// A one-request HTTP server on 127.0.0.1 standing in for a camera or a
// gateway: it answers the first connection with reply (a whole response)
// and keeps the request line.
class DemoHttpServer {
public:
    explicit DemoHttpServer(std::string reply);
    ~DemoHttpServer();
    DemoHttpServer(const DemoHttpServer&) = delete;
    DemoHttpServer& operator=(const DemoHttpServer&) = delete;
    int port() const { return port_; }
    void Join();
    // Valid once Join has returned.
    const std::string& requestLine() const { return requestLine_; }

private:
    void ServeOne();

    std::string reply_;
    int listener_ = -1;
    int port_ = 0;
    std::string requestLine_;
    std::thread thread_;
};

// A simulated HTTP camera on 127.0.0.1: every connection carries one
// request, whose head the answer function turns into the whole reply.
class DemoHttpCamera {
public:
    explicit DemoHttpCamera(std::function<std::string(const std::string& head)> answer);
    ~DemoHttpCamera();
    DemoHttpCamera(const DemoHttpCamera&) = delete;
    DemoHttpCamera& operator=(const DemoHttpCamera&) = delete;

    // 0 when no listener could be made.
    int port() const { return port_; }
    int requests() const { return requests_; }

private:
    void Serve();

    std::function<std::string(const std::string&)> answer_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> requests_{0};
    std::thread thread_;
};

// A simulated MJPEG camera on 127.0.0.1: every connection gets the
// multipart stream of all frames, paced at about 50 frames per second, then
// a close.
class DemoMjpegCamera {
public:
    explicit DemoMjpegCamera(std::vector<std::string> frames);
    ~DemoMjpegCamera();
    DemoMjpegCamera(const DemoMjpegCamera&) = delete;
    DemoMjpegCamera& operator=(const DemoMjpegCamera&) = delete;
    int Port() const { return port_; }

private:
    void Serve();

    std::vector<std::string> frames_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// A whole file's bytes; empty when it cannot be read.
std::string DemoReadFile(const std::string& path);

bool DemoWriteFile(const std::string& path, const std::string& text);

// Installs the English notification texts and chooses them for mail.
bool DemoInstallTexts();

// The SMTP sink of the tests (tests/support/smtpsink.py), started as a
// child on a port it picks; it keeps each mail in folder as <n>.eml.
class DemoSmtpSink {
public:
    explicit DemoSmtpSink(const std::string& folder);
    ~DemoSmtpSink();
    DemoSmtpSink(const DemoSmtpSink&) = delete;
    DemoSmtpSink& operator=(const DemoSmtpSink&) = delete;
    int port() const { return port_; }
    bool WaitForMail(int timeoutMs) const;
    std::string Mail() const { return DemoReadFile(folder_ + "/0.eml"); }

private:
    std::string folder_;
    int pid_ = -1;
    int port_ = 0;
};

#endif
