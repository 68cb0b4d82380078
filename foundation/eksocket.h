// TCP client connection over IPv4 with a time-out in whole seconds that bounds
// the connect and each wait before a read or a write (negative: no time-out,
// the socket blocks), and an optional read buffer inside the object that makes
// byte-by-byte line reading cheap.
//
// An exchange may also have a deadline on the clock seam's monotonic clock
// that bounds all its waits together, so a peer that trickles a byte just
// within each wait cannot hold the caller longer; and a cancel check that
// ends a wait under way (checked every kSliceMicros while waiting).
#ifndef EKVANE_FOUNDATION_EKSOCKET_H
#define EKVANE_FOUNDATION_EKSOCKET_H

#include "platform/ekabi.h"

#include <functional>
#include <string>

class EKSocket {
public:
    enum { READ_BUFFER_SIZE = 65536 };
    // With a deadline or a cancel check, waits are cut in slices this long.
    static const long long kSliceMicros = 100000;

    EKSocket(const std::string& host, int port, int timeout, bool buffered);
    // host "", port -1, no time-out, unbuffered.
    EKSocket();
    virtual ~EKSocket();

    EKSocket(const EKSocket&) = delete;
    EKSocket& operator=(const EKSocket&) = delete;

    // Stores the settings and closes an open connection; the read buffer is
    // emptied only when the new setting is buffered.
    void SetSocketInfo(const std::string& host, int port, int timeout, bool buffered);

    // Closes an earlier connection first. 0 when connected; -1 on any failure,
    // errno tells why (ETIMEDOUT when the time-out expired, EINVAL for a port
    // outside 1..65535, refused with a log line before any look-up). A failed
    // connect leaves the socket closed.
    int BuildConnect();
    void DisConnect();
    // The connected flag; it does not probe the peer.
    bool VerifyConnection();

    // Unbuffered: one read, its result unchanged (count, 0 at end, -1).
    // Buffered: the whole length unless the stream ends or fails first; then
    // the bytes delivered so far, or -1 (connected cleared) when none were.
    int ReadData(char* buffer, int length);
    // One send of the whole length (possibly fewer bytes written); -1 on
    // failure (connected cleared). Never raises SIGPIPE. A null buffer, a
    // closed socket or a length of 0 or less gives -1 with nothing done.
    int WriteData(const char* buffer, int length);
    // Reads one line, which ends with LF, CR LF or CR followed by any byte (the
    // line end is not stored), and stores it with a terminating NUL. Returns
    // the number of characters stored, -1 on failure or when the stream ends
    // right after a CR. A line longer than size - 1 characters is cut: size -
    // 1 characters are stored and returned, and the rest of the line starts
    // the next call, so no byte is lost. A line end right after the cut is
    // taken with the line. size must be 1 or more; with size 1 a byte that
    // is no line end is taken and dropped, and 1 is returned.
    int ReadToLineEnd(char* buffer, int size);

    // Buffered sockets only, for scanning a stream in place. Points *data at
    // the bytes held in the read buffer and returns their count. When fewer
    // than wanted (1 to READ_BUFFER_SIZE) are held, one system call adds what
    // the stream has; the count may still be short of wanted. 0 at end of
    // stream and -1 on failure (connected cleared), either only when the call
    // added nothing; the bytes held stay for the next read. -1 for an
    // unbuffered or closed socket, a null data or a bad wanted.
    int PeekReadBuffer(const char** data, int wanted);
    // Takes up to count held bytes out of the read buffer without a system
    // call; the number taken.
    int SkipReadBuffer(int count);
    // The bytes the read buffer holds: what can be read without a wait.
    int HeldBytes() const { return m_buffered ? m_bufferCount : 0; }

    // The monotonic time (EKMonotonicMicros) after which no wait goes on; 0
    // for none. A connect, read or write that would have to wait past it
    // fails (-1, errno ETIMEDOUT); bytes already there are still delivered.
    // Kept across connects.
    void SetDeadline(long long monotonicMicros);
    long long Deadline() const { return m_deadline; }
    // Called while waiting; once it returns true every wait fails at once
    // (-1, errno ECANCELED). An empty function: none.
    void SetCancel(std::function<bool()> cancelled);
    // From now the stream reads as ending after count more bytes (the end of
    // a reply whose length is known, on a connection the peer keeps open);
    // negative: no limit. Cleared by a connect.
    void LimitRead(long long count);
    // A read of this connection met the end of the stream (or the limit).
    bool StreamEnded() const { return m_ended; }

protected:
    int m_socket;              // -1 while closed
    std::string m_host;        // host name or dotted IPv4 address
    int m_port;
    int m_timeout;             // seconds; negative: none
    bool m_buffered;
    bool m_connected;

private:
    // Waits for the descriptor to become readable (false) or writable (true)
    // when there is a time-out. The caller's system call follows when it
    // gives true, so an expired wait shows as EAGAIN; false (errno set) when
    // the deadline passed or the cancel check fired with nothing ready.
    bool WaitReady(bool forWrite);
    // One wait for the events within waitMillis (negative: none) and the
    // deadline: >0 ready, 0 the wait expired, -1 failed (errno set).
    int WaitBounded(short events, long long waitMillis);
    // The room the read limit leaves for a read of length bytes.
    int Allowed(int length) const;
    void Took(int count);
    // ReadData's buffered road once the held bytes fall short of length.
    int ReadBuffered(char* buffer, int length);
    // The next byte without taking it: 1, 0 at end of stream, -1 on failure.
    int PeekByte(char* byte);

    char m_readBuffer[READ_BUFFER_SIZE];
    int m_bufferOffset;        // first byte not yet handed out
    int m_bufferCount;         // bytes not yet handed out, from the offset
    long long m_deadline;      // monotonic microseconds; 0: none
    std::function<bool()> m_cancelled;
    long long m_readLimit;     // bytes the stream still yields; negative: no limit
    bool m_ended;
};

#endif
