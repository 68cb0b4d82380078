/*
 * Passes commands to a camera's daemon over a Unix socket and guards the state that threads share.
 * A server calls Init, then repeats Watch and Response, one client at a time; a client calls
 * SendCmd, then Receive, and needs a new SendCmd for the next reply. Both ends derive the same
 * socket path from the camera id and check the peer before any command byte passes. The flag and
 * status classes use no socket: their getters and setters copy values under the object's own
 * mutex.
 */
#include "service/ekcmd.h"

#include "foundation/ekdiag.h"
#include "foundation/ekpeer.h"
#include "foundation/ekutils.h"
#include "platform/ekclock.h"
#include "platform/syspaths.h"

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// A command, or a reply, is read whole within 5 s on the clock seam,
// however a peer spreads its bytes.
const long long kReadMicros = 5000000;

std::string SocketPath(int cameraId)
{
    return std::string(EKSysPath(EK_PATH_EKCMD_PREFIX)) + itos(cameraId);
}

// The address of the camera's socket and its length (the family field and
// the path without its NUL); false when the path does not fit.
bool MakeAddress(int cameraId, sockaddr_un& address, socklen_t& length)
{
    std::string path = SocketPath(cameraId);
    memset(&address, 0, sizeof(address));
    // The path must be shorter than the array, so the zeroed address keeps a NUL after it: with
    // Linux's 108 bytes, 107 characters fit and 108 do not.
    if (path.empty() || path.size() >= sizeof(address.sun_path))
        return false;
    address.sun_family = AF_UNIX;
    memcpy(address.sun_path, path.data(), path.size());
    length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size());
    return true;
}

// Only root and our own user may sit at the other end.
bool PeerTrusted(int fd)
{
    return EKPeerIsRootOrSelf(fd);
}

// Resetting the descriptor to -1 makes a second call harmless, so callers need not track whether
// the socket is still open.
void CloseFd(int& fd)
{
    if (fd >= 0)
        close(fd);
    fd = -1;
}


// Sends with one call, repeated only when a signal interrupts it; a partial send counts as
// failure. MSG_NOSIGNAL makes a peer that has gone an error here instead of a SIGPIPE, whose
// default action ends the process.
bool WriteAll(int fd, const unsigned char* buffer, size_t count)
{
    ssize_t sent;
    do {
        sent = send(fd, buffer, count, MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    return sent >= 0 && static_cast<size_t>(sent) == count;
}

} // namespace

EKCmdServer::EKCmdServer(int cameraId, int backlog)
    : m_cameraId(cameraId), m_backlog(backlog), m_listenSocket(-1), m_acceptSocket(-1)
{
}

EKCmdServer::~EKCmdServer()
{
    CloseFd(m_acceptSocket);
    CloseFd(m_listenSocket);
    unlink(SocketPath(m_cameraId).c_str());
}

int EKCmdServer::Init()
{
    sockaddr_un address;
    socklen_t length = 0;
    if (!MakeAddress(m_cameraId, address, length))
        return -1;
    // A repeated Init drops the earlier listener first, so its descriptor does not leak.
    CloseFd(m_listenSocket);
    m_listenSocket = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listenSocket < 0)
        return -1;
    std::string path = SocketPath(m_cameraId);
    // bind refuses a name that exists, even when nobody listens on it any more, so the old socket
    // must go first. ENOENT is the ordinary case of nothing to remove.
    if (unlink(path.c_str()) != 0 && errno != ENOENT) {
        // The folder is sticky: what another user put at the name stays,
        // and the channel cannot start until they take it away.
        int failure = errno;
        // The unlink error was saved because lstat may overwrite errno. lstat reports the owner of
        // a symbolic link itself, not of its target.
        struct stat info;
        if (lstat(path.c_str(), &info) == 0 && !EKIsRootOrSelf(info.st_uid))
            EKLOGERR("Cannot start the command channel of camera %d: %s belongs to user %u",
                     m_cameraId, path.c_str(), static_cast<unsigned>(info.st_uid));
        else
            EKLOGERR("Cannot start the command channel of camera %d: %s cannot be removed: %s",
                     m_cameraId, path.c_str(), strerror(failure));
        CloseFd(m_listenSocket);
        return -1;
    }
    if (bind(m_listenSocket, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        listen(m_listenSocket, m_backlog) != 0) {
        EKLOGERR("Cannot start the command channel of camera %d at %s: %m", m_cameraId,
                 path.c_str());
        CloseFd(m_listenSocket);
        return -1;
    }
    return 0;
}

int EKCmdServer::Watch(_tag_CMD_COMM& command)
{
    // A client of an earlier Watch that got no Response is dropped here without a reply.
    CloseFd(m_acceptSocket);
    if (m_listenSocket < 0)
        return -1;
    do {
        m_acceptSocket = accept4(m_listenSocket, nullptr, nullptr, SOCK_CLOEXEC);
    } while (m_acceptSocket < 0 && errno == EINTR);
    if (m_acceptSocket < 0)
        return -1;

    unsigned char head[2];
    // Set after the accept, so waiting for a client costs nothing of the 5 s; the three reads
    // share this one deadline.
    long long deadline = EKMonotonicMicros() + kReadMicros;
    // The order matters: the peer is checked before anything is read, and head[1] must have
    // arrived before it serves as the data count. At most 255, it fits the 256 bytes of data. The
    // bytes 0, 2, 7, 9 give code 0, length 2 and the data 7, 9.
    if (!PeerTrusted(m_acceptSocket) || !EKPeerReadExact(m_acceptSocket, head, 1, deadline) ||
        !EKPeerReadExact(m_acceptSocket, head + 1, 1, deadline) ||
        !EKPeerReadExact(m_acceptSocket, command.data, head[1], deadline)) {
        CloseFd(m_acceptSocket);
        return -1;
    }
    // Set only after a complete read; a failed Watch leaves code and length as they were, though
    // data may be partly overwritten.
    command.code = head[0];
    command.length = head[1];
    return 0;
}

int EKCmdServer::Response(int value)
{
    if (m_acceptSocket < 0)
        return -1;
    unsigned char bytes[sizeof(int32_t)];
    int32_t reply = value;
    memcpy(bytes, &reply, sizeof(reply));
    bool sent = WriteAll(m_acceptSocket, bytes, sizeof(bytes));
    // Closed whether or not the send worked, so a second Response without a new Watch gives -1.
    CloseFd(m_acceptSocket);
    return sent ? 0 : -1;
}

EKCmdClinet::EKCmdClinet(int cameraId) : m_cameraId(cameraId), m_socket(-1)
{
}

EKCmdClinet::~EKCmdClinet()
{
    CloseFd(m_socket);
}

int EKCmdClinet::SendCmd(_tag_EK_COMMAND command, int length, unsigned char* data)
{
    // The length must fit the single length byte of the request.
    if (length < 0 || length > 255 || (length > 0 && !data))
        return -1;
    CloseFd(m_socket);
    sockaddr_un address;
    socklen_t addressLength = 0;
    if (!MakeAddress(m_cameraId, address, addressLength))
        return -1;
    m_socket = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_socket < 0)
        return -1;
    int rc;
    do {
        rc = connect(m_socket, reinterpret_cast<sockaddr*>(&address), addressLength);
    } while (rc != 0 && errno == EINTR);
    // Checked before the request is written, so a process of another user that listens at the path
    // receives no command.
    if (rc != 0 || !PeerTrusted(m_socket)) {
        CloseFd(m_socket);
        return -1;
    }
    unsigned char request[2 + 255];
    request[0] = static_cast<unsigned char>(command & 0xFF);
    request[1] = static_cast<unsigned char>(length);
    if (length > 0)
        memcpy(request + 2, data, static_cast<size_t>(length));
    // Head and data leave in one buffer because WriteAll sends once: 3 bytes of data make a
    // request of 5.
    if (!WriteAll(m_socket, request, static_cast<size_t>(length) + 2)) {
        CloseFd(m_socket);
        return -1;
    }
    return 0;
}

int EKCmdClinet::Receive(int& value)
{
    if (m_socket < 0)
        return -1;
    unsigned char bytes[sizeof(int32_t)];
    bool got = EKPeerReadExact(m_socket, bytes, sizeof(bytes), EKMonotonicMicros() + kReadMicros);
    // Closed before the outcome is looked at, so success and failure both end the connection; on
    // failure the caller's value stays untouched.
    CloseFd(m_socket);
    if (!got)
        return -1;
    int32_t reply;
    memcpy(&reply, bytes, sizeof(reply));
    value = reply;
    return 0;
}

EKCommand::EKCommand()
    : m_startMulRec(false), m_stopMulRec(false), m_truncRec(false), m_startLive(false),
      m_stopLive(false)
{
    pthread_mutex_init(&m_mutex, nullptr);
}

EKCommand::~EKCommand()
{
    // A thread still holding the lock is waited for before it goes.
    pthread_mutex_lock(&m_mutex);
    // Unlocked again first, since destroying a locked mutex is undefined.
    pthread_mutex_unlock(&m_mutex);
    pthread_mutex_destroy(&m_mutex);
}

int EKCommand::Set(bool& flag, bool on)
{
    pthread_mutex_lock(&m_mutex);
    flag = on;
    pthread_mutex_unlock(&m_mutex);
    return 0;
}

// Reading does not clear the flag: it stays on until a setter turns it off.
bool EKCommand::Get(const bool& flag)
{
    pthread_mutex_lock(&m_mutex);
    bool value = flag;
    pthread_mutex_unlock(&m_mutex);
    return value;
}

int EKCommand::SetStartMulRecCmd(bool on) { return Set(m_startMulRec, on); }
int EKCommand::SetStopMulRecCmd(bool on) { return Set(m_stopMulRec, on); }
int EKCommand::SetTruncRecCmd(bool on) { return Set(m_truncRec, on); }
int EKCommand::SetStartLiveCmd(bool on) { return Set(m_startLive, on); }
int EKCommand::SetStopLiveCmd(bool on) { return Set(m_stopLive, on); }
bool EKCommand::GetStartMulRecCmd() { return Get(m_startMulRec); }
bool EKCommand::GetStopMulRecCmd() { return Get(m_stopMulRec); }
bool EKCommand::GetTruncRecCmd() { return Get(m_truncRec); }
bool EKCommand::GetStartLiveCmd() { return Get(m_startLive); }
bool EKCommand::GetStopLiveCmd() { return Get(m_stopLive); }

EKStatus::EKStatus() : m_connStatus(CAM_CONN_STATUS_DEFAULT), m_recStatus(EK_REC_STATUS_DEFAULT)
{
    pthread_mutex_init(&m_mutex, nullptr);
}

EKStatus::~EKStatus()
{
    pthread_mutex_lock(&m_mutex);
    pthread_mutex_unlock(&m_mutex);
    pthread_mutex_destroy(&m_mutex);
}

int EKStatus::SetConnStatus(__tag_CAM_CONN_STATUS status)
{
    pthread_mutex_lock(&m_mutex);
    m_connStatus = status;
    pthread_mutex_unlock(&m_mutex);
    return 0;
}

int EKStatus::SetRecStatus(_tag_EK_REC_STATUS status)
{
    pthread_mutex_lock(&m_mutex);
    m_recStatus = status;
    pthread_mutex_unlock(&m_mutex);
    return 0;
}

// Each status is locked on its own, so calling both getters in turn can pair a connection status
// from before an update with a recording status from after it.
__tag_CAM_CONN_STATUS EKStatus::GetConnStatus()
{
    pthread_mutex_lock(&m_mutex);
    __tag_CAM_CONN_STATUS status = m_connStatus;
    pthread_mutex_unlock(&m_mutex);
    return status;
}

_tag_EK_REC_STATUS EKStatus::GetRecStatus()
{
    pthread_mutex_lock(&m_mutex);
    _tag_EK_REC_STATUS status = m_recStatus;
    pthread_mutex_unlock(&m_mutex);
    return status;
}
