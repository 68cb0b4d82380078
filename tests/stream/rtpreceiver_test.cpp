/*
 * Sends hand-built RTP packets over real loopback UDP sockets to an EKRtpReceiver and compares the
 * frames that WaitFrame gives back. SetUp opens the receiver and the sending sockets, then Restart
 * describes the stream, so a test that needs another codec or a named SSRC calls Restart again
 * before its first packet. Packets normally wait in the socket before Frame() asks for them, so
 * the order of sending decides the outcome, not the speed of the machine. Tests about silence,
 * gaps or deadlines install a substitute clock before they send.
 */
#include "stream/rtpreceiver.h"

#include "platform/ekclock.h"
#include "support/fakeclock.h"
#include "support/fastclock.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

const uint32_t kCameraSsrc = 0x12345678;

// Writes the 12-byte RTP header in network byte order, then the optional extension, then the
// payload. The first byte is 0x80 for version 2, or 0x90 when the extension bit is set too. The
// marker shares the second byte with payload type 96, so a marked packet carries 0xE0 there.
std::vector<uint8_t> Rtp(uint16_t seq, uint32_t timestamp, bool marker, const std::string& payload,
                         const std::vector<uint8_t>& extension = {}, uint32_t ssrc = kCameraSsrc)
{
    std::vector<uint8_t> p = {static_cast<uint8_t>(extension.empty() ? 0x80 : 0x90),
                              static_cast<uint8_t>((marker ? 0x80 : 0) | 96),
                              static_cast<uint8_t>(seq >> 8),
                              static_cast<uint8_t>(seq),
                              static_cast<uint8_t>(timestamp >> 24),
                              static_cast<uint8_t>(timestamp >> 16),
                              static_cast<uint8_t>(timestamp >> 8),
                              static_cast<uint8_t>(timestamp),
                              static_cast<uint8_t>(ssrc >> 24),
                              static_cast<uint8_t>(ssrc >> 16),
                              static_cast<uint8_t>(ssrc >> 8),
                              static_cast<uint8_t>(ssrc)};
    // The extension length on the wire counts 32-bit words: 8 bytes are sent as 2. The size must
    // be a multiple of 4, since with 6 bytes the length would say 1 and the last two would be read
    // as payload.
    if (!extension.empty()) {
        size_t words = extension.size() / 4;
        p.push_back(0xAB);
        p.push_back(0xAC);
        p.push_back(static_cast<uint8_t>(words >> 8));
        p.push_back(static_cast<uint8_t>(words));
        for (uint8_t b : extension)
            p.push_back(b);
    }
    for (char c : payload)
        p.push_back(static_cast<uint8_t>(c));
    return p;
}

// The port stays 0, so the kernel picks a free one at bind; LocalPort reads it back afterwards.
int UdpSocket(const char* address)
{
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, address, &local.sin_addr);
    bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof(local));
    return fd;
}

int LocalPort(int fd)
{
    sockaddr_in local{};
    socklen_t length = sizeof(local);
    getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length);
    return ntohs(local.sin_port);
}

class RtpReceiverTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(receiver_.Open());
        // RTP by convention uses an even port and leaves the odd one above it to RTCP.
        EXPECT_EQ(0, receiver_.RtpPort() % 2);
        camera_ = UdpSocket("127.0.0.1");
        // Another loopback address, so that packets from here differ from the camera's in their
        // source address.
        stranger_ = UdpSocket("127.0.0.2");
        rtcp_ = UdpSocket("127.0.0.1");
        Restart("MP4V-ES");
    }
    // Before any packet: the codec of the stream, and the SSRC that SETUP
    // named when ssrc is not null.
    void Restart(const char* codec, const uint32_t* ssrc = nullptr)
    {
        in_addr server{};
        inet_pton(AF_INET, "127.0.0.1", &server);
        EKRtspTransport transport;
        // The ports are those of the sending sockets: packets from camera_ come from the port the
        // transport names, and receiver reports arrive at rtcp_.
        transport.serverRtpPort = LocalPort(camera_);
        transport.serverRtcpPort = LocalPort(rtcp_);
        if (ssrc) {
            transport.hasSsrc = true;
            transport.ssrc = *ssrc;
        }
        EKRtspMedia media;
        media.medium = "video";
        media.codec = codec;
        receiver_.Start(server, transport, media);
    }
    void TearDown() override
    {
        close(camera_);
        close(stranger_);
        close(rtcp_);
    }
    // One call sends one datagram. A failed ASSERT here leaves only this helper; the calling test
    // goes on and then fails at its Frame() check.
    void Send(int fd, const std::vector<uint8_t>& packet)
    {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
        to.sin_port = htons(static_cast<uint16_t>(receiver_.RtpPort()));
        ASSERT_EQ(static_cast<ssize_t>(packet.size()),
                  sendto(fd, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr*>(&to),
                         sizeof(to)));
    }
    // The next frame within ten (clock) seconds, "" when none: the packets
    // are queued already, so only a stalled machine comes near the limit.
    std::string Frame()
    {
        unsigned length = 0;
        // The deadline is a point in time on the EKMonotonicMicros clock, not a duration. Every
        // result other than WAIT_FRAME becomes "", so a test that must tell a timeout from other
        // ends calls WaitFrame itself.
        if (receiver_.WaitFrame(EKMonotonicMicros() + 10000000, out_, sizeof(out_), length) !=
            EKRtpReceiver::WAIT_FRAME)
            return "";
        return std::string(reinterpret_cast<char*>(out_), length);
    }

    EKRtpReceiver receiver_;
    int camera_ = -1;
    int stranger_ = -1;
    int rtcp_ = -1;
    uint8_t out_[4096];
};

TEST_F(RtpReceiverTest, TakesPacketsOnlyFromTheServerAddress)
{
    // The foreign packet is a complete frame and goes first, so it would be the one returned if it
    // were taken.
    Send(stranger_, Rtp(1, 100, true, "FOREIGN"));
    Send(camera_, Rtp(2, 200, true, "OURS"));
    EXPECT_EQ("OURS", Frame());
}

TEST_F(RtpReceiverTest, SourceNamedBySetupIsTheOnlyOneTaken)
{
    const uint32_t named = 0x2E8F3A1F;
    Restart("MP4V-ES", &named);
    Send(camera_, Rtp(1, 100, true, "OTHER"));
    Send(camera_, Rtp(2, 200, true, "NAMED", {}, named));
    EXPECT_EQ("NAMED", Frame());
    // The intruder uses number 3, the very number NEXT needs. Were it taken, or merely counted,
    // NEXT would look like a duplicate and be lost.
    Send(camera_, Rtp(3, 300, true, "INTRUDER", {}, 0xBADBAD));
    Send(camera_, Rtp(3, 300, true, "NEXT", {}, named));
    EXPECT_EQ("NEXT", Frame());
}

TEST_F(RtpReceiverTest, AnotherSourceTakesOverOnlyAfterASecondOfSilence)
{
    InstalledFakeClock clock;
    Send(camera_, Rtp(1, 100, true, "first"));
    EXPECT_EQ("first", Frame());
    // A packet of another source while ours still talks is not taken, nor
    // does it break our numbering.
    clock.Advance(900000);
    Send(camera_, Rtp(500, 900, true, "hijack", {}, 0xBADBAD));
    Send(camera_, Rtp(2, 200, true, "second"));
    EXPECT_EQ("second", Frame());
    // One microsecond short of the limit. Since "first" 1,899,999 microseconds have passed, so
    // this holds only if "second" started the count of silence again.
    clock.Advance(999999);
    Send(camera_, Rtp(501, 1000, true, "early", {}, 0xBADBAD));
    Send(camera_, Rtp(3, 300, true, "third"));
    EXPECT_EQ("third", Frame());
    // Silent for a second: the camera started its stream again.
    clock.Advance(1000000);
    // Exactly one second is enough. The new source starts at number 7000, with no relation to the
    // old numbering.
    Send(camera_, Rtp(7000, 5000, true, "again", {}, 0x0BAD0BAD));
    EXPECT_EQ("again", Frame());
    // The roles are now swapped: the old source is the foreign one, though its number 4 would have
    // been the next in its own numbering.
    Send(camera_, Rtp(4, 400, true, "old source", {}, kCameraSsrc));
    Send(camera_, Rtp(7001, 6000, true, "goes on", {}, 0x0BAD0BAD));
    EXPECT_EQ("goes on", Frame());
}

TEST_F(RtpReceiverTest, HeldPacketsAreBoundedByBytesNotByCount)
{
    InstalledFakeClock clock;   // the reordering window never lapses
    Send(camera_, Rtp(100, 100, true, "first"));
    EXPECT_EQ("first", Frame());
    // 101 never comes; 150 frames of 60,000 bytes (9 MB, far fewer than any
    // packet count would stop) pile up behind the gap until the bytes give out.
    std::string got;
    for (int i = 0; i < 150 && got.empty(); ++i) {
        // A frame is one letter repeated: packet 102 is all 'A', 103 all 'B'. Its first byte
        // therefore tells which frame came, and more would not help, as out_ is smaller than a
        // frame.
        std::string payload(60000, static_cast<char>('A' + i % 26));
        Send(camera_, Rtp(static_cast<uint16_t>(102 + i), 1000 + i, true, payload));
        // The deadline is the present moment, so the call takes what is there and does not wait.
        // Asking after every tenth packet keeps at most 600,000 payload bytes between two calls.
        if (i % 10 == 9) {
            unsigned length = 0;
            if (receiver_.WaitFrame(EKMonotonicMicros(), out_, sizeof(out_), length) ==
                EKRtpReceiver::WAIT_FRAME)
                got.assign(reinterpret_cast<char*>(out_), 1);
        }
    }
    // Once the gap is given up, the packet after it may belong to the lost
    // frame and is dropped; the next frame comes.
    EXPECT_EQ("B", got);
}

TEST_F(RtpReceiverTest, H264FramesAreWholeNalUnits)
{
    Restart("H264");
    // Type 24 packets put a two-byte length before each unit: 0, 2 announces 0x67, 9. A fragment's
    // first byte, 0x7C, holds type 28 and the upper header bits 0x60; its second holds a start bit
    // (0x80), an end bit (0x40) and the unit type. So 0x7C, 0x85 restores the header 0x60 | 0x05 =
    // 0x65.
    struct Case {
        const char* what;
        std::vector<std::vector<uint8_t>> payloads;   // in order, one timestamp each
        std::vector<std::vector<uint8_t>> units;      // delivered
    } cases[] = {
        {"single unit", {{0x65, 1, 2, 3}}, {{0x65, 1, 2, 3}}},
        {"aggregation packet", {{24, 0, 2, 0x67, 9, 0, 3, 0x68, 8, 7, 0, 2, 0x06, 5}},
         {{0x67, 9}, {0x68, 8, 7}, {0x06, 5}}},
        {"aggregation with a length past its end",
         {{24, 0, 2, 0x67, 9, 0, 9, 0x68}}, {{0x67, 9}}},
        {"fragments joined, header restored",
         {{0x7C, 0x85, 1, 2}, {0x7C, 0x05, 3}, {0x7C, 0x45, 4, 5}}, {{0x65, 1, 2, 3, 4, 5}}},
        {"fragments without their start are dropped",
         {{0x7C, 0x05, 3}, {0x7C, 0x45, 4}, {0x41, 7}}, {{0x41, 7}}},
        {"interleaved-mode packets are dropped", {{25, 0, 1, 0x41}, {0x41, 8}}, {{0x41, 8}}},
    };
    // Numbers and timestamps run on through the cases, so the receiver sees one stream without
    // gaps and a case cannot fail because of a jump in numbering.
    uint16_t seq = 1;
    uint32_t timestamp = 1000;
    for (const Case& c : cases) {
        for (size_t i = 0; i < c.payloads.size(); ++i) {
            std::string payload(c.payloads[i].begin(), c.payloads[i].end());
            // The fragments of one unit share their timestamp.
            Send(camera_, Rtp(seq++, timestamp, i + 1 == c.payloads.size(), payload));
            // In the case without a start, the unit 0x41, 7 shares the timestamp of the fragments
            // before it: dropping those must not take the whole unit along.
            if (c.payloads[i][0] != 0x7C)
                timestamp += 3000;
        }
        timestamp += 3000;
        for (const std::vector<uint8_t>& unit : c.units)
            EXPECT_EQ(std::string(unit.begin(), unit.end()), Frame()) << c.what;
    }
}

TEST_F(RtpReceiverTest, H264FragmentsOfALostPacketAreNotJoined)
{
    FastClock clock(100000);
    Restart("H264");
    // Start and end of a unit arrive but not its middle. Joined regardless, they would come out as
    // 0x65, 1, 3, a unit with a hole in it.
    Send(camera_, Rtp(10, 100, false, std::string("\x7C\x85\x01", 3)));
    // 11 (the middle fragment) never comes.
    Send(camera_, Rtp(12, 100, true, std::string("\x7C\x45\x03", 3)));
    Send(camera_, Rtp(13, 200, true, std::string("\x41\x09", 2)));
    EXPECT_EQ(std::string("\x41\x09", 2), Frame());
}

TEST_F(RtpReceiverTest, ReordersPacketsOfAFrame)
{
    // The numbers wrap within the frame: 65535, 0, 1. Packet 1 carries the marker and arrives
    // before 0, so the marker alone must not complete the frame.
    Send(camera_, Rtp(65535, 100, false, "AB"));
    Send(camera_, Rtp(1, 100, true, "EF"));
    Send(camera_, Rtp(0, 100, false, "CD"));
    EXPECT_EQ("ABCDEF", Frame());
}

TEST_F(RtpReceiverTest, FramesQueuedBehindADeliveredFrameComeNext)
{
    Send(camera_, Rtp(10, 100, true, "one"));
    Send(camera_, Rtp(11, 200, true, "two"));
    Send(camera_, Rtp(12, 300, true, "three"));
    EXPECT_EQ("one", Frame());
    EXPECT_EQ("two", Frame());
    EXPECT_EQ("three", Frame());
}

TEST_F(RtpReceiverTest, StreamStartedAgainWithOtherNumbersGoesOn)
{
    // Number 40001 never comes. Unlike the packet behind a gap that is given up, "after" must
    // itself be delivered, since it opens a new numbering.
    Send(camera_, Rtp(40000, 100, true, "before"));
    EXPECT_EQ("before", Frame());
    // Far behind: no reordering explains it, so the numbering starts anew.
    Send(camera_, Rtp(3, 200, true, "after"));
    EXPECT_EQ("after", Frame());
    Send(camera_, Rtp(4, 300, true, "next"));
    EXPECT_EQ("next", Frame());
}

TEST_F(RtpReceiverTest, GapOlderThanTheWindowIsGivenUp)
{
    FastClock clock(100000);
    Send(camera_, Rtp(20, 100, true, "first"));
    EXPECT_EQ("first", Frame());
    // 21 never comes: the frame it belonged to is lost, the next one is not.
    Send(camera_, Rtp(22, 200, true, "broken"));
    // Packet 22 ended with a marker, so 23 surely begins a new frame, and its two packets are
    // joined.
    Send(camera_, Rtp(23, 300, false, "next"));
    Send(camera_, Rtp(24, 300, true, "!"));
    EXPECT_EQ("next!", Frame());
}

// Records a call as text, such as "43948:4:flag" for profile 0xABAC. The bytes are copied, so
// nothing points into the packet after the hook returns.
void CountHook(uint16_t profile, uint16_t length, void* data, void* client)
{
    auto* seen = static_cast<std::vector<std::string>*>(client);
    seen->push_back(std::to_string(profile) + ":" + std::to_string(length) + ":" +
                    std::string(static_cast<char*>(data), length));
}

TEST_F(RtpReceiverTest, ExtensionHookSeesEveryExtensionBeforeTheFrame)
{
    std::vector<std::string> seen;
    receiver_.SetExtensionHook(CountHook, &seen);
    const std::vector<uint8_t> flags = {'f', 'l', 'a', 'g'};
    Send(camera_, Rtp(30, 100, false, "a", flags));
    Send(camera_, Rtp(31, 100, true, "b", {'e', 'n', 'd', '!', 'x', 'y', 'z', 'w'}));
    EXPECT_EQ("ab", Frame());
    const std::vector<std::string> expected = {std::to_string(0xABAC) + ":4:flag",
                                               std::to_string(0xABAC) + ":8:end!xyzw"};
    EXPECT_EQ(expected, seen);
}

// Only packets that feed the stream hand their extension on: a foreign
// source from the camera's address, a late packet and a duplicate carry
// flags that are not the camera's.
TEST_F(RtpReceiverTest, ExtensionHookSkipsPacketsKeptOutOfTheStream)
{
    std::vector<std::string> seen;
    receiver_.SetExtensionHook(CountHook, &seen);
    const std::vector<uint8_t> ours = {'o', 'u', 'r', 's'};
    const std::vector<uint8_t> fake = {'f', 'a', 'k', 'e'};
    Send(camera_, Rtp(50, 100, true, "a", ours));
    EXPECT_EQ("a", Frame());
    // Three ways to be kept out: another SSRC, number 49 behind the delivered 50, and 50 a second
    // time.
    Send(camera_, Rtp(900, 200, true, "intruder", fake, 0xBADBAD));
    Send(camera_, Rtp(49, 50, true, "late", fake));
    Send(camera_, Rtp(50, 100, true, "again", fake));
    // A duplicate of a packet held for reordering.
    Send(camera_, Rtp(53, 300, true, "d", ours));
    // Both copies of 53 carry the payload "d", so the delivered frame cannot show which was taken;
    // only the recorded extension can.
    Send(camera_, Rtp(53, 300, true, "d", fake));
    Send(camera_, Rtp(51, 200, true, "b", ours));
    EXPECT_EQ("b", Frame());
    Send(camera_, Rtp(52, 250, true, "c", ours));
    EXPECT_EQ("c", Frame());
    EXPECT_EQ("d", Frame());
    const std::string mark = std::to_string(0xABAC) + ":4:ours";
    // Four packets fed the stream: 50, 53, 51 and 52. Their marks are equal, so the check covers
    // number and origin, not the order of the calls.
    EXPECT_EQ((std::vector<std::string>{mark, mark, mark, mark}), seen);
}

TEST_F(RtpReceiverTest, SendsReceiverReportsToTheServer)
{
    Send(camera_, Rtp(40, 100, true, "x"));
    EXPECT_EQ("x", Frame());
    pollfd entry = {rtcp_, POLLIN, 0};
    ASSERT_EQ(1, poll(&entry, 1, 10000));
    uint8_t report[256];
    ssize_t n = recv(rtcp_, report, sizeof(report), 0);
    // A receiver report with one block takes 8 bytes of header and sender SSRC plus 24 of block,
    // 32 together. The first byte, 0x81, is version 2 with a block count of 1.
    ASSERT_GE(n, 32);
    EXPECT_EQ(0x81, report[0]);
    EXPECT_EQ(201, report[1]);
    // The block is about the camera's source.
    EXPECT_EQ(0x12, report[8]);
    EXPECT_EQ(0x78, report[11]);
    // Extended highest sequence number.
    EXPECT_EQ(40, report[19]);
    // A source description follows in the same datagram.
    EXPECT_EQ(202, report[33]);
}

TEST_F(RtpReceiverTest, WaitEndsAtTheDeadlineWithoutPackets)
{
    // Nothing is sent, so only the deadline can end the wait.
    FastClock clock(200000);
    unsigned length = 0;
    EXPECT_EQ(EKRtpReceiver::WAIT_TIMEOUT,
              receiver_.WaitFrame(EKMonotonicMicros() + 10000000, out_, sizeof(out_), length));
}

} // namespace
