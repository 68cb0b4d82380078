/*
 * Connects to an IPv4 peer and exchanges bytes with it, using poll for the waits so that a
 * time-out, a deadline or a cancel check can end them. BuildConnect has to succeed before data can
 * move, and it picks blocking or non-blocking mode from the limits set at that moment. Reads ask
 * Allowed how much the read limit leaves and report to Took what they handed out. Buffered reads
 * are served from m_readBuffer, where m_bufferOffset and m_bufferCount mark the bytes not yet
 * handed out.
 */
#include "foundation/eksocket.h"

#include "foundation/ekdiag.h"
#include "foundation/ekutils.h"
#include "foundation/hostcheck.h"
#include "platform/ekclock.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

namespace {

// Waits until the descriptor is ready for the mode (0 readable, 1 writable) or
// shows an error, for at most the given time. More than 0: ready or an error
// condition; 0: expired; -1: failed (interrupted by a signal included). A
// wake-up that reports none of the asked conditions is waited out again with
// the time that remained.
int SelectWithTimeout(int fd, long seconds, long microseconds, int mode)
{
    if (fd < 0) {
        errno = EBADF;
        return -1;
    }
    long long remaining = seconds * 1000000LL + microseconds;
    for (;;) {
        pollfd entry;
        entry.fd = fd;
        entry.events = mode == 0 ? (POLLIN | POLLPRI) : (POLLOUT | POLLPRI);
        entry.revents = 0;
        long long start = EKMonotonicMicros();
        // Rounded up, so that 1500 microseconds wait 2 ms and a remainder below 1 ms does not
        // become a poll of 0, which would return at once.
        long long millis = (remaining + 999) / 1000;
        int result = poll(&entry, 1, millis > INT_MAX ? INT_MAX : static_cast<int>(millis));
        if (result <= 0)
            return result;
        if (entry.revents & (entry.events | POLLERR | POLLHUP | POLLNVAL))
            return result;
        EKLOGERR("Strange thing happens, try to select again!");
        remaining -= EKMonotonicMicros() - start;
        if (remaining < 0)
            remaining = 0;
    }
}

// Closes a descriptor without disturbing errno, so a failure keeps its reason.
void CloseKeepingErrno(int& fd)
{
    if (fd < 0)
        return;
    int saved = errno;
    close(fd);
    fd = -1;
    errno = saved;
}

// Frees the look-up result on each way out of BuildConnect.
struct AddressList {
    addrinfo* list = nullptr;
    ~AddressList()
    {
        if (list)
            freeaddrinfo(list);
    }
};

} // namespace

EKSocket::EKSocket(const std::string& host, int port, int timeout, bool buffered)
    : m_socket(-1), m_host(host), m_port(port), m_timeout(timeout), m_buffered(buffered),
      m_connected(false), m_bufferOffset(0), m_bufferCount(0), m_deadline(0), m_readLimit(-1),
      m_ended(false)
{
    memset(m_readBuffer, 0, sizeof m_readBuffer);
}

EKSocket::EKSocket() : EKSocket("", -1, -1, false) {}

EKSocket::~EKSocket()
{
    if (m_socket >= 0)
        close(m_socket);
}

void EKSocket::SetSocketInfo(const std::string& host, int port, int timeout, bool buffered)
{
    m_host = host;
    m_port = port;
    m_timeout = timeout;
    m_buffered = buffered;
    m_connected = false;
    if (m_socket >= 0) {
        close(m_socket);
        m_socket = -1;
    }
    if (m_buffered) {
        memset(m_readBuffer, 0, sizeof m_readBuffer);
        m_bufferOffset = 0;
        m_bufferCount = 0;
    }
}

void EKSocket::SetDeadline(long long monotonicMicros)
{
    // Zero and negative times are both stored as 0, so the other methods need only test for a
    // value above 0.
    m_deadline = monotonicMicros > 0 ? monotonicMicros : 0;
}

void EKSocket::SetCancel(std::function<bool()> cancelled)
{
    m_cancelled = std::move(cancelled);
}

void EKSocket::LimitRead(long long count)
{
    m_readLimit = count < 0 ? -1 : count;
}

// With 10 bytes left under the limit, a read of 4 stays 4 and a read of 64 becomes 10. Once the
// limit is used up the result is 0, which ReadData and the peeks report as the end of the stream.
int EKSocket::Allowed(int length) const
{
    if (m_readLimit < 0 || m_readLimit >= length)
        return length;
    return static_cast<int>(m_readLimit);
}

void EKSocket::Took(int count)
{
    // Failed and empty reads leave the limit alone. The floor is 0 because a negative value would
    // mean that there is no limit.
    if (m_readLimit >= 0 && count > 0)
        m_readLimit = m_readLimit > count ? m_readLimit - count : 0;
}

// Waits in a loop of short polls, each cut to the smallest of the time-out left, the deadline left
// and the slice. With a time-out of 5000 ms and a deadline 250 ms away it polls for about 100, 100
// and 50 ms, then once for 0 ms, and fails with ETIMEDOUT.
int EKSocket::WaitBounded(short events, long long waitMillis)
{
    bool sliced = m_deadline > 0 || m_cancelled;
    // The time-out is real time spent in poll; the deadline is read on the
    // clock seam, so a test's clock decides when it passes.
    long long spent = 0;
    for (;;) {
        // Asked before each poll, so a cancel wins even over bytes that are already there, and
        // during a wait it is noticed after about one slice.
        if (m_cancelled && m_cancelled()) {
            errno = ECANCELED;
            return -1;
        }
        long long slice = waitMillis < 0 ? -1 : waitMillis - spent;
        bool pastDeadline = false;
        if (m_deadline > 0) {
            long long left = (m_deadline - EKMonotonicMicros() + 999) / 1000;
            // Past the deadline one poll of 0 ms still runs, so a descriptor that is already ready
            // is reported as ready and only one that would have to wait fails.
            if (left <= 0) {
                left = 0;
                pastDeadline = true;
            }
            if (slice < 0 || left < slice)
                slice = left;
        }
        if (sliced && (slice < 0 || slice > kSliceMicros / 1000))
            slice = kSliceMicros / 1000;
        pollfd entry;
        entry.fd = m_socket;
        entry.events = events;
        entry.revents = 0;
        int ready = poll(&entry, 1, slice < 0 ? -1 : static_cast<int>(slice > INT_MAX ? INT_MAX : slice));
        if (ready < 0 && errno != EINTR)
            return -1;
        if (ready > 0 && (entry.revents & (events | POLLERR | POLLHUP | POLLNVAL)))
            return ready;
        if (ready == 0) {
            if (pastDeadline) {
                errno = ETIMEDOUT;
                return -1;
            }
            // Only polls that ran out are counted, at the length asked for. An interrupted poll
            // adds nothing and goes round again, past the cancel check and the deadline.
            spent += slice;
            if (waitMillis >= 0 && spent >= waitMillis)
                return 0;
        }
    }
}

int EKSocket::BuildConnect()
{
    // This also drops bytes buffered from the earlier connection, which would otherwise be read as
    // the start of the new stream.
    DisConnect();
    m_readLimit = -1;
    m_ended = false;
    // The mode is settled here for the whole connection. A deadline or cancel check set later
    // makes WaitReady poll first but does not change the descriptor's mode.
    bool bounded = m_timeout >= 0 || m_deadline > 0 || m_cancelled;
    if (!IsValidPort(m_port)) {
        EKLOGERR("Refused a connection to port %d", m_port);
        errno = EINVAL;
        return -1;
    }

    // Close-on-exec: a program the host starts must not keep the peer's
    // connection open after we close it.
    m_socket = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_socket < 0)
        return -1;

    addrinfo hints;
    memset(&hints, 0, sizeof hints);
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    AddressList addresses;
    // Time spent in the look-up counts against the deadline, which is a fixed moment, but not
    // against the time-out, which starts with the connect.
    int resolved = getaddrinfo(m_host.c_str(), itos(m_port).c_str(), &hints, &addresses.list);
    if (resolved != 0 || !addresses.list || !addresses.list->ai_addr ||
        addresses.list->ai_addrlen == 0) {
        // getaddrinfo returns its own codes and leaves the reason in errno only for EAI_SYSTEM, so
        // its other failures are given an errno here.
        if (resolved != 0 && resolved != EAI_SYSTEM)
            errno = EHOSTUNREACH;
        CloseKeepingErrno(m_socket);
        return -1;
    }
    const addrinfo* address = addresses.list;

    if (!bounded) {
        if (connect(m_socket, address->ai_addr, address->ai_addrlen) != 0) {
            CloseKeepingErrno(m_socket);
            return -1;
        }
    } else {
        int flags = fcntl(m_socket, F_GETFL, 0);
        if (flags < 0 || fcntl(m_socket, F_SETFL, flags | O_NONBLOCK) < 0) {
            CloseKeepingErrno(m_socket);
            return -1;
        }
        if (connect(m_socket, address->ai_addr, address->ai_addrlen) != 0) {
            if (errno != EINPROGRESS) {
                CloseKeepingErrno(m_socket);
                return -1;
            }
            // A non-blocking connect that is under way makes the socket writable when it finishes,
            // whether it succeeded or failed.
            int ready = WaitBounded(POLLIN | POLLOUT,
                                    m_timeout < 0 ? -1 : static_cast<long long>(m_timeout) * 1000);
            // WaitBounded leaves errno unset when the time-out runs out, so the reason is supplied
            // here; a result of -1 already carries its own.
            if (ready == 0)
                errno = ETIMEDOUT;
            // Being ready only means that the attempt is over. SO_ERROR tells a refused connection
            // from a good one, for which it gives 0.
            int pending = 0;
            socklen_t length = sizeof pending;
            if (ready <= 0 ||
                getsockopt(m_socket, SOL_SOCKET, SO_ERROR, &pending, &length) != 0) {
                CloseKeepingErrno(m_socket);
                return -1;
            }
            if (pending != 0) {
                // The caller learns why (refused, unreachable) from errno.
                errno = pending;
                CloseKeepingErrno(m_socket);
                return -1;
            }
        }
    }

    // With a time-out every read and write waits on its own, so the socket
    // stays non-blocking; without one it blocks.
    int nonBlocking = bounded ? 1 : 0;
    if (ioctl(m_socket, FIONBIO, &nonBlocking) != 0) {
        CloseKeepingErrno(m_socket);
        return -1;
    }
    m_connected = true;
    return 0;
}

// The read limit is not touched here; BuildConnect clears it.
void EKSocket::DisConnect()
{
    if (m_socket >= 0) {
        close(m_socket);
        m_socket = -1;
    }
    m_connected = false;
    m_ended = false;
    if (m_buffered) {
        m_bufferOffset = 0;
        m_bufferCount = 0;
    }
}

bool EKSocket::VerifyConnection()
{
    return m_connected;
}

bool EKSocket::WaitReady(bool forWrite)
{
    if (m_deadline > 0 || m_cancelled) {
        if (m_socket < 0) {
            errno = EBADF;
            return false;
        }
        short events = forWrite ? (POLLOUT | POLLPRI) : (POLLIN | POLLPRI);
        // An expired time-out (0) also counts as true: the caller's system call then runs on the
        // non-blocking descriptor and reports EAGAIN itself.
        return WaitBounded(events, m_timeout < 0 ? -1 : static_cast<long long>(m_timeout) * 1000) >= 0;
    }
    // The result can be dropped because a time-out makes the descriptor non-blocking: after an
    // expired or interrupted wait the system call that follows returns at once.
    if (m_timeout >= 0)
        SelectWithTimeout(m_socket, m_timeout, 0, forWrite ? 1 : 0);
    return true;
}

int EKSocket::WriteData(const char* buffer, int length)
{
    if (!buffer || m_socket < 0 || length <= 0)
        return -1;
    if (!WaitReady(true)) {
        // Clearing the flag does not close the descriptor, which stays open until DisConnect, a
        // new connect, SetSocketInfo or the destructor.
        m_connected = false;
        return -1;
    }
    ssize_t written = send(m_socket, buffer, static_cast<size_t>(length), MSG_NOSIGNAL);
    if (written < 0) {
        m_connected = false;
        return -1;
    }
    return static_cast<int>(written);
}

int EKSocket::ReadData(char* buffer, int length)
{
    if (!buffer || length < 0)
        return -1;

    int asked = length;
    length = Allowed(length);
    // A used-up limit reads as the end of the stream without touching the socket. The length first
    // asked for is tested too, since a caller's own request for 0 bytes is no end.
    if (length == 0 && asked > 0) {
        m_ended = true;
        return 0;
    }

    if (!m_buffered) {
        if (!WaitReady(false))
            return -1;
        int got = static_cast<int>(recv(m_socket, buffer, static_cast<size_t>(length), 0));
        // recv also gives 0 when asked for 0 bytes, so only a real request may mark the end.
        if (got == 0 && length > 0)
            m_ended = true;
        Took(got);
        return got;
    }

    if (length == 0)
        return 0;
    // The held bytes cover the request, so there is no wait or system call, and neither the
    // deadline nor the cancel check is consulted.
    if (m_bufferCount >= length) {
        memcpy(buffer, m_readBuffer + m_bufferOffset, static_cast<size_t>(length));
        m_bufferOffset += length;
        m_bufferCount -= length;
        Took(length);
        return length;
    }
    int got = ReadBuffered(buffer, length);
    Took(got);
    return got;
}

// Hands out the held bytes, reads a large remainder straight into the caller's memory and fetches
// the tail through the buffer. With 100 bytes held and 3000 wanted, 2900 are asked for directly;
// if 2500 come, the last 400 go through the buffer, and a refill of 1000 leaves offset 400 and
// count 600.
int EKSocket::ReadBuffered(char* buffer, int length)
{
    int delivered = 0;
    for (;;) {
        memcpy(buffer + delivered, m_readBuffer + m_bufferOffset, static_cast<size_t>(m_bufferCount));
        delivered += m_bufferCount;
        // The refill below writes from the start of the buffer, so nothing may be held there and
        // the offset must be 0.
        m_bufferOffset = 0;
        m_bufferCount = 0;

        // Large remainders go straight into the caller's memory.
        while (length - delivered >= 1024) {
            if (!WaitReady(false)) {
                // Bytes already delivered take precedence over the failure: their count is
                // returned and the connected flag stays set.
                if (delivered > 0)
                    return delivered;
                m_connected = false;
                return -1;
            }
            ssize_t got = recv(m_socket, buffer + delivered, static_cast<size_t>(length - delivered), 0);
            if (got > 0) {
                delivered += static_cast<int>(got);
                continue;
            }
            if (got < 0 && delivered == 0) {
                m_connected = false;
                return -1;
            }
            // End of stream, or a failure after some bytes: the short count.
            if (got == 0)
                m_ended = true;
            return delivered;
        }
        if (delivered == length)
            return length;

        if (!WaitReady(false)) {
            if (delivered > 0)
                return delivered;
            m_connected = false;
            return -1;
        }
        // A refill may bring in more than the read limit allows. The limit is applied when bytes
        // are handed out, so the surplus just stays held.
        ssize_t got = recv(m_socket, m_readBuffer, sizeof m_readBuffer, 0);
        if (got == 0)
            m_ended = true;
        if (got < 0 && delivered == 0) {
            m_connected = false;
            return -1;
        }
        if (got <= 0)
            return delivered;
        m_bufferCount = static_cast<int>(got);
        int remaining = length - delivered;
        // A refill too small for the remainder goes round the loop, where the copy at the top
        // delivers it before the next wait.
        if (m_bufferCount >= remaining) {
            memcpy(buffer + delivered, m_readBuffer, static_cast<size_t>(remaining));
            m_bufferOffset = remaining;
            m_bufferCount -= remaining;
            return length;
        }
    }
}

// The pointer given out leads into the read buffer itself, so a later read or peek may move or
// overwrite the bytes it shows. SkipReadBuffer is what takes them.
int EKSocket::PeekReadBuffer(const char** data, int wanted)
{
    if (!data || !m_buffered || m_socket < 0 || wanted < 1 || wanted > READ_BUFFER_SIZE)
        return -1;
    int allowed = Allowed(READ_BUFFER_SIZE);
    if (allowed == 0) {
        m_ended = true;
        return 0;
    }
    // The read limit can end the filling before wanted is reached: with 3 bytes left and 3 held, a
    // wish for 10 returns 3 instead of waiting for bytes beyond the limit.
    if (m_bufferCount < wanted && m_bufferCount < allowed) {
        // The held bytes move to the front so that the new ones follow them.
        if (m_bufferOffset > 0) {
            memmove(m_readBuffer, m_readBuffer + m_bufferOffset, static_cast<size_t>(m_bufferCount));
            m_bufferOffset = 0;
        }
        if (!WaitReady(false)) {
            m_connected = false;
            return -1;
        }
        // Fewer than wanted bytes are held here, so at least one byte of room is left and a result
        // of 0 really means the end of the stream.
        ssize_t got = recv(m_socket, m_readBuffer + m_bufferCount,
                           sizeof m_readBuffer - static_cast<size_t>(m_bufferCount), 0);
        if (got < 0) {
            m_connected = false;
            return -1;
        }
        if (got == 0) {
            m_ended = true;
            return 0;
        }
        m_bufferCount += static_cast<int>(got);
    }
    *data = m_readBuffer + m_bufferOffset;
    return m_bufferCount < allowed ? m_bufferCount : allowed;
}

int EKSocket::SkipReadBuffer(int count)
{
    if (count <= 0)
        return 0;
    // Cut to the held bytes first and to the limit next: with 500 held and a limit of 200, a count
    // of 1000 takes 200.
    if (count > m_bufferCount)
        count = m_bufferCount;
    count = Allowed(count);
    m_bufferOffset += count;
    m_bufferCount -= count;
    Took(count);
    return count;
}

int EKSocket::PeekByte(char* byte)
{
    if (Allowed(1) == 0) {
        m_ended = true;
        return 0;
    }
    if (m_buffered) {
        if (m_bufferCount > 0) {
            *byte = m_readBuffer[m_bufferOffset];
            return 1;
        }
        // With nothing held, a one-byte read fills the buffer, and its effect on the offset, the
        // count and the read limit is then undone.
        int got = ReadData(byte, 1);
        if (got == 1) {
            // A one-byte buffered read always leaves its byte just before the
            // offset, so it can be put back.
            --m_bufferOffset;
            ++m_bufferCount;
            if (m_readLimit >= 0)
                ++m_readLimit;
        }
        return got;
    }
    if (!WaitReady(false))
        return -1;
    // Without a buffer of its own to put the byte back into, the peek leaves it in the kernel's
    // queue for the next recv.
    int got = static_cast<int>(recv(m_socket, byte, 1, MSG_PEEK));
    if (got == 0)
        m_ended = true;
    return got;
}

int EKSocket::ReadToLineEnd(char* buffer, int size)
{
    if (!buffer || size < 1)
        return -1;
    int stored = 0;
    for (;;) {
        char byte = 0;
        // With size 4, "abcd" gives "abc" and leaves "d" for the next call, while "abc" and a line
        // end are taken together. Size 1 is kept out because it would count as full from the
        // start.
        if (stored == size - 1 && size > 1) {
            // Full: finish the line only when its end follows; any other byte
            // stays unread and starts the next line.
            if (PeekByte(&byte) != 1 || (byte != '\n' && byte != '\r')) {
                buffer[stored] = '\0';
                return stored;
            }
        }
        int got = ReadData(&byte, 1);
        if (got < 0)
            return -1;
        // A last line without a line end is still delivered. A result of 0 may be an empty line or
        // the end of the stream, which StreamEnded tells apart.
        if (got == 0 || byte == '\n') {
            buffer[stored] = '\0';
            return stored;
        }
        if (byte == '\r') {
            // Taken as CR LF whatever the next byte is.
            if (ReadData(&byte, 1) <= 0)
                return -1;
            buffer[stored] = '\0';
            return stored;
        }
        if (size == 1) {
            // No room for a character: the byte is taken all the same, so a
            // caller reading in a loop always advances.
            buffer[0] = '\0';
            return 1;
        }
        // Here stored is below size - 1, because a full buffer has either returned or gone on to
        // its line end, so the NUL still has room.
        buffer[stored++] = byte;
    }
}
