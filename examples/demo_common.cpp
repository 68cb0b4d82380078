/*
 * Gives the example programs their command line handling, step reports, small loopback servers,
 * file helpers and a mail sink. The servers share one pattern: the constructor opens a listener
 * through DemoListen and starts a thread, which reads a request head, sends a reply and closes the
 * connection, and the destructor ends and joins that thread. A port of 0 after construction means
 * that nothing is listening. DemoSetUp comes first in a program, since it sets the database host
 * and the path root that later calls use.
 */
#include "demo_common.h"

#include "foundation/ekdb.h"
#include "platform/syspaths.h"
#include "platform/zumtexec.h"
#include "support/jpegencode.h"

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Options are applied only after the whole line has been read. An unknown word, or an option
// without its value, prints the usage and returns false with nothing applied.
bool DemoSetUp(int argc, char** argv, DemoArgs& args)
{
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--db-host") == 0 && i + 1 < argc) {
            args.dbHost = argv[++i];
        } else if (strcmp(argv[i], "--root") == 0 && i + 1 < argc) {
            args.root = argv[++i];
        } else {
            fprintf(stderr, "usage: %s [--db-host SOCKET_FOLDER] [--root FOLDER]\n", argv[0]);
            return false;
        }
    }
    // Writing to a connection the peer has closed then returns an error instead of ending the
    // process.
    signal(SIGPIPE, SIG_IGN);
    // gszDBHost is a bare pointer, so the text behind it must outlive this call and the caller's
    // args; the static string provides that.
    static std::string host;
    host = args.dbHost;
    if (!host.empty())
        gszDBHost = host.c_str();
    if (!args.root.empty() && EKSysPathSetRoot(args.root) != 0) {
        fprintf(stderr, "cannot use %s as the path root\n", args.root.c_str());
        return false;
    }
    return true;
}

bool DemoStep(const std::string& what, bool ok)
{
    printf("  [%s] %s\n", ok ? " ok " : "FAIL", what.c_str());
    // Flushed at once, so the outcome is visible during a long next step even when the output goes
    // to a pipe.
    fflush(stdout);
    return ok;
}

// Red rises from left to right, green from top to bottom, and blue depends on the seed alone. At
// width 320, x 160 and seed 1, red is 160 * 255 / 320 = 127, plus 6, so 133. Values past 255 wrap:
// seed 26 gives blue 258, stored as 2.
std::string DemoJpeg(int width, int height, int seed)
{
    return EncodeJpeg(width, height, JpegEncoding(), [&](int y, unsigned char* row) {
        for (int x = 0; x < width; ++x) {
            row[x * 3] = static_cast<unsigned char>((x * 255 / width + seed * 6) & 0xFF);
            row[x * 3 + 1] = static_cast<unsigned char>(y * 255 / height);
            row[x * 3 + 2] = static_cast<unsigned char>(128 + seed * 5);
        }
    });
}

// The zeroed address leaves the port at 0, which asks the system for a free one; getsockname then
// tells which it was. On failure *port is left unchanged. The caller owns the descriptor, which is
// not passed on to programs the process starts.
int DemoListen(int* port)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in address;
    memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(fd, 8) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        close(fd);
        return -1;
    }
    *port = ntohs(address.sin_port);
    return fd;
}

// The result may hold bytes past the empty line, as each read takes up to 1024 bytes, and it may
// be incomplete after a timeout or a close. The wait applies to each read, so a slow sender can
// take longer in total.
std::string DemoReadHead(int fd, int waitMs)
{
    std::string head;
    char chunk[1024];
    while (head.find("\r\n\r\n") == std::string::npos) {
        pollfd in = {fd, POLLIN, 0};
        if (poll(&in, 1, waitMs) <= 0)
            break;
        ssize_t n = recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0)
            break;
        head.append(chunk, static_cast<size_t>(n));
    }
    return head;
}

void DemoSendAll(int fd, const std::string& bytes)
{
    size_t sent = 0;
    while (sent < bytes.size()) {
        // send may take only part of the bytes, so the loop goes on from where it stopped. An
        // error ends it without a report to the caller.
        ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return;
        sent += static_cast<size_t>(n);
    }
}

DemoHttpServer::DemoHttpServer(std::string reply) : reply_(std::move(reply))
{
    listener_ = DemoListen(&port_);
    if (listener_ >= 0)
        thread_ = std::thread([this] { ServeOne(); });
}

DemoHttpServer::~DemoHttpServer()
{
    Join();
    if (listener_ >= 0)
        close(listener_);
}

// May be called repeatedly, as the destructor calls it too. If no client ever connects, it returns
// when the 15 second wait in ServeOne runs out.
void DemoHttpServer::Join()
{
    if (thread_.joinable())
        thread_.join();
}

void DemoHttpServer::ServeOne()
{
    pollfd entry = {listener_, POLLIN, 0};
    if (poll(&entry, 1, 15000) <= 0)
        return;
    int fd = accept(listener_, nullptr, nullptr);
    if (fd < 0)
        return;
    std::string head = DemoReadHead(fd, 5000);
    // Stored before the reply is sent, and left empty when no connection came.
    requestLine_ = head.substr(0, head.find("\r\n"));
    DemoSendAll(fd, reply_);
    close(fd);
}

DemoHttpCamera::DemoHttpCamera(std::function<std::string(const std::string& head)> answer)
    : answer_(std::move(answer))
{
    listener_ = DemoListen(&port_);
    if (listener_ < 0)
        port_ = 0;
    else
        thread_ = std::thread([this] { Serve(); });
}

DemoHttpCamera::~DemoHttpCamera()
{
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
    if (listener_ >= 0)
        close(listener_);
}

void DemoHttpCamera::Serve()
{
    while (!stop_) {
        pollfd entry = {listener_, POLLIN, 0};
        if (poll(&entry, 1, 100) <= 0)
            continue;
        int fd = accept(listener_, nullptr, nullptr);
        if (fd < 0)
            continue;
        std::string head = DemoReadHead(fd, 5000);
        // Counted before the reply goes out, so a client that has its answer finds its request in
        // the count. The answer function runs on this thread, so data it shares with the caller
        // needs its own protection.
        ++requests_;
        DemoSendAll(fd, answer_(head));
        close(fd);
    }
}

DemoMjpegCamera::DemoMjpegCamera(std::vector<std::string> frames) : frames_(std::move(frames))
{
    listener_ = DemoListen(&port_);
    if (listener_ < 0)
        port_ = 0;
    else
        thread_ = std::thread([this] { Serve(); });
}

DemoMjpegCamera::~DemoMjpegCamera()
{
    stop_ = true;
    if (listener_ >= 0) {
        // Serve waits in accept without a timeout, so setting the flag is not enough to wake it.
        // On Linux, shutdown makes that accept fail, which lets the join below return.
        shutdown(listener_, SHUT_RDWR);
        close(listener_);
    }
    if (thread_.joinable())
        thread_.join();
}

void DemoMjpegCamera::Serve()
{
    while (!stop_) {
        int fd = accept(listener_, nullptr, nullptr);
        if (fd < 0)
            return;
        DemoReadHead(fd, 5000);
        DemoSendAll(fd, "HTTP/1.0 200 OK\r\n"
                        "Content-Type: multipart/x-mixed-replace; boundary=frame\r\n\r\n");
        // A client that leaves early does not shorten the loop: the sends fail quietly and the
        // remaining frames are still paced out before the next client is accepted.
        for (const std::string& frame : frames_) {
            if (stop_)
                break;
            std::string part = "--frame\r\nContent-Type: image/jpeg\r\nContent-Length: " +
                               std::to_string(frame.size()) + "\r\n\r\n";
            DemoSendAll(fd, part + frame + "\r\n");
            usleep(20000);
        }
        // The boundary that starts the next part ends the last one.
        DemoSendAll(fd, "--frame\r\n");
        close(fd);
    }
}

std::string DemoReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool DemoWriteFile(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    return static_cast<bool>(out);
}

// The mail language is chosen only after the text file has been written.
bool DemoInstallTexts()
{
    std::string texts = std::string(EKSysPath(EK_PATH_TEXTS_DIR)) + "/enu.conf";
    return DemoWriteFile(texts,
                         DemoReadFile(std::string(EKVANE_SOURCE_DIR) + "/platform/texts/enu.conf")) &&
           DemoWriteFile(EKSysPath(EK_PATH_KYVOINFO_CONF), "maillang=enu\n");
}

DemoSmtpSink::DemoSmtpSink(const std::string& folder) : folder_(folder)
{
    std::string portFile = folder_ + "/port";
    pid_ = ZUMTSpawn({"/usr/bin/python3", std::string(EKVANE_SOURCE_DIR) + "/tests/support/smtpsink.py",
                      "--port-file", portFile, "--out-dir", folder_},
                     true);
    // A missing or empty port file reads as 0 and is tried again, up to 2000 times 10 ms, about 20
    // seconds. If the child did not start or names no port, port() stays 0.
    for (int i = 0; pid_ > 0 && i < 2000 && port_ == 0; ++i) {
        port_ = atoi(DemoReadFile(portFile).c_str());
        if (port_ == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

DemoSmtpSink::~DemoSmtpSink()
{
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        // Collects the ended child, so that it does not remain as a zombie and has stopped before
        // the object is gone.
        waitpid(pid_, nullptr, 0);
    }
}

// Looks for the marker of the first mail only, the one Mail reads. It checks every 10 ms, so a
// timeout of 25 gives three looks, and one of 0 returns false without looking.
bool DemoSmtpSink::WaitForMail(int timeoutMs) const
{
    for (int waited = 0; waited < timeoutMs; waited += 10) {
        if (access((folder_ + "/0.done").c_str(), F_OK) == 0)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}
