/*
 * Drives EKSocket against loopback peers through connecting, reading, writing, peeking and
 * closing, with and without its read buffer. A typical test gives a LoopbackServer its script,
 * builds a ProbeSocket from host, port, time-out and buffering, calls BuildConnect, and then
 * checks results, errno and elapsed time. The script has to be set before the connect, since the
 * server plays it to the connection. A negative time-out blocks, 0 expires at once, and a positive
 * one counts seconds for each wait. ProbeSocket also shows how many bytes are still in the kernel,
 * which tells them apart from those the object already holds.
 */
#include "foundation/eksocket.h"
#include "platform/ekclock.h"
#include "platform/syslogsink.h"
#include "platform/zumtexec.h"

#include "support/loopbackserver.h"
#include "support/ownsignal.h"
#include "support/refusingport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// Sees the descriptor the way a derived connection class does.
class ProbeSocket : public EKSocket {
public:
    using EKSocket::EKSocket;
    int Descriptor() const { return m_socket; }
    // Bytes waiting in the kernel, not yet taken into the object.
    int KernelPending() const
    {
        // Stays -1 if the ioctl fails, as on a closed descriptor, so no wait for a count of 0 or
        // more can succeed by accident.
        int pending = -1;
        ioctl(m_socket, FIONREAD, &pending);
        return pending;
    }
    // Waits until at least n bytes wait in the kernel.
    bool WaitKernelPending(int n) const
    {
        // 200 tries of 5 ms give up after about a second. Bytes the object has already taken into
        // its buffer no longer count here, so wait before the read that fetches them.
        for (int i = 0; i < 200; ++i) {
            if (KernelPending() >= n)
                return true;
            usleep(5000);
        }
        return false;
    }
    bool Blocking() const { return !(fcntl(m_socket, F_GETFL, 0) & O_NONBLOCK); }
};

double SecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A port on 127.0.0.1 that nothing listens on.
// A port nobody listens on and no parallel test program can take.
int ClosedPort()
{
    return RefusedLoopbackPort();
}

// Makes test data whose letters depend on their position. The step of 7 visits all 26 letters, and
// i / 251 shifts the sequence by one every 251 bytes, so it does not simply repeat every 26. Byte
// 0 is 'a', byte 1 is 'h', and byte 251 is (1757 + 1) % 26 = 16, a 'q', where it would be 'p'
// without the shift.
std::string Pattern(size_t n)
{
    std::string text(n, '\0');
    for (size_t i = 0; i < n; ++i)
        text[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
    return text;
}

// A listener whose backlog is full: further connects stay pending.
class PendingConnects {
public:
    // Opens non-blocking connects one after another until one stays pending. It stops after 16
    // even if none did, so a test must assert full() before relying on it.
    PendingConnects() : server_(Options())
    {
        for (int i = 0; i < 16 && !full_; ++i) {
            int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            sockaddr_in address;
            memset(&address, 0, sizeof address);
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            address.sin_port = htons(static_cast<uint16_t>(server_.port()));
            connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
            fillers_.push_back(fd);
            pollfd entry = {fd, POLLOUT, 0};
            // poll returning 0 means the connect neither completed nor failed within 300 ms, so
            // the queue has no room left. A finished or refused connect would make the descriptor
            // ready and the loop would go on.
            full_ = poll(&entry, 1, 300) == 0;
        }
    }
    ~PendingConnects()
    {
        // The fillers stay open for the object's whole life, so the queue remains full while a
        // test makes its own connect.
        for (int fd : fillers_)
            close(fd);
    }
    bool full() const { return full_; }
    int port() const { return server_.port(); }

private:
    static LoopbackServer::Options Options()
    {
        LoopbackServer::Options options;
        // With nobody accepting and the smallest backlog, a few connects are enough to fill the
        // queue.
        options.accept = false;
        options.backlog = 0;
        return options;
    }
    LoopbackServer server_;
    std::vector<int> fillers_;
    bool full_ = false;
};

} // namespace

TEST(EKSocket, ConstructedAndDefaultSocketsAreClosed)
{
    ProbeSocket configured("127.0.0.1", 80, 5, true);
    EXPECT_FALSE(configured.VerifyConnection());
    EXPECT_EQ(-1, configured.Descriptor());
    ProbeSocket plain;
    EXPECT_FALSE(plain.VerifyConnection());
    EXPECT_EQ(-1, plain.Descriptor());
    char byte;
    EXPECT_EQ(-1, plain.ReadData(&byte, 1));
    EXPECT_EQ(-1, plain.WriteData("x", 1));
}

TEST(EKSocket, ConnectsWithAndWithoutTimeOutAndExchangesBytes)
{
    LoopbackServer server;
    server.SetScript(LoopbackScript().ReadRequest().Send("pong\n"));
    for (int timeout : {-1, 0, 2}) {
        SCOPED_TRACE(timeout);
        ProbeSocket socket("127.0.0.1", server.port(), timeout, false);
        ASSERT_EQ(0, socket.BuildConnect()) << strerror(errno);
        EXPECT_TRUE(socket.VerifyConnection());
        // Only a negative time-out leaves the descriptor in blocking mode; with 0 or more it has
        // to be non-blocking for the waits to be bounded.
        EXPECT_EQ(timeout < 0, socket.Blocking());
        const char request[] = "PING / HTTP/1.0\r\n\r\n";
        // The size less one leaves out the string's terminator: 19 bytes go out.
        EXPECT_EQ(static_cast<int>(sizeof request - 1), socket.WriteData(request, sizeof request - 1));
        char line[16];
        if (timeout == 0) {
            // With a time-out of 0 the read does not wait, so all five bytes of the reply must
            // have arrived before it is called.
            ASSERT_TRUE(socket.WaitKernelPending(5));
        }
        // The line end is consumed but not counted: five bytes sent, 4 returned.
        EXPECT_EQ(4, socket.ReadToLineEnd(line, sizeof line));
        EXPECT_STREQ("pong", line);
    }
    ASSERT_TRUE(server.WaitForRequests(3, 5000));
    EXPECT_EQ("PING / HTTP/1.0", server.requests()[0].requestLine);
}

TEST(EKSocket, ConnectToClosedPortFailsAndClosesTheSocket)
{
    int port = ClosedPort();
    for (int timeout : {-1, 0, 2}) {
        SCOPED_TRACE(timeout);
        ProbeSocket socket("127.0.0.1", port, timeout, true);
        errno = 0;
        EXPECT_EQ(-1, socket.BuildConnect());
        // The socket is closed on failure, yet errno must still hold the reason for the failed
        // connect when BuildConnect returns.
        EXPECT_EQ(ECONNREFUSED, errno);
        EXPECT_FALSE(socket.VerifyConnection());
        EXPECT_EQ(-1, socket.Descriptor());
    }
}

TEST(EKSocket, UnresolvableHostFails)
{
    // The .invalid top-level domain is reserved, so no name server can make this name resolve.
    ProbeSocket socket("no-such-camera.invalid", 80, 2, true);
    EXPECT_EQ(-1, socket.BuildConnect());
    EXPECT_FALSE(socket.VerifyConnection());
    EXPECT_EQ(-1, socket.Descriptor());
}

// getaddrinfo keeps a port's low 16 bits: 65536 more reaches the same peer.
TEST(EKSocket, PortOutsideTheRangeIsRefusedBeforeAnyLookUp)
{
    WrappedPortPeer peer;
    ASSERT_NE(0, peer.Port());
    // The subtraction gives a negative number with the peer's own low 16 bits: port 40000 would
    // become -25536, which cut to 16 bits is 40000 again. A missing range check would therefore
    // reach the peer and show in Reached().
    for (int port : {peer.Wrapped(), peer.Wrapped(2), peer.Port() - 65536, 0, -1}) {
        for (int timeout : {-1, 2}) {
            SCOPED_TRACE(testing::Message() << "port " << port << " time-out " << timeout);
            EKPlatformSyslogClear();
            ProbeSocket socket("127.0.0.1", port, timeout, true);
            errno = 0;
            EXPECT_EQ(-1, socket.BuildConnect());
            EXPECT_EQ(EINVAL, errno);
            EXPECT_FALSE(socket.VerifyConnection());
            EXPECT_EQ(-1, socket.Descriptor());
            EXPECT_TRUE(EKPlatformSyslogContains("Refused a connection to port " + std::to_string(port)));
        }
    }
    EXPECT_EQ(0, peer.Reached());
}

TEST(EKSocket, ConnectThatDoesNotCompleteTimesOut)
{
    PendingConnects pending;
    ASSERT_TRUE(pending.full());
    for (int timeout : {0, 1}) {
        SCOPED_TRACE(timeout);
        ProbeSocket socket("127.0.0.1", pending.port(), timeout, false);
        auto start = std::chrono::steady_clock::now();
        errno = 0;
        EXPECT_EQ(-1, socket.BuildConnect());
        EXPECT_EQ(ETIMEDOUT, errno);
        double elapsed = SecondsSince(start);
        // The lower bound shows that the full time-out was waited for, with a tenth of slack for
        // the clock; the upper one allows a second for a busy machine. With 0 a connect that is
        // not complete at once already counts as timed out.
        EXPECT_GE(elapsed, timeout * 0.9);
        EXPECT_LT(elapsed, timeout + 1.0);
        EXPECT_FALSE(socket.VerifyConnection());
        EXPECT_EQ(-1, socket.Descriptor());
    }
}

TEST(EKSocket, ReadFromSilentServerHonoursTimeOut)
{
    LoopbackServer server;
    server.SetScript(LoopbackScript().Silence(8000));
    struct Case {
        int timeout;
        bool buffered;
        bool connectedAfter;   // an unbuffered failed read leaves the flag
    } cases[] = {{1, true, false}, {1, false, true}, {0, true, false}, {0, false, true}};
    // A failed buffered read marks the connection as closed, while a failed unbuffered read leaves
    // it marked as open. A caller must therefore not take VerifyConnection alone as proof that the
    // last read succeeded.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "timeout " << c.timeout << " buffered " << c.buffered);
        ProbeSocket socket("127.0.0.1", server.port(), c.timeout, c.buffered);
        ASSERT_EQ(0, socket.BuildConnect());
        char buffer[100];
        auto start = std::chrono::steady_clock::now();
        errno = 0;
        EXPECT_EQ(-1, socket.ReadData(buffer, sizeof buffer));
        // An expired read wait gives EAGAIN, whereas an expired connect or a passed deadline gives
        // ETIMEDOUT.
        EXPECT_EQ(EAGAIN, errno);
        double elapsed = SecondsSince(start);
        EXPECT_GE(elapsed, c.timeout * 0.9);
        EXPECT_LT(elapsed, c.timeout + 0.8);
        EXPECT_EQ(c.connectedAfter, socket.VerifyConnection());
    }
}

TEST(EKSocket, NegativeTimeOutBlocksUntilDataArrives)
{
    LoopbackServer server;
    server.SetScript(LoopbackScript().Pause(300).Send("late"));
    ProbeSocket socket("127.0.0.1", server.port(), -1, false);
    ASSERT_EQ(0, socket.BuildConnect());
    char buffer[8];
    auto start = std::chrono::steady_clock::now();
    // An unbuffered read returns what has arrived, here 4 of the 8 bytes asked for, and does not
    // wait to fill the caller's buffer.
    EXPECT_EQ(4, socket.ReadData(buffer, sizeof buffer));
    // The server may begin its 300 ms pause before the clock is started here, so slightly less is
    // accepted.
    EXPECT_GE(SecondsSince(start), 0.25);
    EXPECT_EQ("late", std::string(buffer, 4));
}

TEST(EKSocket, BufferedReadReturnsShortCountAtEndOfStream)
{
    std::string data = Pattern(5000);
    LoopbackServer server;
    server.SetScript(LoopbackScript().Send(data));
    ProbeSocket socket("127.0.0.1", server.port(), 2, true);
    ASSERT_EQ(0, socket.BuildConnect());
    std::vector<char> buffer(8192);
    // A buffered read goes on until it has the full count or the stream ends. Here the end comes
    // after 5000 of 8192 bytes, which gives a short count; the next read returns 0.
    EXPECT_EQ(5000, socket.ReadData(buffer.data(), 8192));
    EXPECT_EQ(data, std::string(buffer.data(), 5000));
    EXPECT_EQ(0, socket.ReadData(buffer.data(), 8192));
    EXPECT_EQ(0, socket.ReadData(buffer.data(), 0));
}

TEST(EKSocket, BufferedReadCompletesFromBufferAndFreshBytes)
{
    std::string tail = Pattern(100);
    LoopbackServer server;
    server.SetScript(LoopbackScript().Send("wxyz1").Pause(200).Send(tail).Silence(5000));
    ProbeSocket socket("127.0.0.1", server.port(), 1, true);
    ASSERT_EQ(0, socket.BuildConnect());
    char buffer[128];
    ASSERT_EQ(1, socket.ReadData(buffer, 1));   // four bytes stay in the buffer
    // Four held bytes, "xyz1", come first and six fresh ones complete the ten. The read that
    // fetches those six takes all 100 bytes of the tail into the buffer, which leaves 94. The next
    // call asks for 95 and gets 94: a time-out after some bytes were delivered gives a short
    // count, not -1.
    EXPECT_EQ(10, socket.ReadData(buffer, 10));
    EXPECT_EQ("xyz1" + tail.substr(0, 6), std::string(buffer, 10));
    // The other 94 come from the buffer; asking one more waits out the time-out.
    EXPECT_EQ(94, socket.ReadData(buffer, 95));
    EXPECT_EQ(tail.substr(6), std::string(buffer, 94));
}

TEST(EKSocket, LargeReadsGoStraightToCallerSmallOnesFillTheBuffer)
{
    std::string data = Pattern(5000);
    LoopbackServer server;
    server.SetScript(LoopbackScript().Send(data).Silence(5000));
    {
        ProbeSocket socket("127.0.0.1", server.port(), 2, true);
        ASSERT_EQ(0, socket.BuildConnect());
        // All 5000 bytes must be waiting before the read, or the count left in the kernel would
        // depend on timing.
        ASSERT_TRUE(socket.WaitKernelPending(5000));
        std::vector<char> buffer(3000);
        EXPECT_EQ(3000, socket.ReadData(buffer.data(), 3000));
        // The 3000 bytes went directly into the caller's memory, so the other 2000 were not
        // touched. Had the buffer been filled, nothing would be pending.
        EXPECT_EQ(2000, socket.KernelPending());
        EXPECT_EQ(data.substr(0, 3000), std::string(buffer.data(), 3000));
    }
    {
        ProbeSocket socket("127.0.0.1", server.port(), 2, true);
        ASSERT_EQ(0, socket.BuildConnect());
        ASSERT_TRUE(socket.WaitKernelPending(5000));
        std::vector<char> buffer(5000);
        EXPECT_EQ(1023, socket.ReadData(buffer.data(), 1023));
        // The small read emptied the kernel: 1023 bytes went to the caller and 3977 stayed in the
        // object, from where the next read is served.
        EXPECT_EQ(0, socket.KernelPending());
        EXPECT_EQ(3977, socket.ReadData(buffer.data() + 1023, 3977));
        EXPECT_EQ(data, std::string(buffer.data(), 5000));
    }
}

TEST(EKSocket, BufferedReadsOfMixedSizesKeepEveryByteInOrder)
{
    std::string data = Pattern(300000);
    LoopbackServer server;
    server.SetScript(LoopbackScript().SendSplit(data, 70000, 5));
    ProbeSocket socket("127.0.0.1", server.port(), 2, true);
    ASSERT_EQ(0, socket.BuildConnect());
    std::string got;
    // The sizes mix reads served from the buffer with reads that go past it, and include the
    // neighbours 1023 and 1024. A fault in the hand-over between the two ways would lose or
    // reorder bytes.
    const int sizes[] = {1, 17, 1023, 1024, 3000, 65536, 70000, 5, 100000};
    std::vector<char> buffer(100000);
    for (size_t i = 0; got.size() < data.size(); ++i) {
        int n = socket.ReadData(buffer.data(), sizes[i % 9]);
        // Also ends the loop if the stream stops early; without it a result of 0 would repeat for
        // ever.
        ASSERT_GT(n, 0);
        got.append(buffer.data(), static_cast<size_t>(n));
    }
    EXPECT_EQ(data, got);
    EXPECT_EQ(0, socket.ReadData(buffer.data(), 10));
}

// One stream and the results that successive ReadToLineEnd calls must give. The text is compared
// only when the expected call does not fail, so the text beside -1 has no effect.
struct LineCase {
    const char* name;
    std::string stream;
    std::vector<std::pair<int, std::string>> lines;   // results in order (size 8)
};

class ReadToLineEndTable : public testing::TestWithParam<bool> {};

TEST_P(ReadToLineEndTable, CutsAndEndsLinesWithoutLosingBytes)
{
    // With a size of 8 a call returns at most seven characters plus the terminator, and the rest
    // of a long line comes with the next call. A line end directly after the seventh character is
    // consumed with the line, so "abcdefg\nxy\n" gives "abcdefg" and then "xy", with no empty line
    // between. After a carriage return one more byte is dropped whatever it is: "abc\rXdef\n"
    // loses the X. If the stream ends where that byte should be, the call fails with -1. An empty
    // line and the end of the stream both return 0.
    const LineCase cases[] = {
        {"crlf", "abc\r\n", {{3, "abc"}, {0, ""}}},
        {"lf", "abc\n", {{3, "abc"}, {0, ""}}},
        {"cr drops the next byte", "abc\rXdef\n", {{3, "abc"}, {3, "def"}}},
        {"long line is cut and continued", "abcdefghij\n", {{7, "abcdefg"}, {3, "hij"}, {0, ""}}},
        {"eight characters", "abcdefgh\r\nz\n", {{7, "abcdefg"}, {1, "h"}, {1, "z"}}},
        {"seven characters fill exactly", "abcdefg\r\nxy\n", {{7, "abcdefg"}, {2, "xy"}}},
        {"seven characters then lf", "abcdefg\nxy\n", {{7, "abcdefg"}, {2, "xy"}}},
        {"end of stream after ab", "ab", {{2, "ab"}, {0, ""}}},
        {"end of stream after cr", "ab\r", {{-1, ""}}},
        {"empty stream", "", {{0, ""}}},
        {"empty lines", "\r\n\n", {{0, ""}, {0, ""}}},
    };
    bool buffered = GetParam();
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackServer server;
        server.SetScript(LoopbackScript().Send(c.stream));
        ProbeSocket socket("127.0.0.1", server.port(), 2, buffered);
        ASSERT_EQ(0, socket.BuildConnect());
        // The whole stream has been sent before the first read, so the results do not depend on
        // how it was split on the way.
        ASSERT_TRUE(server.WaitForFinished(1, 5000));
        for (const auto& expected : c.lines) {
            char line[8];
            // The filling makes a missing terminator visible, as '#' characters would follow the
            // text.
            memset(line, '#', sizeof line);
            int n = socket.ReadToLineEnd(line, sizeof line);
            EXPECT_EQ(expected.first, n);
            if (n >= 0) {
                EXPECT_EQ(expected.second, std::string(line));
            }
        }
    }
}

// Runs both TEST_P bodies of this suite, the one below included, once unbuffered and once
// buffered.
INSTANTIATE_TEST_SUITE_P(BufferedAndUnbuffered, ReadToLineEndTable, testing::Bool());

TEST_P(ReadToLineEndTable, SizeOneTakesAByteEachCallSoALoopAdvances)
{
    LoopbackServer server;
    server.SetScript(LoopbackScript().Send("ab\ncd"));
    ProbeSocket socket("127.0.0.1", server.port(), 2, GetParam());
    ASSERT_EQ(0, socket.BuildConnect());
    ASSERT_TRUE(server.WaitForFinished(1, 5000));
    // a, b, the line end, c, d, then the end of the stream.
    const int expected[] = {1, 1, 0, 1, 1, 0};
    for (int want : expected) {
        char line[1] = {'#'};
        // A size of one has room for the terminator only. The byte is still consumed and counted
        // as 1, though not stored, so a caller that loops while the result is positive moves on
        // through the stream.
        EXPECT_EQ(want, socket.ReadToLineEnd(line, 1));
        EXPECT_EQ('\0', line[0]);
    }
}

TEST(EKSocket, ReadToLineEndRefusesBadArguments)
{
    ProbeSocket socket("127.0.0.1", 1, 1, true);
    char line[4];
    EXPECT_EQ(-1, socket.ReadToLineEnd(line, 0));
    EXPECT_EQ(-1, socket.ReadToLineEnd(nullptr, 4));
}

TEST(EKSocket, WriteDataRefusesBadArgumentsWithoutTouchingTheConnection)
{
    LoopbackServer server;
    server.SetScript(LoopbackScript().Silence(5000));
    ProbeSocket socket("127.0.0.1", server.port(), 2, true);
    ASSERT_EQ(0, socket.BuildConnect());
    EXPECT_EQ(-1, socket.WriteData(nullptr, 4));
    EXPECT_EQ(-1, socket.WriteData("abcd", 0));
    EXPECT_EQ(-1, socket.WriteData("abcd", -3));
    // Refused arguments leave the connection usable, unlike a write that really fails, which marks
    // it as closed.
    EXPECT_TRUE(socket.VerifyConnection());
    EXPECT_EQ(4, socket.WriteData("abcd", 4));
}

TEST(EKSocket, WriteToResetPeerFailsWithoutSigpipe)
{
    LoopbackServer server;
    // The reset follows the client's first byte, so the connect itself succeeds.
    server.SetScript(LoopbackScript().Call([](LoopbackConnection& c) { c.ReadSome(5000); }).Reset());
    ProbeSocket socket("127.0.0.1", server.port(), 2, false);
    ASSERT_EQ(0, socket.BuildConnect());
    ASSERT_EQ(1, socket.WriteData("x", 1));
    ASSERT_TRUE(server.WaitForFinished(1, 5000));
    // With the default action a broken pipe would end this program.
    struct sigaction ignore = {}, saved = {};
    ignore.sa_handler = SIG_DFL;
    sigaction(SIGPIPE, &ignore, &saved);
    int result = 0;
    // A write may still be accepted before the reset is noticed, so up to 50 are tried, 2 ms
    // apart, until one fails.
    for (int i = 0; i < 50 && result >= 0; ++i) {
        result = socket.WriteData("data", 4);
        usleep(2000);
    }
    sigaction(SIGPIPE, &saved, nullptr);
    EXPECT_EQ(-1, result);
    EXPECT_FALSE(socket.VerifyConnection());
}

TEST(EKSocket, SetSocketInfoAndDisConnectCloseTheConnection)
{
    LoopbackServer server;
    server.SetScript(LoopbackScript().Silence(5000));
    ProbeSocket socket("127.0.0.1", server.port(), 2, true);
    ASSERT_EQ(0, socket.BuildConnect());
    socket.SetSocketInfo("127.0.0.1", server.port(), 2, false);
    EXPECT_FALSE(socket.VerifyConnection());
    EXPECT_EQ(-1, socket.Descriptor());
    // SetSocketInfo closed the connection but left the object ready for use: BuildConnect opens a
    // new one with the new settings. The same holds after DisConnect below.
    ASSERT_EQ(0, socket.BuildConnect());
    socket.DisConnect();
    EXPECT_FALSE(socket.VerifyConnection());
    EXPECT_EQ(-1, socket.Descriptor());
    EXPECT_EQ(0, socket.BuildConnect());
    EXPECT_TRUE(socket.VerifyConnection());
}

TEST(EKSocket, ConnectionIsNotInheritedByStartedPrograms)
{
    // A listener of our own, so the test sees exactly when the peer closes.
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address;
    memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port was left at 0, so the system picks a free one; getsockname reads it back for the
    // connect.
    ASSERT_EQ(0, bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address));
    ASSERT_EQ(0, listen(listener, 1));
    socklen_t length = sizeof address;
    ASSERT_EQ(0, getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length));

    ProbeSocket socket("127.0.0.1", ntohs(address.sin_port), 2, false);
    ASSERT_EQ(0, socket.BuildConnect());
    int accepted = accept(listener, nullptr, nullptr);
    ASSERT_GE(accepted, 0);
    EXPECT_NE(0, fcntl(socket.Descriptor(), F_GETFD) & FD_CLOEXEC);

    // A program started while the connection is open must not keep it open
    // after we close it.
    int child = ZUMTSpawn({"/bin/sleep", "5"}, true);
    ASSERT_GT(child, 0);
    socket.DisConnect();
    pollfd entry = {accepted, POLLIN, 0};
    char byte = 0;
    // A recv of 0 is the peer's orderly close. If the started program held a copy of the
    // descriptor, the connection would stay open and poll would run out after 2 s, well before the
    // 5 s sleep ends.
    bool closed = poll(&entry, 1, 2000) == 1 && recv(accepted, &byte, 1, 0) == 0;
    // The result is kept in a variable and checked last, so that the child is killed and reaped
    // and the descriptors are closed whatever it was.
    SignalOwnProcess(child, SIGKILL);
    waitpid(child, nullptr, 0);
    close(accepted);
    close(listener);
    EXPECT_TRUE(closed) << "the started program still holds the connection";
}

TEST(EKSocket, ReconnectDropsBufferedBytesOfTheEarlierConnection)
{
    LoopbackServer server;
    // The pushed script serves the first connection, and the one set below serves the connection
    // after it.
    server.PushScript(LoopbackScript().Send("first\nleft over\n"));
    server.SetScript(LoopbackScript().Send("second\n"));
    ProbeSocket socket("127.0.0.1", server.port(), 2, true);
    ASSERT_EQ(0, socket.BuildConnect());
    char line[32];
    ASSERT_EQ(5, socket.ReadToLineEnd(line, sizeof line));
    // Reconnects without DisConnect while "left over" is still unread. BuildConnect must discard
    // it, or the next line would come from the earlier connection.
    ASSERT_EQ(0, socket.BuildConnect());
    ASSERT_EQ(6, socket.ReadToLineEnd(line, sizeof line));
    EXPECT_STREQ("second", line);
}

TEST(EKSocket, EndlessStreamEndsWhenThePeerGoesAway)
{
    ProbeSocket socket;
    auto server = std::make_unique<LoopbackServer>();
    server->SetScript(LoopbackScript().Call([](LoopbackConnection& c) {
        // Without the Stopping check this script would run for ever and the server could not be
        // destroyed.
        while (!c.Stopping() && c.Send("frame\n") && c.Pause(10)) {
        }
    }));
    socket.SetSocketInfo("127.0.0.1", server->port(), 2, true);
    ASSERT_EQ(0, socket.BuildConnect());
    char line[16];
    for (int i = 0; i < 5; ++i) {
        ASSERT_EQ(5, socket.ReadToLineEnd(line, sizeof line));
        EXPECT_STREQ("frame", line);
    }
    auto start = std::chrono::steady_clock::now();
    server.reset();
    EXPECT_LT(SecondsSince(start), 1.0);
    int n = 0;
    // Lines that were sent before the server went away are read first, up to 1000 of them; then
    // the result must be 0, the end of the stream, and not -1.
    for (int i = 0; i < 1000 && (n = socket.ReadToLineEnd(line, sizeof line)) > 0; ++i) {
    }
    EXPECT_EQ(0, n);
}

TEST(EKSocket, PeekReadBufferRefusesWhatItCannotServe)
{
    LoopbackServer server;
    server.SetScript(LoopbackScript().Send("bytes").Silence(5000));
    const char* data = nullptr;
    ProbeSocket closed("127.0.0.1", server.port(), 2, true);
    EXPECT_EQ(-1, closed.PeekReadBuffer(&data, 1));
    EXPECT_EQ(0, closed.SkipReadBuffer(5));

    ProbeSocket unbuffered("127.0.0.1", server.port(), 2, false);
    ASSERT_EQ(0, unbuffered.BuildConnect());
    ASSERT_TRUE(unbuffered.WaitKernelPending(5));
    // Peeking needs the read buffer, so an unbuffered socket refuses it. The unchanged kernel
    // count shows that the refusal took no bytes.
    EXPECT_EQ(-1, unbuffered.PeekReadBuffer(&data, 1));
    EXPECT_EQ(5, unbuffered.KernelPending());

    ProbeSocket socket("127.0.0.1", server.port(), 2, true);
    ASSERT_EQ(0, socket.BuildConnect());
    ASSERT_TRUE(socket.WaitKernelPending(5));
    EXPECT_EQ(-1, socket.PeekReadBuffer(nullptr, 1));
    EXPECT_EQ(-1, socket.PeekReadBuffer(&data, 0));
    // More than the buffer can hold could never be satisfied, so it is refused at once instead of
    // waiting. None of the refusals sets data, reads a byte or closes the connection.
    EXPECT_EQ(-1, socket.PeekReadBuffer(&data, EKSocket::READ_BUFFER_SIZE + 1));
    EXPECT_EQ(nullptr, data);
    EXPECT_EQ(5, socket.KernelPending());
    EXPECT_TRUE(socket.VerifyConnection());
}

TEST(EKSocket, PeekReadBufferRefillsOnlyWhenTooFewAreHeld)
{
    LoopbackServer server;
    server.SetScript(LoopbackScript().Send("0123456789").Pause(300).Send("abcdef\n").Silence(5000));
    ProbeSocket socket("127.0.0.1", server.port(), 2, true);
    ASSERT_EQ(0, socket.BuildConnect());
    ASSERT_TRUE(socket.WaitKernelPending(10));
    const char* data = nullptr;
    // The count asked for is a minimum: all ten held bytes are shown, not just four. Peeking does
    // not consume them; only SkipReadBuffer moves on.
    ASSERT_EQ(10, socket.PeekReadBuffer(&data, 4));
    EXPECT_EQ("0123456789", std::string(data, 10));
    EXPECT_EQ(3, socket.SkipReadBuffer(3));

    // Enough held: the new bytes stay in the kernel.
    ASSERT_TRUE(socket.WaitKernelPending(7));
    ASSERT_EQ(7, socket.PeekReadBuffer(&data, 7));
    EXPECT_EQ("3456789", std::string(data, 7));
    EXPECT_EQ(7, socket.KernelPending());

    // Too few: one read appends them after the held ones.
    ASSERT_EQ(14, socket.PeekReadBuffer(&data, 8));
    EXPECT_EQ("3456789abcdef\n", std::string(data, 14));
    EXPECT_EQ(0, socket.KernelPending());

    // The other reads go on where the skip left off.
    char buffer[16];
    // Five of the 14 held bytes are taken here, which leaves "89abcdef\n". Skipping two more puts
    // the next line read at "abcdef".
    ASSERT_EQ(5, socket.ReadData(buffer, 5));
    EXPECT_EQ("34567", std::string(buffer, 5));
    EXPECT_EQ(0, socket.SkipReadBuffer(0));
    EXPECT_EQ(0, socket.SkipReadBuffer(-4));
    EXPECT_EQ(2, socket.SkipReadBuffer(2));
    ASSERT_EQ(6, socket.ReadToLineEnd(buffer, sizeof buffer));
    EXPECT_STREQ("abcdef", buffer);
    // A skip is limited to what is held and returns the number really skipped, here none.
    EXPECT_EQ(0, socket.SkipReadBuffer(10));
}

TEST(EKSocket, PeekReadBufferAtEndOfStreamOrFailureKeepsTheHeldBytes)
{
    LoopbackServer ending;
    ending.SetScript(LoopbackScript().Send("tail"));
    ProbeSocket socket("127.0.0.1", ending.port(), 2, true);
    ASSERT_EQ(0, socket.BuildConnect());
    const char* data = nullptr;
    int held = 0;
    // One peek makes at most one read, so it may show fewer than four bytes while the rest are
    // still on their way.
    for (int i = 0; i < 100 && held < 4; ++i)
        held = socket.PeekReadBuffer(&data, 4);
    ASSERT_EQ(4, held);
    // Four bytes are held and five can never come, so the answer is 0. The held bytes are not
    // lost, and the ReadData below still returns them.
    EXPECT_EQ(0, socket.PeekReadBuffer(&data, 5));
    char buffer[8];
    EXPECT_EQ(4, socket.ReadData(buffer, sizeof buffer));
    EXPECT_EQ("tail", std::string(buffer, 4));
    EXPECT_EQ(0, socket.PeekReadBuffer(&data, 1));

    // A time-out of 0 makes the wait for more expire at once.
    LoopbackServer silent;
    silent.SetScript(LoopbackScript().Send("ab").Silence(5000));
    ProbeSocket quick("127.0.0.1", silent.port(), 0, true);
    ASSERT_EQ(0, quick.BuildConnect());
    ASSERT_TRUE(quick.WaitKernelPending(2));
    ASSERT_EQ(2, quick.PeekReadBuffer(&data, 1));
    errno = 0;
    EXPECT_EQ(-1, quick.PeekReadBuffer(&data, 3));
    EXPECT_EQ(EAGAIN, errno);
    // The failed wait marks the connection as closed, yet the two bytes already in the buffer can
    // still be read afterwards.
    EXPECT_FALSE(quick.VerifyConnection());
    EXPECT_EQ(2, quick.ReadData(buffer, 2));
    EXPECT_EQ("ab", std::string(buffer, 2));
}

TEST(EKSocket, PeeksSkipsAndReadsTogetherKeepEveryByteInOrder)
{
    std::string data = Pattern(300000);
    LoopbackServer server;
    server.SetScript(LoopbackScript().SendSplit(data, 9000, 1));
    ProbeSocket socket("127.0.0.1", server.port(), 2, true);
    ASSERT_EQ(0, socket.BuildConnect());
    std::string got;
    const int wanted[] = {1, 100, 65536, 7, 30000, 2};
    // The counts differ from the wanted ones on purpose: 70000 is more than was asked for, so the
    // skip has to stop at what is held, and 0 leaves everything for the next round.
    const int taken[] = {1, 50, 70000, 3000, 0, 9};
    std::vector<char> buffer(4096);
    for (size_t i = 0; got.size() < data.size(); ++i) {
        const char* held = nullptr;
        int n = socket.PeekReadBuffer(&held, wanted[i % 6]);
        // At the end more than the rest is asked for: nothing is added, and
        // what is held shows without a read.
        if (n == 0)
            n = socket.PeekReadBuffer(&held, 1);
        ASSERT_GT(n, 0) << "after " << got.size();
        int take = std::min(n, taken[i % 6]);
        // The bytes are copied before the skip gives them up.
        got.append(held, static_cast<size_t>(take));
        EXPECT_EQ(take, socket.SkipReadBuffer(taken[i % 6]));
        // Every fourth round an ordinary read of changing size comes between the peeks. It is left
        // out once all data is in, since it would then return 0 and fail the check.
        if (i % 4 == 3 && got.size() < data.size()) {
            int r = socket.ReadData(buffer.data(), static_cast<int>(i % 3000) + 1);
            ASSERT_GT(r, 0);
            got.append(buffer.data(), static_cast<size_t>(r));
        }
    }
    EXPECT_EQ(data, got);
    const char* held = nullptr;
    EXPECT_EQ(0, socket.PeekReadBuffer(&held, 1));
}

TEST(EKSocket, DeadlineBoundsTheConnectAndAllReadsTogether)
{
    PendingConnects pending;
    ASSERT_TRUE(pending.full());
    {
        ProbeSocket socket("127.0.0.1", pending.port(), 10, false);
        // The deadline is a point on the monotonic clock in microseconds, here 0.3 s ahead. It has
        // to win over the time-out of 10 s.
        socket.SetDeadline(EKMonotonicMicros() + 300000);
        auto start = std::chrono::steady_clock::now();
        errno = 0;
        EXPECT_EQ(-1, socket.BuildConnect());
        EXPECT_EQ(ETIMEDOUT, errno);
        EXPECT_LT(SecondsSince(start), 1.0);
    }
    // A line trickled one byte every 100 ms: each wait is short, the line is
    // not; the deadline ends it whatever the per-wait time-out.
    LoopbackServer server;
    // 201 bytes at 100 ms each take about 20 s. No single wait comes near the time-out of 5 s, so
    // only the deadline can end the read.
    server.SetScript(LoopbackScript().SendSplit(std::string(200, 'x') + "\n", 1, 100));
    for (bool buffered : {true, false}) {
        SCOPED_TRACE(buffered);
        ProbeSocket socket("127.0.0.1", server.port(), 5, buffered);
        socket.SetDeadline(EKMonotonicMicros() + 600000);
        ASSERT_EQ(0, socket.BuildConnect());
        char line[512];
        auto start = std::chrono::steady_clock::now();
        errno = 0;
        EXPECT_EQ(-1, socket.ReadToLineEnd(line, sizeof line));
        EXPECT_EQ(ETIMEDOUT, errno);
        double elapsed = SecondsSince(start);
        // The deadline was set before the connect and the clock started after it, so a little
        // under 0.6 s is accepted.
        EXPECT_GE(elapsed, 0.5);
        EXPECT_LT(elapsed, 1.5);
    }
}

TEST(EKSocket, PassedDeadlineStillDeliversWhatHasArrived)
{
    LoopbackServer server;
    server.SetScript(LoopbackScript().Send("abc\n").Silence(5000));
    for (bool buffered : {true, false}) {
        SCOPED_TRACE(buffered);
        ProbeSocket socket("127.0.0.1", server.port(), 5, buffered);
        ASSERT_EQ(0, socket.BuildConnect());
        ASSERT_TRUE(socket.WaitKernelPending(4));
        // Set only after the connect, which a passed deadline would bound as well.
        socket.SetDeadline(EKMonotonicMicros() - 1);
        char buffer[16];
        EXPECT_EQ(4, socket.ReadData(buffer, 4));
        auto start = std::chrono::steady_clock::now();
        errno = 0;
        // Nothing is waiting now, so the passed deadline ends the read at once instead of after
        // the time-out of 5 s.
        EXPECT_EQ(-1, socket.ReadData(buffer, 4));
        EXPECT_EQ(ETIMEDOUT, errno);
        EXPECT_LT(SecondsSince(start), 0.5);
    }
}

TEST(EKSocket, ReadLimitEndsTheStreamOnAnOpenConnection)
{
    LoopbackServer server;
    server.SetScript(LoopbackScript().Send("ab\ncdEFGH").Silence(5000));
    for (bool buffered : {true, false}) {
        SCOPED_TRACE(buffered);
        ProbeSocket socket("127.0.0.1", server.port(), 5, buffered);
        ASSERT_EQ(0, socket.BuildConnect());
        ASSERT_TRUE(socket.WaitKernelPending(9));
        // Five of the nine waiting bytes may be read. The line "ab" uses three, as its line end
        // counts too, and "cd" uses the last two; "EFGH" is never delivered.
        socket.LimitRead(5);
        auto start = std::chrono::steady_clock::now();
        char buffer[16];
        ASSERT_EQ(2, socket.ReadToLineEnd(buffer, sizeof buffer));
        EXPECT_STREQ("ab", buffer);
        EXPECT_FALSE(socket.StreamEnded());
        // Sixteen bytes are asked for and two are left under the limit. The read returns those two
        // without waiting for more, though the connection is open.
        EXPECT_EQ(2, socket.ReadData(buffer, sizeof buffer));
        EXPECT_EQ("cd", std::string(buffer, 2));
        EXPECT_EQ(0, socket.ReadData(buffer, sizeof buffer));
        EXPECT_EQ(0, socket.ReadToLineEnd(buffer, sizeof buffer));
        // An empty line also returns 0, so StreamEnded is what tells the end of the stream from
        // it.
        EXPECT_TRUE(socket.StreamEnded());
        EXPECT_LT(SecondsSince(start), 0.5);
        // A new connection reads without the limit.
        ASSERT_EQ(0, socket.BuildConnect());
        EXPECT_FALSE(socket.StreamEnded());
        ASSERT_TRUE(socket.WaitKernelPending(9));
        EXPECT_EQ(9, socket.ReadData(buffer, 9));
    }
}

TEST(EKSocket, CancelEndsAWaitUnderWay)
{
    LoopbackServer server;
    server.SetScript(LoopbackScript().Silence(5000));
    for (bool buffered : {true, false}) {
        SCOPED_TRACE(buffered);
        ProbeSocket socket("127.0.0.1", server.port(), 10, buffered);
        std::atomic<bool> stop{false};
        // The read has to ask this function while it waits: the flag changes without any byte
        // arriving to wake it.
        socket.SetCancel([&stop] { return stop.load(); });
        ASSERT_EQ(0, socket.BuildConnect());
        std::thread stopper([&stop] {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            stop = true;
        });
        auto start = std::chrono::steady_clock::now();
        char buffer[16];
        errno = 0;
        // EXPECT rather than ASSERT up to the join: leaving the test early would destroy a thread
        // that is still joinable, which terminates the program.
        EXPECT_EQ(-1, socket.ReadData(buffer, sizeof buffer));
        EXPECT_EQ(ECANCELED, errno);
        stopper.join();
        double elapsed = SecondsSince(start);
        EXPECT_GE(elapsed, 0.15);
        // The flag is set after about 0.2 s, so the waiting read has to notice it within roughly
        // 0.6 s, far below its time-out of 10 s.
        EXPECT_LT(elapsed, 0.8);
    }
}
