/*
 * Sends commands to the appliance control daemon over a local stream socket, and converts network
 * and hardware addresses to and from text. Each command opens its own connection in PQCtrlSend,
 * writes one fixed-size request and reads one fixed-size reply, so no connection state is kept
 * between calls. Request turns the bytes into a reply structure, and the public calls return its
 * result word, or 1 when the exchange itself failed.
 */
#include "view/pqctrlapi.h"

#include "foundation/ekdiag.h"
#include "foundation/ekpeer.h"
#include "platform/ekclock.h"
#include "platform/syspaths.h"
#include "platform/zumtconf.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Closes the socket on every return path of PQCtrlSend. Copying is disabled because two owners
// would close the same number twice, and the second close could hit a descriptor opened in
// between.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

void SetTimeouts(int fd)
{
    timeval limit = {PQ_CTRL_TIMEOUT_SECONDS, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof(limit));
}

// One command whose reply is the result word alone (and the fields the caller
// reads from the reply when the result is 0).
int Request(int command, int argument, PQ_CTRL_REPLY& reply)
{
    unsigned char bytes[PQ_CTRL_REPLY_SIZE];
    memset(bytes, 0, sizeof(bytes));
    if (PQCtrlSend(command, argument, bytes) != 0) {
        EKLOGERR("Failed to send cmd %d.", command);
        return -1;
    }
    // Copying gives a properly aligned structure. On a failed exchange the caller's reply stays
    // unset, so it must not be read then.
    memcpy(&reply, bytes, sizeof(reply));
    return 0;
}

int SimpleRequest(int command, int argument)
{
    PQ_CTRL_REPLY reply;
    if (Request(command, argument, reply) != 0)
        return 1;
    return reply.result;
}

} // namespace

int PQCtrlSend(int command, int argument, unsigned char reply[PQ_CTRL_REPLY_SIZE])
{
    const char* path = EKSysPath(EK_PATH_PQCTRL_SOCKET);
    // Taken before connecting, so time spent on connect and send also counts against the reply.
    // The socket time-outs limit single calls, while this limits the sum of the reads.
    long long deadline = EKMonotonicMicros() + PQ_CTRL_TIMEOUT_SECONDS * 1000000LL;
    Descriptor fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (fd.get() < 0) {
        EKLOGERR("Failed to create endpoint %s !", path);
        return -1;
    }
    SetTimeouts(fd.get());
    sockaddr_un address;
    memset(&address, 0, sizeof(address));
    address.sun_family = AF_UNIX;
    // Strictly less, to leave room for the terminating null that is copied along.
    bool fits = strlen(path) < sizeof(address.sun_path);
    if (fits)
        memcpy(address.sun_path, path, strlen(path) + 1);
    // The order matters: a path that does not fit never reaches connect, and the peer is checked
    // once connected but before any command is sent.
    if (!fits ||
        connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        // Anyone else could have taken the socket path and would be telling
        // the host programs what to believe.
        !EKPeerIsRootOrSelf(fd.get())) {
        EKLOGERR("Failed to connect socket %s !", path);
        return -1;
    }
    PQ_CTRL_REQUEST request = {command, argument};
    // MSG_NOSIGNAL makes a closed peer show up as an error here instead of a SIGPIPE that would
    // end the process. A partial write counts as failure.
    if (send(fd.get(), &request, sizeof(request), MSG_NOSIGNAL) !=
        static_cast<ssize_t>(sizeof(request))) {
        EKLOGERR("Failed to write socket %s !", path);
        return -1;
    }
    if (!reply) {
        EKLOGERR("Failed to read socket %s !", path);
        return -1;
    }
    memset(reply, 0, PQ_CTRL_REPLY_SIZE);
    // The whole reply within the time-out, however the daemon spreads it.
    if (!EKPeerReadExact(fd.get(), reply, PQ_CTRL_REPLY_SIZE, deadline)) {
        EKLOGERR("Failed to read socket %s !", path);
        return -1;
    }
    return 0;
}

int SendPQSrchPacket()
{
    return SimpleRequest(PQ_CMD_SEARCH, 0);
}

int ClrPQSrchReault()
{
    return SimpleRequest(PQ_CMD_CLEAR_SEARCH, 0);
}

int AddPQToCtrlDaemon(int pqId)
{
    return SimpleRequest(PQ_CMD_ADD, pqId);
}

int DelPQFromCtrlDaemon(int pqId)
{
    return SimpleRequest(PQ_CMD_DEL, pqId);
}

int ApplyPQConfig(int pqId)
{
    return SimpleRequest(PQ_CMD_APPLY_CONFIG, pqId);
}

int ApplyPQDisable(int pqId)
{
    return SimpleRequest(PQ_CMD_DISABLE, pqId);
}

int ApplyPQNetset(int pqId)
{
    int rc = SimpleRequest(PQ_CMD_APPLY_NETSET, pqId);
    if (rc != 0)
        return rc;
    // Asks up to PQ_NETSET_POLLS times, one second apart, with no sleep after the last try; a
    // limit of 3 would mean three questions and two sleeps. A non-zero result word only leads to
    // another try, but a failed exchange ends the wait at once.
    for (int poll = 1;; ++poll) {
        PQ_CTRL_REPLY reply;
        if (Request(PQ_CMD_NETSET_DONE, pqId, reply) != 0)
            return 1;
        if (reply.result == 0 && reply.done != 0)
            return 0;
        if (poll >= PQ_NETSET_POLLS)
            return 1;
        EKSleepSeconds(1);
    }
}

int GetPQSrchCnt(int& count)
{
    // Set first, so the caller has a defined count on every failure path.
    count = 0;
    PQ_CTRL_REPLY reply;
    if (Request(PQ_CMD_SEARCH_COUNT, 0, reply) != 0)
        return 1;
    if (reply.result == 0)
        count = reply.count;
    return reply.result;
}

int GetPQSrchInfo(int number, PQInfo& info)
{
    memset(&info, 0, sizeof(info));
    PQ_CTRL_REPLY reply;
    if (Request(PQ_CMD_SEARCH_INFO, number, reply) != 0)
        return 1;
    if (reply.result == 0)
        info = reply.info;
    return reply.result;
}

int GetPQStatus(int pqId, PQ_STATUS& status, LOCKSTATUS& lock)
{
    // Both outputs stay unknown unless the daemon answers with result 0.
    status = PQ_STATUS_UNKNOWN;
    lock = LOCK_STATUS_UNKNOWN;
    PQ_CTRL_REPLY reply;
    if (Request(PQ_CMD_STATUS, pqId, reply) != 0)
        return 1;
    if (reply.result == 0) {
        status = static_cast<PQ_STATUS>(reply.status);
        lock = static_cast<LOCKSTATUS>(reply.lock);
    }
    return reply.result;
}

// Both settings must be exactly "yes", in lower case; a missing or empty key turns the function
// off.
bool IsPqFuncEnabled()
{
    char value[8] = {};
    if (ZUMTFileGetKeyValue(EKSysPath(EK_PATH_KYVOINFO_DEFAULTS_CONF), "ek_pq", value,
                            sizeof(value), 0) <= 0)
        return false;
    if (strcmp(value, "yes") != 0)
        return false;
    char run[8] = {};
    if (ZUMTFileGetKeyValue(EKSysPath(EK_PATH_KYVOINFO_CONF), "runpelqua", run, sizeof(run),
                            0) <= 0)
        return false;
    return strcmp(run, "yes") == 0;
}

// The value is in network byte order. 0 stands for null or unreadable text, and also for the
// all-zero address, so the two cannot be told apart.
uint32_t IPaton(const char* text)
{
    in_addr address;
    if (!text || inet_aton(text, &address) == 0)
        return 0;
    return address.s_addr;
}

// The text lives in a buffer owned by inet_ntoa that a later call overwrites, so copy it before
// converting another address.
const char* IPntoa(uint32_t address)
{
    in_addr value;
    value.s_addr = address;
    return inet_ntoa(value);
}

std::string MacU8ToStr(MAC_ADDR mac)
{
    // Six pairs and five colons make 17 characters, plus the terminating null.
    char text[18];
    snprintf(text, sizeof(text), "%02X:%02X:%02X:%02X:%02X:%02X", mac.addr[0], mac.addr[1],
             mac.addr[2], mac.addr[3], mac.addr[4], mac.addr[5]);
    return text;
}

// Pairs are read at offsets 0, 3, 6 and so on, so one separator character of any kind is expected
// between them. "0A-1B" gives 10, 27 and four zeros, since missing pairs stay 0; a pair that is
// not hexadecimal also gives 0.
MAC_ADDR MacStrToU8(std::string text)
{
    MAC_ADDR mac;
    memset(&mac, 0, sizeof(mac));
    for (size_t k = 0; k < 6; ++k) {
        size_t at = 3 * k;
        if (at >= text.size())
            break;
        // At most the two characters of the pair: a short text is never read past.
        char pair[3] = {text[at], at + 1 < text.size() ? text[at + 1] : '\0', '\0'};
        mac.addr[k] = static_cast<unsigned char>(strtol(pair, nullptr, 16) & 0xFF);
    }
    return mac;
}
