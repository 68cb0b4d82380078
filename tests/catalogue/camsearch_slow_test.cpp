// The UPnP camera search end to end, inside a private network of its own:
// two cameras of our own (one answering searches, one only announcing
// itself) and a real media server (minidlna) that is found and is no camera.
#include "catalogue/camsearch.h"

#include "platform/syspaths.h"
#include "platform/zumtexec.h"
#include "support/logsearch.h"
#include "support/ownsignal.h"
#include "support/privatenet.h"
#include "support/startedprogram.h"
#include "support/temproot.h"

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/resource.h>
#include <sys/select.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

const char kSsdpGroup[] = "239.255.255.250";
const int kSsdpPort = 1900;

// The search reads manufacturer, model number, UDN and presentation URL from this text. The last
// twelve hex digits of the UDN carry the MAC, so uuid:axis-00408c1a2b3c is listed as
// 00:40:8C:1A:2B:3C. Arguments are inserted without escaping and must already be valid XML text.
std::string DescriptionXml(const char* manufacturer, const char* modelNumber, const char* udn,
                           const char* presentation)
{
    return std::string("<?xml version=\"1.0\"?>\r\n"
                       "<root xmlns=\"urn:schemas-upnp-org:device-1-0\">"
                       "<specVersion><major>1</major><minor>0</minor></specVersion><device>"
                       "<deviceType>urn:schemas-upnp-org:device:Basic:1</deviceType>"
                       "<friendlyName>test camera</friendlyName><manufacturer>") +
           manufacturer + "</manufacturer><modelName>Network Camera</modelName><modelNumber>" +
           modelNumber + "</modelNumber><UDN>" + udn + "</UDN><presentationURL>" + presentation +
           "</presentationURL></device></root>";
}

// A camera's UPnP side: its description over HTTP on loopback, and SSDP on
// the multicast group: answers to searches, announcements, or both.
class FakeUpnpCamera {
public:
    // from: the address announcements are sent from; empty for the
    // description's own address.
    FakeUpnpCamera(std::string description, bool answer, bool announce, std::string from = "")
        : xml(std::move(description)), answerSearches(answer), sendNotify(announce),
          source(std::move(from))
    {
    }
    // Serves its description from its own address (from), the one it
    // announces from, rather than from 127.0.0.1.
    void ServeFromSource() { httpAddress = source; }
    // A description made anew for every fetch (given the fetch's number).
    void DescribeEachFetch(std::function<std::string(int)> make) { describe = std::move(make); }
    // Sends its reply one byte a second.
    void Trickle() { trickle = true; }
    // Sends the description chunked, framed by frame (given the body).
    void Chunk(std::function<std::string(const std::string&)> frame) { chunk = std::move(frame); }
    ~FakeUpnpCamera() { Stop(); }

    // Opens the HTTP listener, then the SSDP socket, then the optional announcing socket, and
    // starts the worker last. The setup calls must come before this one, since the worker reads
    // their fields without a lock. On false no worker runs, and Stop or the destructor closes the
    // sockets already opened.
    bool Start()
    {
        http = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        // The port stays 0, so the kernel picks a free one and getsockname reads it back. Several
        // cameras can thus run side by side, and Location has a real port before anything is sent.
        addr.sin_family = AF_INET;
        inet_pton(AF_INET, httpAddress.c_str(), &addr.sin_addr);
        socklen_t len = sizeof(addr);
        if (http < 0 || bind(http, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
            listen(http, 8) != 0 ||
            getsockname(http, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            return false;
        httpPort = ntohs(addr.sin_port);

        udp = socket(AF_INET, SOCK_DGRAM, 0);
        int on = 1;
        // The cameras of a test each bind port 1900, next to the media server and the search
        // itself; without address reuse the second bind would fail.
        setsockopt(udp, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
        sockaddr_in any{};
        any.sin_family = AF_INET;
        any.sin_port = htons(kSsdpPort);
        ip_mreq group{};
        inet_pton(AF_INET, kSsdpGroup, &group.imr_multiaddr);
        // Membership and outgoing multicast are both tied to loopback, where the search under test
        // runs.
        group.imr_interface.s_addr = htonl(INADDR_LOOPBACK);
        in_addr loop{};
        loop.s_addr = htonl(INADDR_LOOPBACK);
        if (udp < 0 || bind(udp, reinterpret_cast<sockaddr*>(&any), sizeof(any)) != 0 ||
            setsockopt(udp, IPPROTO_IP, IP_ADD_MEMBERSHIP, &group, sizeof(group)) != 0 ||
            setsockopt(udp, IPPROTO_IP, IP_MULTICAST_IF, &loop, sizeof(loop)) != 0)
            return false;
        // Binding a separate socket to the source address makes announcements arrive from there,
        // while the SSDP socket goes on receiving on any address.
        if (!source.empty()) {
            notifier = socket(AF_INET, SOCK_DGRAM, 0);
            sockaddr_in from{};
            from.sin_family = AF_INET;
            inet_pton(AF_INET, source.c_str(), &from.sin_addr);
            // The interface is chosen by index, so the source address comes from the bind alone.
            ip_mreqn through{};
            through.imr_ifindex = static_cast<int>(if_nametoindex("lo"));
            if (notifier < 0 ||
                bind(notifier, reinterpret_cast<sockaddr*>(&from), sizeof(from)) != 0 ||
                setsockopt(notifier, IPPROTO_IP, IP_MULTICAST_IF, &through, sizeof(through)) != 0)
                return false;
        }
        // Set before the thread starts, because Serve leaves its loop as soon as it sees false.
        running = true;
        worker = std::thread([this] { Serve(); });
        return true;
    }

    // May be called more than once: the exchange lets one call join the worker, and the
    // descriptors are set to -1 after closing. The join comes first because the worker uses the
    // sockets and the slow list without a lock, and a descriptor closed under it could be reused
    // by another open.
    void Stop()
    {
        if (running.exchange(false))
            worker.join();
        for (Slow& slow : slows)
            close(slow.fd);
        slows.clear();
        if (http >= 0)
            close(http);
        if (udp >= 0)
            close(udp);
        if (notifier >= 0)
            close(notifier);
        http = udp = notifier = -1;
    }

    // Meaningful once Start has stored the port; before that it would name port 0.
    std::string Location() const
    {
        return "http://" + httpAddress + ":" + std::to_string(httpPort) + "/desc.xml";
    }

    // Returns a copy made under the lock, since the worker may append to the list while a test
    // walks the result.
    std::vector<int> SearchMx()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return mxSeen;
    }

    // Counts replies sent in one go; trickled replies are counted separately and do not appear
    // here.
    int DescriptionsServed() const { return served; }
    // Trickled replies begun, and the longest time (ms) a client stayed on
    // one of them before it hung up.
    int TrickleConnections() const { return trickled; }
    long long LongestTrickleMs() const { return longestTrickle; }

private:
    // One thread serves HTTP, SSDP, trickled replies and announcements in turn. The 50 ms poll
    // timeout bounds how late a trickled byte, an announcement or the stop flag is noticed when no
    // packet arrives.
    void Serve()
    {
        // Starting at the current time sends the first announcement on the first round.
        auto nextNotify = std::chrono::steady_clock::now();
        while (running) {
            pollfd fds[2] = {{http, POLLIN, 0}, {udp, POLLIN, 0}};
            poll(fds, 2, 50);
            if (fds[0].revents & POLLIN)
                AnswerHttp();
            TrickleOn();
            if (fds[1].revents & POLLIN)
                AnswerSsdp();
            if (sendNotify && std::chrono::steady_clock::now() >= nextNotify) {
                Announce();
                // Adding to the planned time rather than to the current one keeps the average pace
                // at 400 ms even when a round runs late.
                nextNotify += std::chrono::milliseconds(400);
            }
        }
    }

    void AnswerHttp()
    {
        int client = accept(http, nullptr, nullptr);
        if (client < 0)
            return;
        std::string request;
        char buffer[2048];
        pollfd p = {client, POLLIN, 0};
        // Reads until the blank line that ends the request headers. A client that sends nothing
        // for two seconds is answered anyway, so a silent one cannot hold up the worker for good.
        while (request.find("\r\n\r\n") == std::string::npos && poll(&p, 1, 2000) > 0) {
            ssize_t n = read(client, buffer, sizeof(buffer));
            if (n <= 0)
                break;
            request.append(buffer, static_cast<size_t>(n));
        }
        // The maker gets the number of descriptions served so far, so the first fetch is number 0
        // and the next one 1.
        std::string body = describe ? describe(served) : xml;
        std::string reply = chunk ? "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\n"
                                    "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n" +
                                        chunk(body)
                                  : "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: " +
                                        std::to_string(body.size()) +
                                        "\r\nConnection: close\r\n\r\n" + body;
        // Ownership of the client socket passes to the slow list; TrickleOn or Stop closes it.
        // Returning here keeps the worker free to serve other clients between bytes.
        if (trickle) {
            slows.push_back({client, reply, 0, std::chrono::steady_clock::now(),
                             std::chrono::steady_clock::now()});
            ++trickled;
            return;
        }
        // MSG_NOSIGNAL turns a client that has hung up into a failed send, where SIGPIPE would end
        // the process.
        if (send(client, reply.data(), reply.size(), MSG_NOSIGNAL) > 0)
            ++served;
        close(client);
    }

    // One byte a second to each trickled client; a client that hung up is
    // timed and dropped.
    void TrickleOn()
    {
        auto now = std::chrono::steady_clock::now();
        for (auto it = slows.begin(); it != slows.end();) {
            char byte;
            pollfd p = {it->fd, POLLIN, 0};
            // A socket that is readable but yields no byte has been closed or has failed. A
            // left-over request byte is read and dropped, and the client stays.
            bool gone = poll(&p, 1, 0) > 0 && recv(it->fd, &byte, 1, MSG_DONTWAIT) <= 0;
            // Once the whole reply is out nothing more is sent, but the connection stays open
            // until the client leaves, so its full stay is measured.
            if (!gone && now >= it->next && it->sent < it->reply.size()) {
                gone = send(it->fd, it->reply.data() + it->sent, 1, MSG_NOSIGNAL) != 1;
                ++it->sent;
                it->next = now + std::chrono::seconds(1);
            }
            if (!gone) {
                ++it;
                continue;
            }
            long long ms =
                std::chrono::duration_cast<std::chrono::milliseconds>(now - it->start).count();
            // Compare and store need no lock, as the worker is the one thread that writes this
            // value; the atomic is for the test thread that reads it.
            if (ms > longestTrickle)
                longestTrickle = ms;
            close(it->fd);
            // erase returns the following element, so the loop must not advance the iterator
            // again.
            it = slows.erase(it);
        }
    }

    void AnswerSsdp()
    {
        char buffer[2048];
        sockaddr_in from{};
        socklen_t len = sizeof(from);
        ssize_t n = recvfrom(udp, buffer, sizeof(buffer) - 1, 0,
                             reinterpret_cast<sockaddr*>(&from), &len);
        if (n <= 0)
            return;
        std::string packet(buffer, static_cast<size_t>(n));
        // The socket is in the multicast group and so also receives announcements, from this
        // camera and from others; these are dropped here.
        if (packet.compare(0, 8, "M-SEARCH") != 0)
            return;
        std::istringstream lines(packet);
        std::string line;
        // Stays -1 when the request has no MX header, which keeps that case apart from MX: 0.
        int mx = -1;
        bool rootSearch = false;
        while (std::getline(lines, line)) {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            // Header names may come in any case, so the upper-case copy is used to recognise them,
            // while the values are read from the original line.
            std::string upper = line;
            for (char& c : upper)
                c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
            if (upper.compare(0, 3, "MX:") == 0)
                mx = atoi(line.c_str() + 3);
            if (upper.compare(0, 3, "ST:") == 0)
                rootSearch = line.find("upnp:rootdevice") != std::string::npos ||
                             line.find("ssdp:all") != std::string::npos;
        }
        {
            // Recorded before the decision to answer, so a camera that just announces still notes
            // the searches it hears.
            std::lock_guard<std::mutex> lock(mutex);
            mxSeen.push_back(mx);
        }
        // A search for some other device type gets no answer, as from a real device.
        if (!answerSearches || !rootSearch)
            return;
        std::string reply = "HTTP/1.1 200 OK\r\nCACHE-CONTROL: max-age=1800\r\nEXT:\r\n"
                            "LOCATION: " + Location() +
                            "\r\nSERVER: Linux/5 UPnP/1.0 testcam/1\r\n"
                            "ST: upnp:rootdevice\r\nUSN: uuid:test-camera::upnp:rootdevice\r\n\r\n";
        // The answer goes by unicast to the address and port the search came from, not to the
        // group.
        sendto(udp, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from), len);
    }

    void Announce()
    {
        // LOCATION names the HTTP address, which differs from the sending address when a source is
        // set without ServeFromSource. The spoofing camera relies on that difference.
        std::string notify = "NOTIFY * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\n"
                             "CACHE-CONTROL: max-age=1800\r\nLOCATION: " + Location() +
                             "\r\nNT: upnp:rootdevice\r\nNTS: ssdp:alive\r\n"
                             "SERVER: Linux/5 UPnP/1.0 testcam/1\r\n"
                             "USN: uuid:announcing-camera::upnp:rootdevice\r\n\r\n";
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(kSsdpPort);
        inet_pton(AF_INET, kSsdpGroup, &to.sin_addr);
        // Uses the socket bound to the source address when there is one, otherwise the shared SSDP
        // socket. Only packets the kernel accepted are counted.
        if (sendto(notifier >= 0 ? notifier : udp, notify.data(), notify.size(), 0,
                   reinterpret_cast<sockaddr*>(&to), sizeof(to)) > 0)
            ++announced;
    }

public:
    int Announced() const { return announced; }

private:

    // A reply in progress: how much of it is sent, when the client connected and when the next
    // byte is due. It owns the descriptor until it is erased or Stop runs.
    struct Slow {
        int fd;
        std::string reply;
        size_t sent;
        std::chrono::steady_clock::time_point start;
        std::chrono::steady_clock::time_point next;
    };

    std::string xml;
    // When set, takes the place of xml for each fetch.
    std::function<std::string(int)> describe;
    std::function<std::string(const std::string&)> chunk;
    bool trickle = false;
    std::vector<Slow> slows;
    // The counters are atomic because the worker updates them while the test thread polls them.
    // The slow list is left plain, as Stop touches it only after the join.
    std::atomic<int> trickled{0};
    std::atomic<long long> longestTrickle{0};
    // Where the description is served and what Location names; loopback unless ServeFromSource
    // replaces it.
    std::string httpAddress = "127.0.0.1";
    bool answerSearches;
    bool sendNotify;
    std::string source;
    int http = -1;
    int udp = -1;
    int notifier = -1;
    std::atomic<int> announced{0};
    int httpPort = 0;
    std::atomic<bool> running{false};
    std::atomic<int> served{0};
    std::thread worker;
    // Guards mxSeen alone.
    std::mutex mutex;
    std::vector<int> mxSeen;
};

// minidlna, started by the test inside the private network, logging to a
// file; stopped by its pid.
class MediaServer {
public:
    static constexpr int kStartSeconds = 10;

    explicit MediaServer(const std::string& folder) : dir(folder) {}
    ~MediaServer() { Stop(); }

    // Returns true once the server accepts connections on its HTTP port. On a timeout the child is
    // still running and pid is kept, so Stop or the destructor ends it.
    bool Start()
    {
        const char* program = nullptr;
        // When both paths exist, the later one is used.
        for (const char* path : {"/usr/sbin/minidlnad", "/usr/bin/minidlnad"}) {
            if (access(path, X_OK) == 0)
                program = path;
        }
        if (program == nullptr)
            return false;
        // The empty name comes first and creates the folder itself, which has to exist before the
        // three below it.
        for (const char* sub : {"", "/media", "/db", "/log"})
            mkdir((dir + sub).c_str(), 0755);
        // The http=debug log level is what makes the server write the requests it receives;
        // DescriptionFetched searches for one of them.
        std::string conf = dir + "/minidlna.conf";
        if (!WriteFile(conf, "port=8200\nnetwork_interface=lo\nmedia_dir=" + dir +
                                 "/media\ndb_dir=" + dir + "/db\nlog_dir=" + dir +
                                 "/log\nfriendly_name=private media\ninotify=no\n"
                                 "notify_interval=2\nlog_level=general=warn,http=debug\n"))
            return false;
        std::string pidFile = dir + "/minidlna.pid";
        std::string logFile = dir + "/minidlna.out";
        pid = fork();
        if (pid == 0) {
            int fd = open(logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            // Standard output and error both go to the file, since the log is read back after the
            // server has stopped.
            dup2(fd, 1);
            dup2(fd, 2);
            // With -d the server stays in the foreground, so the pid from fork remains the
            // server's own and can be signalled and waited for.
            execl(program, program, "-d", "-f", conf.c_str(), "-P", pidFile.c_str(),
                  static_cast<char*>(nullptr));
            // Reached only if exec fails. _exit skips the exit handlers and stdio flushing that
            // belong to the parent's copy of the process.
            _exit(127);
        }
        if (pid < 0)
            return false;
        // Ready once its HTTP port takes connections; a loaded machine may
        // take a while to get there, and an early exit ends the wait.
        auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(kStartSeconds);
        while (std::chrono::steady_clock::now() < limit) {
            // waitpid has now reaped the child, so pid is cleared; Stop would otherwise signal a
            // number the system may have given to another process.
            if (waitpid(pid, nullptr, WNOHANG) == pid) {
                pid = -1;
                return false;
            }
            int s = socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in addr{};
            addr.sin_family = AF_INET;
            addr.sin_port = htons(8200);
            addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            // A connection that succeeds is proof enough of readiness; it is closed without
            // sending a request.
            bool up = connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
            close(s);
            if (up)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    void Stop()
    {
        if (pid > 0) {
            SignalOwnProcess(pid, SIGTERM);
            // Waits until the server has gone, so its log is complete and no zombie is left.
            waitpid(pid, nullptr, 0);
            pid = -1;
        }
    }

    // Whether something other than this test fetched the description.
    bool DescriptionFetched() const
    {
        // The test's own readiness check sends no request, so a GET for this path comes from a
        // client of the server, here the search.
        return ReadFile(dir + "/minidlna.out").find("GET /rootDesc.xml") != std::string::npos;
    }

private:
    std::string dir;
    pid_t pid = -1;
};

// Call it with a TempRoot in place, as the tests here do, because it writes to the paths that
// EKSysPath returns.
void UseSampleCatalogue()
{
    std::string source = EKVANE_SOURCE_DIR "/platform/catalogue/";
    WriteFile(EKSysPath(EK_PATH_CAMERA_SUPPORT_CONF), ReadFile(source + "camera_support.conf"));
    WriteFile(EKSysPath(EK_PATH_CAMERA_MODEL_CONF), ReadFile(source + "camera_model.conf"));
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

// Compares whole lines, so "count 2" is not satisfied by "count 20" or "count-after-stop 2".
bool Has(const std::vector<std::string>& lines, const std::string& line)
{
    for (const std::string& l : lines) {
        if (l == line)
            return true;
    }
    return false;
}

// Waits for the search to end, at most limit; the milliseconds it ran.
long long WaitUntilDone(CamSearchUPNP& search, int limitSeconds)
{
    // The steady clock is unaffected by changes to the system time. A result at or above the limit
    // means the search may still be running, so callers report IsRunning or a count besides the
    // time.
    auto start = std::chrono::steady_clock::now();
    while (search.IsRunning() &&
           std::chrono::steady_clock::now() - start < std::chrono::seconds(limitSeconds))
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now() - start)
        .count();
}

// This has to be a macro: GTEST_SKIP and the ASSERT macros return from the function they stand in,
// which must be the test itself. Where no private network can be made the test is skipped, not
// failed.
#define RUN_PRIVATE(body, limit, report)                                                      \
    do {                                                                                      \
        PrivateNetResult result = RunInPrivateNetwork(body, limit, report);                   \
        if (result == PRIVATE_NET_UNAVAILABLE)                                                \
            GTEST_SKIP() << "no private network namespace: " << report;                       \
        ASSERT_EQ(PRIVATE_NET_RAN, result) << report;                                         \
    } while (0)

} // namespace

TEST(CamSearchNetwork, FindsCamerasAndFiltersOutTheMediaServer)
{
    TempRoot root;
    UseSampleCatalogue();
    std::string mediaDir = root.Sub("minidlna");
    // The body makes no gtest assertions; it writes one line per observation and returns the text.
    // The checks follow outside, and each prints the whole report when it fails.
    auto body = [&mediaDir]() {
        std::ostringstream out;
        MediaServer media(mediaDir);
        out << "media-started " << media.Start() << "\n";
        FakeUpnpCamera answering(DescriptionXml("AXIS", "P1344", "uuid:axis-00408c1a2b3c",
                                                "http://127.0.0.1:8081/"),
                                 true, false);
        FakeUpnpCamera announcing(DescriptionXml("Panasonic System Networks", "BL-C111A",
                                                 "uuid:pana-0080f0aabbcc",
                                                 "http://127.0.0.1/view.html"),
                                  false, true);
        // Announces from another address a description kept on ours.
        FakeUpnpCamera spoofing(DescriptionXml("AXIS", "P1344", "uuid:axis-00408c0f0f0f",
                                               "http://127.0.0.1:8082/"),
                                false, true, "127.0.0.2");
        out << "cameras-started "
            << (answering.Start() && announcing.Start() && spoofing.Start()) << "\n";

        // Seven seconds is chosen to need more than one pass: a full one of five seconds and a
        // remainder of two.
        CamSearchUPNP search(7);
        std::string ip;
        out << "active-ip " << search.GetActiveIP(ip) << " " << ip << "\n";
        out << "start " << search.StartSearch() << "\n";
        out << "running-at-start " << search.IsRunning() << "\n";
        // A start during a running search must be refused and must not disturb it, which the later
        // counts confirm.
        out << "start-while-searching " << search.StartSearch() << "\n";
        // Two passes may each end up to a second early, so 7 seconds can shrink to 5; the lower
        // bound of 4800 ms adds a little slack.
        long long ms = WaitUntilDone(search, 20);
        out << "running-at-end " << search.IsRunning() << "\n";
        // The library times a pass in whole seconds from the second it began,
        // so each pass may end up to a second early.
        out << "ran-for-the-passes " << (ms >= 4800 && ms <= 12000) << " " << ms << "\n";
        // The seven seconds are used up, so another start on the same object returns -1.
        out << "start-when-done " << search.StartSearch() << "\n";
        std::list<INFO_CAM> cams;
        search.CamAllGet(cams);
        for (const INFO_CAM& c : cams)
            out << "cam " << c.vendor << "|" << c.model << "|" << c.ip << "|" << c.mac << "|"
                << c.port << "\n";
        out << "count " << search.CamCountGet() << "\n";
        std::vector<int> mx = answering.SearchMx();
        // A pass may send its search several times, so runs of equal MX values are folded into one
        // line. Starting at -2 keeps a first value of -1, for no MX header, from being folded
        // away.
        int last = -2;
        for (int value : mx) {
            if (value != last)
                out << "mx " << value << "\n";
            last = value;
        }
        out << "stop " << search.StopSearch() << "\n";
        out << "stop-again " << search.StopSearch() << "\n";
        // Stopping ends the search but keeps the cameras it found.
        out << "count-after-stop " << search.CamCountGet() << "\n";
        // The server is stopped before its log is read, so that what it had still to write is in
        // the file.
        media.Stop();
        out << "media-description-fetched " << media.DescriptionFetched() << "\n";
        answering.Stop();
        announcing.Stop();
        spoofing.Stop();
        // Both numbers are needed: announcements were sent, yet no description was fetched, so the
        // host was passed over and not just silent.
        out << "spoofed-announcements " << (spoofing.Announced() > 0) << "\n";
        out << "spoofed-description-fetched " << spoofing.DescriptionsServed() << "\n";
        return out.str();
    };
    std::string report;
    RUN_PRIVATE(body, 28, report);
    std::vector<std::string> lines = Lines(report);
    EXPECT_TRUE(Has(lines, "media-started 1")) << report;
    EXPECT_TRUE(Has(lines, "cameras-started 1")) << report;
    EXPECT_TRUE(Has(lines, "active-ip 0 127.0.0.1")) << report;
    EXPECT_TRUE(Has(lines, "start 0")) << report;
    EXPECT_TRUE(Has(lines, "running-at-start 1")) << report;
    EXPECT_TRUE(Has(lines, "start-while-searching -1")) << report;
    EXPECT_TRUE(Has(lines, "running-at-end 0")) << report;
    // The elapsed time follows on the same line, so the text is matched up to the blank instead of
    // as a whole line.
    EXPECT_NE(std::string::npos, report.find("ran-for-the-passes 1 ")) << report;
    EXPECT_TRUE(Has(lines, "start-when-done -1")) << report;
    // A 7 second search is a pass of 5 seconds and one of 2.
    std::vector<std::string> mx;
    for (const std::string& l : lines) {
        if (l.compare(0, 3, "mx ") == 0)
            mx.push_back(l);
    }
    EXPECT_EQ((std::vector<std::string>{"mx 5", "mx 2"}), mx) << report;
    EXPECT_TRUE(Has(lines, "cam AXIS|P1344|127.0.0.1|00:40:8C:1A:2B:3C|8081")) << report;
    // The reported names are mapped to the catalogue's: Panasonic System Networks becomes
    // Panasonic, and BL-C111A becomes BL-C111. The presentation URL has no port, so 80 is listed.
    EXPECT_TRUE(Has(lines, "cam Panasonic|BL-C111|127.0.0.1|00:80:F0:AA:BB:CC|80")) << report;
    EXPECT_TRUE(Has(lines, "count 2")) << report;
    // The media server was found and its description read, so its absence from the count of 2
    // comes from the filter.
    EXPECT_TRUE(Has(lines, "media-description-fetched 1")) << report;
    EXPECT_TRUE(Has(lines, "spoofed-announcements 1")) << report;
    EXPECT_TRUE(Has(lines, "spoofed-description-fetched 0")) << report;
    EXPECT_TRUE(Has(lines, "stop 0")) << report;
    EXPECT_TRUE(Has(lines, "stop-again -1")) << report;
    EXPECT_TRUE(Has(lines, "count-after-stop 2")) << report;
}

TEST(CamSearchNetwork, ZeroSecondsIsDoneAtOnceAndAStoppedSearchGoesOn)
{
    TempRoot root;
    UseSampleCatalogue();
    auto body = []() {
        std::ostringstream out;
        FakeUpnpCamera camera(DescriptionXml("AXIS", "P1344", "uuid:axis-00408c1a2b3c",
                                             "http://127.0.0.1:8081/"),
                              true, false);
        camera.Start();
        {
            // With no seconds to spend, start succeeds and the search is over at once; the stop
            // still returns 0 because a start came before it.
            CamSearchUPNP none(0);
            out << "zero-start " << none.StartSearch() << "\n";
            out << "zero-running " << none.IsRunning() << "\n";
            out << "zero-stop " << none.StopSearch() << "\n";
        }
        // Gives a search packet sent by mistake time to reach the camera before the count is read.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        out << "zero-searches " << camera.SearchMx().size() << "\n";

        // 8 seconds: a first pass of 5, stopped early; then the 3 that are left.
        CamSearchUPNP search(8);
        out << "first-start " << search.StartSearch() << "\n";
        // Long enough for the first pass to send its search and far short of its five seconds.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        out << "first-stop " << search.StopSearch() << "\n";
        out << "second-start " << search.StartSearch() << "\n";
        WaitUntilDone(search, 15);
        out << "found " << search.CamCountGet() << "\n";
        int last = -2;
        // The list covers both searches on the same camera, so the order of the MX values shows
        // which pass came first.
        for (int value : camera.SearchMx()) {
            if (value != last)
                out << "mx " << value << "\n";
            last = value;
        }
        return out.str();
    };
    std::string report;
    RUN_PRIVATE(body, 25, report);
    std::vector<std::string> lines = Lines(report);
    EXPECT_TRUE(Has(lines, "zero-start 0")) << report;
    EXPECT_TRUE(Has(lines, "zero-running 0")) << report;
    EXPECT_TRUE(Has(lines, "zero-stop 0")) << report;
    EXPECT_TRUE(Has(lines, "zero-searches 0")) << report;
    EXPECT_TRUE(Has(lines, "first-start 0")) << report;
    EXPECT_TRUE(Has(lines, "first-stop 0")) << report;
    EXPECT_TRUE(Has(lines, "second-start 0")) << report;
    EXPECT_TRUE(Has(lines, "found 1")) << report;
    std::vector<std::string> mx;
    for (const std::string& l : lines) {
        if (l.compare(0, 3, "mx ") == 0)
            mx.push_back(l);
    }
    // A stopped pass is charged in full: 8 less 5 leaves 3, although just half a second of the
    // first pass went by.
    EXPECT_EQ((std::vector<std::string>{"mx 5", "mx 3"}), mx) << report;
}

// The library is one per process: a second search that cannot have it must
// leave it to the first rather than finish it under that search.
TEST(CamSearchNetwork, ASecondSearchLeavesTheFirstOnesLibraryAlone)
{
    TempRoot root;
    UseSampleCatalogue();
    auto body = []() {
        std::ostringstream out;
        FakeUpnpCamera camera(DescriptionXml("AXIS", "P1344", "uuid:axis-00408c1a2b3c",
                                             "http://127.0.0.1:8081/"),
                              true, false);
        camera.Start();
        CamSearchUPNP first(3);
        CamSearchUPNP second(3);
        out << "first-start " << first.StartSearch() << "\n";
        // Refused because the first search holds the library. The second must not clean up what it
        // never acquired.
        out << "second-start " << second.StartSearch() << "\n";
        out << "second-running " << second.IsRunning() << "\n";
        // Three seconds of search get up to eight to finish; if the second start had broken the
        // first, it would end without a camera or not end in time.
        long long ms = WaitUntilDone(first, 8);
        out << "first-done " << !first.IsRunning() << " " << ms << "\n";
        out << "first-found " << first.CamCountGet() << "\n";
        return out.str();
    };
    std::string report;
    RUN_PRIVATE(body, 20, report);
    std::vector<std::string> lines = Lines(report);
    EXPECT_TRUE(Has(lines, "first-start 0")) << report;
    EXPECT_TRUE(Has(lines, "second-start -1")) << report;
    EXPECT_TRUE(Has(lines, "second-running 0")) << report;
    EXPECT_NE(std::string::npos, report.find("first-done 1 ")) << report;
    EXPECT_TRUE(Has(lines, "first-found 1")) << report;
}

// One host that names a new device on every fetch, announcing every 400 ms:
// one record, its description fetched once per few seconds. Another reports
// a presentation URL on 127.0.0.1 (a database's port) but announces from
// 127.0.0.2: the camera is listed at 127.0.0.2. A description of 70 KB is
// fetched and left out.
TEST(CamSearchNetwork, AFloodingHostKeepsOneRecordAtItsOwnAddress)
{
    TempRoot root;
    UseSampleCatalogue();
    auto body = []() {
        std::ostringstream out;
        // The fixed description is empty because the maker below replaces it on each fetch. This
        // host both answers and announces, which gives the search many reasons to fetch again.
        FakeUpnpCamera flooding("", true, true);
        flooding.DescribeEachFetch([](int n) {
            char udn[64];
            // The fetch number fills twelve hex digits, so fetch 10 gives uuid:flood-00000000000a.
            // A record kept per UDN would add a camera with each fetch.
            snprintf(udn, sizeof udn, "uuid:flood-%012x", n);
            return DescriptionXml("AXIS", "P1344", udn, "http://127.0.0.1:8081/");
        });
        FakeUpnpCamera elsewhere(DescriptionXml("AXIS", "P1344", "uuid:axis-00408c0f0f0f",
                                                "http://127.0.0.1:5432/"),
                                 false, true, "127.0.0.2");
        elsewhere.ServeFromSource();
        // Sound, but larger than a description may be.
        std::string large = DescriptionXml("AXIS", "P1344", "uuid:axis-00408c0b0b0b",
                                           "http://127.0.0.1:8083/");
        // The padding is a comment of 71680 characters placed before the closing root tag, so the
        // XML stays well formed and size is the one reason to leave it out.
        large.insert(large.rfind("</root>"), "<!--" + std::string(70 * 1024, 'x') + "-->");
        FakeUpnpCamera huge(large, true, false);
        out << "cameras-started " << (flooding.Start() && elsewhere.Start() && huge.Start())
            << "\n";
        CamSearchUPNP search(7);
        out << "start " << search.StartSearch() << "\n";
        WaitUntilDone(search, 15);
        std::list<INFO_CAM> cams;
        search.CamAllGet(cams);
        // Just address and port are reported, since the MAC of the flooding host depends on which
        // fetch was recorded.
        for (const INFO_CAM& c : cams)
            out << "cam " << c.ip << "|" << c.port << "\n";
        out << "count " << cams.size() << "\n";
        search.StopSearch();
        flooding.Stop();
        elsewhere.Stop();
        huge.Stop();
        // Shows that the large description was requested, so its camera is missing from the list
        // because of its size.
        out << "huge-fetched " << (huge.DescriptionsServed() > 0) << "\n";
        out << "flood-announced " << flooding.Announced() << "\n";
        out << "flood-fetched " << flooding.DescriptionsServed() << "\n";
        return out.str();
    };
    std::string report;
    RUN_PRIVATE(body, 25, report);
    std::vector<std::string> lines = Lines(report);
    EXPECT_TRUE(Has(lines, "cameras-started 1")) << report;
    EXPECT_TRUE(Has(lines, "start 0")) << report;
    EXPECT_TRUE(Has(lines, "cam 127.0.0.1|8081")) << report;
    EXPECT_TRUE(Has(lines, "cam 127.0.0.2|5432")) << report;
    EXPECT_TRUE(Has(lines, "count 2")) << report;
    EXPECT_TRUE(Has(lines, "huge-fetched 1")) << report;
    int fetched = -1;
    // A line that does not match leaves the variable alone. If the report lacks the number,
    // fetched stays -1 and the check for at least 1 fails.
    for (const std::string& l : lines)
        sscanf(l.c_str(), "flood-fetched %d", &fetched);
    // 7 seconds, one fetch per 3 at most (and a second's slack each way).
    EXPECT_GE(fetched, 1) << report;
    // About 17 announcements go out in 7 seconds at 400 ms each. Fetches at 0, 3 and 6 seconds
    // make three, and the slack allows a fourth.
    EXPECT_LE(fetched, 4) << report;
}

// A description server that sends one byte a second: each fetch ends within
// its bound, the other cameras are still found, and a stop does not wait for
// the trickle.
TEST(CamSearchNetwork, ATricklingDescriptionIsCutOffAndStopIsQuick)
{
    TempRoot root;
    UseSampleCatalogue();
    auto body = []() {
        std::ostringstream out;
        // At one byte a second this reply of several hundred bytes would take minutes, far longer
        // than the search itself.
        FakeUpnpCamera slow(DescriptionXml("AXIS", "P1344", "uuid:axis-00408c0a0a0a",
                                           "http://127.0.0.1:8082/"),
                            true, true);
        slow.Trickle();
        FakeUpnpCamera normal(DescriptionXml("AXIS", "P1344", "uuid:axis-00408c1a2b3c",
                                             "http://127.0.0.1:8081/"),
                              true, false);
        out << "cameras-started " << (slow.Start() && normal.Start()) << "\n";
        {
            CamSearchUPNP search(8);
            out << "start " << search.StartSearch() << "\n";
            WaitUntilDone(search, 15);
            out << "found " << search.CamCountGet() << "\n";
            // The search is stopped and leaves its scope before the next one starts, because the
            // library serves one search at a time.
            search.StopSearch();
        }
        // At least two connections show that the search gave up on the first and went on to fetch
        // again.
        out << "trickled " << (slow.TrickleConnections() >= 2) << "\n";
        // The time is taken on the server side, from accept until the client is seen to have gone;
        // the extra second allows for the steps of the polling loop.
        out << "longest-within-bound "
            << (slow.LongestTrickleMs() <= (CamSearchUPNP::kFetchSeconds + 1) * 1000) << " "
            << slow.LongestTrickleMs() << "\n";

        CamSearchUPNP stopped(8);
        // The first search has already raised this counter, so the new fetch is recognised by a
        // rise above the old value.
        int before = slow.TrickleConnections();
        stopped.StartSearch();
        auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        // Stopping before a fetch is under way would prove nothing, so the test waits up to five
        // seconds for one and reports whether it began.
        while (slow.TrickleConnections() == before && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        out << "fetch-begun " << (slow.TrickleConnections() > before) << "\n";
        auto start = std::chrono::steady_clock::now();
        stopped.StopSearch();
        long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now() - start)
                           .count();
        // Below two seconds the stop must have broken off the fetch, not waited for the reply to
        // trickle in.
        out << "stop-quick " << (ms < 2000) << " " << ms << "\n";
        slow.Stop();
        normal.Stop();
        return out.str();
    };
    std::string report;
    RUN_PRIVATE(body, 40, report);
    std::vector<std::string> lines = Lines(report);
    EXPECT_TRUE(Has(lines, "cameras-started 1")) << report;
    EXPECT_TRUE(Has(lines, "start 0")) << report;
    EXPECT_TRUE(Has(lines, "found 1")) << report;
    EXPECT_TRUE(Has(lines, "trickled 1")) << report;
    EXPECT_NE(std::string::npos, report.find("longest-within-bound 1 ")) << report;
    EXPECT_TRUE(Has(lines, "fetch-begun 1")) << report;
    EXPECT_NE(std::string::npos, report.find("stop-quick 1 ")) << report;
}

// HTTP/1.1 servers may chunk the reply to the search's HTTP/1.0 GET.
TEST(CamSearchNetwork, AChunkedDescriptionIsReadAndABrokenOneListsNothing)
{
    TempRoot root;
    UseSampleCatalogue();
    // Chunk sizes are written in hexadecimal without a prefix: 200 becomes c8.
    auto hex = [](size_t n) {
        char text[16];
        snprintf(text, sizeof text, "%zx", n);
        return std::string(text);
    };
    auto body = [&hex]() {
        std::ostringstream out;
        FakeUpnpCamera chunked(DescriptionXml("AXIS", "P1344", "uuid:axis-00408c1a2b3c",
                                              "http://127.0.0.1:8081/"),
                               true, false);
        // Uneven chunks, an extension, a bare LF and a trailer.
        chunked.Chunk([&hex](const std::string& xml) {
            // Pieces of 7 and 200 bytes and the rest, cut without regard to tags. The body must be
            // at least 207 bytes long, or the last substr throws.
            std::string first = xml.substr(0, 7), second = xml.substr(7, 200), rest = xml.substr(207);
            return hex(first.size()) + "\r\n" + first + "\r\n" + hex(second.size()) +
                   ";name=value\r\n" + second + "\n" + hex(rest.size()) + "\r\n" + rest +
                   "\r\n0\r\nX-Trailer: 1\r\n\r\n";
        });
        FakeUpnpCamera cut(DescriptionXml("AXIS", "P1344", "uuid:axis-00408c0a0a0a",
                                          "http://127.0.0.1:8082/"),
                           true, false);
        // A chunk that names more than the stream then carries.
        cut.Chunk([&hex](const std::string& xml) { return hex(xml.size() + 64) + "\r\n" + xml; });
        // The chunk here is complete and correctly framed, so the missing zero-size chunk is the
        // one thing that marks the body as unfinished.
        FakeUpnpCamera unended(DescriptionXml("AXIS", "P1344", "uuid:axis-00408c0b0b0b",
                                              "http://127.0.0.1:8083/"),
                               true, false);
        // Every byte, but no last chunk.
        unended.Chunk([&hex](const std::string& xml) { return hex(xml.size()) + "\r\n" + xml + "\r\n"; });
        out << "cameras-started " << (chunked.Start() && cut.Start() && unended.Start()) << "\n";
        CamSearchUPNP search(3);
        out << "start " << search.StartSearch() << "\n";
        WaitUntilDone(search, 15);
        std::list<INFO_CAM> cams;
        search.CamAllGet(cams);
        for (const INFO_CAM& c : cams)
            out << "cam " << c.vendor << "|" << c.model << "|" << c.mac << "|" << c.port << "\n";
        out << "count " << search.CamCountGet() << "\n";
        // Both broken descriptions were really served, so a count of 1 means they were refused and
        // not that they were never asked for.
        out << "fetched " << (cut.DescriptionsServed() > 0 && unended.DescriptionsServed() > 0)
            << "\n";
        // Ties the missing cameras to the chunk check instead of some other reason for leaving
        // them out.
        out << "refusal-logged " << AnyLogHolds("Chunked body refused") << "\n";
        search.StopSearch();
        return out.str();
    };
    std::string report;
    RUN_PRIVATE(body, 30, report);
    std::vector<std::string> lines = Lines(report);
    EXPECT_TRUE(Has(lines, "cameras-started 1")) << report;
    EXPECT_TRUE(Has(lines, "start 0")) << report;
    EXPECT_TRUE(Has(lines, "cam AXIS|P1344|00:40:8C:1A:2B:3C|8081")) << report;
    EXPECT_TRUE(Has(lines, "count 1")) << report;
    EXPECT_TRUE(Has(lines, "fetched 1")) << report;
    EXPECT_TRUE(Has(lines, "refusal-logged 1")) << report;
}

// Programs started from another thread while a search starts and while it
// runs hold none of its sockets (the listener of its fixed port among them),
// so the next search can take that port again.
TEST(CamSearchNetwork, AProgramStartedDuringASearchHoldsNoneOfItsSocketsAndTheNextSearchStarts)
{
    TempRoot root;
    UseSampleCatalogue();
    auto body = []() {
        std::ostringstream out;
        // Taken before the search exists, so descriptors that programs inherit anyway are not
        // mistaken for the search's.
        std::vector<int> before = ZUMTInheritableDescriptors();
        std::atomic<bool> started{false};
        std::atomic<int> programs{0};
        // Written by two threads but without a lock: the first is joined before the second starts,
        // and the second before the list is read.
        std::vector<std::string> stray;
        // As many starts as fit while the search starts up.
        std::thread racing([&] {
            // Starts one program after another until the search is up, or until a stray descriptor
            // turns up, which already decides the test.
            while (!started && stray.empty()) {
                SleepingProgram program(8, before);
                stray = program.StrayDescriptors();
                ++programs;
            }
        });
        // The search starts while the other thread is starting programs, to catch a socket that is
        // inheritable even for the moment between its creation and a later flag.
        CamSearchUPNP search(3);
        out << "start " << search.StartSearch() << "\n";
        started = true;
        racing.join();
        std::thread during([&] {
            SleepingProgram program(8, before);
            std::vector<std::string> held = program.StrayDescriptors();
            stray.insert(stray.end(), held.begin(), held.end());
            out << "stop " << search.StopSearch() << "\n";
            // The program started above is still alive here, as its object lasts to the end of the
            // thread. If it had inherited the listener, the fixed port would still be taken and
            // this start would fail.
            CamSearchUPNP next(3);
            out << "next-start " << next.StartSearch() << "\n";
            out << "next-stop " << next.StopSearch() << "\n";
        });
        during.join();
        for (const std::string& line : stray)
            out << "stray " << line << "\n";
        // Confirms that at least one program was started before the search was up; otherwise the
        // test would pass without testing the race.
        out << "raced " << (programs > 0) << "\n";
        return out.str();
    };
    std::string report;
    RUN_PRIVATE(body, 25, report);
    std::vector<std::string> lines = Lines(report);
    EXPECT_TRUE(Has(lines, "start 0")) << report;
    EXPECT_TRUE(Has(lines, "stop 0")) << report;
    EXPECT_TRUE(Has(lines, "next-start 0")) << report;
    EXPECT_TRUE(Has(lines, "next-stop 0")) << report;
    EXPECT_TRUE(Has(lines, "raced 1")) << report;
    EXPECT_EQ(std::string::npos, report.find("stray ")) << report;
}

// A host holding descriptors up to FD_SETSIZE: the search, whose library
// could not wait on its sockets, is refused and logged, and the host goes on;
// with the descriptors given back a search starts again.
TEST(CamSearchNetwork, AHostWithDescriptorsAboveFdSetSizeSurvivesARefusedSearch)
{
    TempRoot root;
    UseSampleCatalogue();
    auto body = []() {
        std::ostringstream out;
        rlimit limit;
        getrlimit(RLIMIT_NOFILE, &limit);
        // The limit on open files is often no higher than FD_SETSIZE, so it is raised by a margin
        // of 256. The hard limit is lifted along with it where it is lower, which takes
        // privileges.
        if (limit.rlim_cur < FD_SETSIZE + 256) {
            limit.rlim_cur = FD_SETSIZE + 256;
            if (limit.rlim_max < limit.rlim_cur)
                limit.rlim_max = limit.rlim_cur;
            setrlimit(RLIMIT_NOFILE, &limit);
        }
        std::vector<int> fillers;
        int fd;
        // open returns the lowest free number, so the loop fills the gaps as it climbs and leaves
        // no low descriptor for the library.
        while ((fd = open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0) {
            fillers.push_back(fd);
            // The library's sockets would straddle the limit.
            if (fd >= FD_SETSIZE - 3)
                break;
        }
        // If the files ran out early, fd is -1 and this line reports 0, which shows that the
        // crowded case was never reached.
        out << "filled " << (fd >= FD_SETSIZE - 3) << "\n";
        {
            CamSearchUPNP search(3);
            // select can handle only descriptors below FD_SETSIZE, and FD_SET beyond it writes
            // outside the set. The start therefore has to fail before the library waits on such a
            // socket.
            out << "crowded-start " << search.StartSearch() << "\n";
            out << "crowded-running " << search.IsRunning() << "\n";
        }
        // The refusal must leave a trace in the log, since the caller sees no more than -1.
        out << "logged " << AnyLogHolds("below FD_SETSIZE") << "\n";
        for (int filler : fillers)
            close(filler);
        // With the low numbers free again, a new search in the same process starts and stops
        // normally, so the refusal left nothing half set up.
        CamSearchUPNP search(3);
        out << "start " << search.StartSearch() << "\n";
        out << "stop " << search.StopSearch() << "\n";
        return out.str();
    };
    std::string report;
    RUN_PRIVATE(body, 25, report);
    std::vector<std::string> lines = Lines(report);
    EXPECT_TRUE(Has(lines, "filled 1")) << report;
    EXPECT_TRUE(Has(lines, "crowded-start -1")) << report;
    EXPECT_TRUE(Has(lines, "crowded-running 0")) << report;
    EXPECT_TRUE(Has(lines, "logged 1")) << report;
    EXPECT_TRUE(Has(lines, "start 0")) << report;
    EXPECT_TRUE(Has(lines, "stop 0")) << report;
}
