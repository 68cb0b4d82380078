/*
 * Searches for devices over UDP: it sends a query datagram one or more times, a second apart, and
 * passes matching replies to the caller's callbacks until the listening time is over. It all runs
 * on the calling thread, with a non-blocking socket and short sleeps between rounds. A route set
 * beforehand replaces the addresses and ports of both endpoints; that route, guarded by
 * gRouteMutex, is the only state shared between calls. A search that finds nothing or is cancelled
 * still returns 0; -1 is for bad arguments and socket failures.
 */
#include "platform/vresk.h"

#include "platform/ekclock.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Replies are read and the cancel test asked at least this often.
const long long kSliceMicros = 50000;
const long long kSendIntervalMicros = 1000000;
const int kDefaultListenSeconds = 5;

struct Route {
    bool set = false;
    std::string listenAddress;
    int listenPort = 0;
    std::string sendAddress;
    int sendPort = 0;
};

std::mutex gRouteMutex;
Route gRoute;

// The level is the one stored in the log, the same for every message; a missing log or function
// drops the text.
void Log(const VRESK_LOG* log, const char* text)
{
    if (log && log->func)
        log->func(log->level, text);
}

bool MakeAddress(const char* text, int port, sockaddr_in& address)
{
    memset(&address, 0, sizeof(address));
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    // The cast above has already truncated an out-of-range port, so on false the address must not
    // be used.
    return port >= 0 && port <= 65535 && inet_pton(AF_INET, text, &address.sin_addr) == 1;
}

// Owns the descriptor, so every return from the search closes it; a copy would close it twice.
// SOCK_NONBLOCK matters too: the read loop relies on recv failing with EAGAIN once the queue is
// empty.
class Socket {
public:
    Socket() : fd_(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0)) {}
    ~Socket()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
};

} // namespace

int VRESKLogFuncSet(VRESK_LOG* log, int level, VRESK_LOG_FUNC func)
{
    if (!log)
        return -1;
    log->level = level;
    log->func = func;
    return 0;
}

void VRESKLogDefConsole(int level, const char* text)
{
    fprintf(stderr, "vresk[%d]: %s\n", level, text ? text : "");
}

int VRESKSendPktIDAdd(VRESK_LOG* log, VRESK_PKT_SETTINGS* settings, uint32_t sendId,
                      uint32_t recvId, int sendCount, int flags)
{
    // idCount is the index of the next free slot, so both a negative count and a full table are
    // refused before anything is written.
    if (!settings || settings->idCount < 0 || settings->idCount >= VRESK_MAX_PKT_IDS) {
        Log(log, "packet id table full or missing");
        return -1;
    }
    VRESK_PKT_ID& id = settings->ids[settings->idCount++];
    id.sendId = sendId;
    id.recvId = recvId;
    id.sendCount = sendCount;
    id.flags = flags;
    return 0;
}

void VRESKRouteSet(const char* listenAddress, int listenPort, const char* sendAddress,
                   int sendPort)
{
    std::lock_guard<std::mutex> lock(gRouteMutex);
    gRoute.set = true;
    gRoute.listenAddress = listenAddress ? listenAddress : "127.0.0.1";
    gRoute.listenPort = listenPort;
    gRoute.sendAddress = sendAddress ? sendAddress : "127.0.0.1";
    gRoute.sendPort = sendPort;
}

void VRESKRouteClear()
{
    std::lock_guard<std::mutex> lock(gRouteMutex);
    gRoute = Route();
}

int VRESKUDPServer(const VRESK_ENDPOINT* listen, const VRESK_CALLBACKS* callbacks,
                   const VRESK_ENDPOINT* send, const VRESK_PKT_SETTINGS* settings)
{
    if (!listen || !callbacks || !send || !settings || !settings->query ||
        settings->idCount < 1)
        return -1;
    const VRESK_LOG* log = listen->log;
    Route route;
    {
        // Works on a copy, so the lock is not held through the search and its callbacks, and a
        // route changed meanwhile affects the next search only.
        std::lock_guard<std::mutex> lock(gRouteMutex);
        route = gRoute;
    }
    // strnlen bounds the read in case the address fills its array with no terminating null.
    std::string listenText(listen->szAddress, strnlen(listen->szAddress, sizeof(listen->szAddress)));
    std::string sendText(send->szAddress, strnlen(send->szAddress, sizeof(send->szAddress)));
    int listenPort = listen->port;
    int sendPort = send->port;
    if (route.set) {
        listenText = route.listenAddress;
        listenPort = route.listenPort;
        sendText = route.sendAddress;
        sendPort = route.sendPort;
    }
    sockaddr_in local;
    sockaddr_in remote;
    if (!MakeAddress(listenText.c_str(), listenPort, local) ||
        !MakeAddress(sendText.c_str(), sendPort, remote)) {
        Log(log, "bad endpoint address");
        return -1;
    }

    // No SO_REUSEADDR: with it any local user could bind the same port
    // and take the replies meant for us. A port already taken fails the
    // search.
    Socket sock;
    // Without SO_BROADCAST the system refuses to send to a broadcast address.
    int on = 1;
    if (sock.fd() < 0 ||
        setsockopt(sock.fd(), SOL_SOCKET, SO_BROADCAST, &on, sizeof(on)) != 0 ||
        bind(sock.fd(), reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0) {
        char text[128];
        snprintf(text, sizeof(text), "cannot open the search socket on %s:%d: %s",
                 listenText.c_str(), listenPort, strerror(errno));
        Log(log, text);
        return -1;
    }

    unsigned char query[VRESK_DATAGRAM_SIZE];
    // The datagram is a 4-byte id in network order followed by the raw bytes of a NASINFO. Only
    // the first id pair is used: its sendId marks the query, its recvId the replies to accept.
    uint32_t queryId = htonl(settings->ids[0].sendId);
    memcpy(query, &queryId, 4);
    memcpy(query + 4, settings->query, sizeof(NASINFO));
    const uint32_t replyId = settings->ids[0].recvId;

    // param has two meanings: the number of queries in the send endpoint, the seconds to listen in
    // the listen endpoint. Values below 1 become 1 query and 5 seconds.
    const int sendCount = send->param < 1 ? 1 : send->param;
    const int listenSeconds = listen->param < 1 ? kDefaultListenSeconds : listen->param;
    const long long start = EKMonotonicMicros();
    const long long end = start + listenSeconds * 1000000LL;
    long long nextSend = start;
    int sent = 0;
    unsigned long found = 0;
    unsigned char datagram[VRESK_DATAGRAM_SIZE];

    while (true) {
        if (listen->cancel && listen->cancel())
            break;
        long long now = EKMonotonicMicros();
        if (sent < sendCount && now >= nextSend) {
            ssize_t wrote = sendto(sock.fd(), query, sizeof(query), 0,
                                   reinterpret_cast<sockaddr*>(&remote), sizeof(remote));
            if (wrote != static_cast<ssize_t>(sizeof(query))) {
                Log(log, "cannot send the query");
                return -1;
            }
            ++sent;
            // Counted from the planned time and not from now, so delays do not add up: queries are
            // due at 0, 1 and 2 seconds after the start.
            nextSend += kSendIntervalMicros;
            if (callbacks->progress)
                callbacks->progress(sent, sendCount, found);
        }
        while (true) {
            // MSG_TRUNC makes recv return the datagram's real length, so one longer than the
            // buffer fails the size test below instead of passing as a cut one.
            ssize_t got = recv(sock.fd(), datagram, sizeof(datagram), MSG_TRUNC);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                break;
            if (got < 0) {
                Log(log, "cannot read a reply");
                return -1;
            }
            uint32_t id = 0;
            memcpy(&id, datagram, 4);
            if (static_cast<size_t>(got) != sizeof(datagram) || ntohl(id) != replyId)
                continue;
            NASINFO info;
            // Copied out because the bytes at offset 4 need not be aligned for a NASINFO.
            memcpy(&info, datagram + 4, sizeof(info));
            if (callbacks->accept && !callbacks->accept(&info))
                continue;
            // Only a reply for which the callback returns 0 is counted, and the count is seen only
            // by progress.
            if (callbacks->reply && callbacks->reply(&info) == 0)
                ++found;
        }
        now = EKMonotonicMicros();
        if (now >= end)
            break;
        // Sleeps until the end or the next query, whichever is nearer, but at most one slice. With
        // 3 seconds left and a query due in 20000 microseconds it waits 20000; with none left to
        // send, 50000.
        long long wait = end - now;
        if (sent < sendCount && nextSend - now < wait)
            wait = nextSend - now;
        if (wait > kSliceMicros)
            wait = kSliceMicros;
        // A query already overdue makes the wait negative; zero sends the loop straight round to
        // it.
        EKSleepMicros(wait > 0 ? wait : 0);
    }
    return 0;
}
