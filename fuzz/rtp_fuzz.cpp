// libFuzzer target for RTP and RTCP datagrams into the stream receiver,
// sent from the server's address over real loopback UDP sockets. The first
// byte chooses the codec (JPEG, H.264, MPEG-4), whether SETUP named the
// source, the frame buffer's size, whether frames are taken one by one or
// pumped, and a flood: every RTP datagram goes out 16 times, padded to
// 16 KiB, numbered on from the first datagram's number with one number
// left out after it, so that the gap holds them all in the reordering
// buffer up to its memory cap; then records follow: a control byte (bit 7: to the RTCP port;
// bits 0-6: time passing before it, in 50 ms steps, so that the reordering
// window and the source's silence run out), a 16-bit length and the
// datagram. Every header extension the hook is shown is read in full.
#include "stream/rtpreceiver.h"

#include "fuzzclock.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

int UdpSocket()
{
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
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

void ReadExtension(uint16_t, uint16_t length, void* data, void* sum)
{
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    unsigned total = 0;
    for (uint16_t i = 0; i < length; ++i)
        total += bytes[i];
    *static_cast<unsigned*>(sum) += total;
}

struct Sockets {
    int rtp = UdpSocket();
    int rtcp = UdpSocket();
    ~Sockets()
    {
        close(rtp);
        close(rtcp);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    FuzzClock& clock = FuzzClock::Installed();
    static Sockets camera;
    static std::vector<uint8_t> frame(65536);
    const char* codecs[] = {"JPEG", "H264", "MP4V-ES"};
    uint8_t mode = data[0];
    EKRtpReceiver receiver;
    if (!receiver.Open())
        return 0;
    in_addr server{};
    server.s_addr = htonl(INADDR_LOOPBACK);
    EKRtspTransport transport;
    transport.serverRtpPort = LocalPort(camera.rtp);
    transport.serverRtcpPort = LocalPort(camera.rtcp);
    if (mode & 4) {
        transport.hasSsrc = true;
        transport.ssrc = 0x12345678;
    }
    EKRtspMedia media;
    media.medium = "video";
    media.codec = codecs[(mode & 3) % 3];
    receiver.Start(server, transport, media);
    unsigned sum = 0;
    receiver.SetExtensionHook(ReadExtension, &sum);
    unsigned capacity = (mode & 8) ? 64 : static_cast<unsigned>(frame.size());
    bool pump = (mode & 16) != 0;

    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    size_t at = 1;
    bool floodStarted = false;
    uint16_t floodSeq = 0;
    for (int count = 0; at + 3 <= size && count < 256; ++count) {
        uint8_t control = data[at];
        size_t length = (static_cast<size_t>(data[at + 1]) << 8) | data[at + 2];
        at += 3;
        if (length > size - at)
            length = size - at;
        clock.Advance(static_cast<long long>(control & 0x7F) * 50000);
        bool rtcp = (control & 0x80) != 0;
        to.sin_port = htons(static_cast<uint16_t>(receiver.RtpPort() + (rtcp ? 1 : 0)));
        bool flood = (mode & 32) && !rtcp && length >= 12;
        std::vector<uint8_t> datagram(data + at, data + at + length);
        at += length;
        if (flood) {
            if (!floodStarted)
                floodSeq = static_cast<uint16_t>((datagram[2] << 8) | datagram[3]);
            datagram.resize(16384);
        }
        for (int copy = 0; copy < (flood ? 16 : 1); ++copy) {
            if (flood) {
                datagram[2] = static_cast<uint8_t>(floodSeq >> 8);
                datagram[3] = static_cast<uint8_t>(floodSeq);
                // One number is left out after the first packet.
                floodSeq = static_cast<uint16_t>(floodSeq + (floodStarted ? 1 : 2));
                floodStarted = true;
            }
            sendto(rtcp ? camera.rtcp : camera.rtp, datagram.data(), datagram.size(), 0,
                   reinterpret_cast<sockaddr*>(&to), sizeof(to));
            if (flood) {
                unsigned got = 0;
                receiver.WaitFrame(EKMonotonicMicros(), frame.data(), capacity, got);
            }
        }
        // Loopback delivers at once: a deadline of now takes what is queued.
        if (pump) {
            receiver.Pump(EKMonotonicMicros(), [&](const uint8_t* payload, size_t bytes) {
                if (bytes > 0)
                    sum += payload[0] + payload[bytes - 1];
            });
            continue;
        }
        for (int frames = 0; frames < 64; ++frames) {
            unsigned got = 0;
            if (receiver.WaitFrame(EKMonotonicMicros(), frame.data(), capacity, got) !=
                EKRtpReceiver::WAIT_FRAME)
                break;
            if (got > capacity)
                __builtin_trap();
            if (got > 0)
                sum += frame[0] + frame[got - 1];
        }
    }
    // The receiver reports that came back are dropped.
    uint8_t drop[2048];
    while (recv(camera.rtcp, drop, sizeof(drop), MSG_DONTWAIT) > 0) {
    }
    // Whatever waits in the window runs out.
    clock.Advance(2 * EKRtpReceiver::kReorderWindowMicros);
    unsigned got = 0;
    for (int frames = 0; frames < 64; ++frames) {
        if (receiver.WaitFrame(EKMonotonicMicros(), frame.data(), capacity, got) !=
            EKRtpReceiver::WAIT_FRAME)
            break;
    }
    return 0;
}
