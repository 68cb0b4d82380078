#include "stream/rtpreceiver.h"

#include "platform/ekclock.h"

#include <gst/gst.h>
#include <gst/rtp/rtp.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>

namespace {

const int kPollSliceMillis = 100;
// What one held packet costs beyond its bytes: the map node and the vector.
const size_t kPendingOverhead = 96;
const uint8_t kNalStapA = 24;
const uint8_t kNalFuA = 28;
const int32_t kResyncDistance = 3000;
const int kSocketBuffer = 2 * 1024 * 1024;

int BindUdp(int port)
{
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        close(fd);
        return -1;
    }
    // Packets wait in the socket between two frame calls.
    int size = kSocketBuffer;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof(size));
    return fd;
}

int BoundPort(int fd)
{
    sockaddr_in address{};
    socklen_t length = sizeof(address);
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return 0;
    return ntohs(address.sin_port);
}

void Put32(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

uint32_t Get32(const uint8_t* p)
{
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

// The fields of one RTP packet, read through GStreamer's RTP buffer.
struct RtpView {
    uint16_t seq = 0;
    uint32_t timestamp = 0;
    uint32_t ssrc = 0;
    bool marker = false;
    const uint8_t* payload = nullptr;
    size_t payloadSize = 0;
    bool hasExtension = false;
    uint16_t profile = 0;
    uint8_t* extension = nullptr;
    size_t extensionBytes = 0;
};

class RtpPacket {
public:
    RtpPacket(const uint8_t* data, size_t size)
    {
        buffer_ = gst_buffer_new_wrapped_full(GST_MEMORY_FLAG_READONLY,
                                              const_cast<uint8_t*>(data), size, 0, size,
                                              nullptr, nullptr);
        mapped_ = buffer_ && gst_rtp_buffer_map(buffer_, GST_MAP_READ, &rtp_);
    }
    ~RtpPacket()
    {
        if (mapped_)
            gst_rtp_buffer_unmap(&rtp_);
        if (buffer_)
            gst_buffer_unref(buffer_);
    }
    RtpPacket(const RtpPacket&) = delete;
    RtpPacket& operator=(const RtpPacket&) = delete;

    bool Read(RtpView& view)
    {
        if (!mapped_)
            return false;
        view.seq = gst_rtp_buffer_get_seq(&rtp_);
        view.timestamp = gst_rtp_buffer_get_timestamp(&rtp_);
        view.ssrc = gst_rtp_buffer_get_ssrc(&rtp_);
        view.marker = gst_rtp_buffer_get_marker(&rtp_);
        view.payload = static_cast<const uint8_t*>(gst_rtp_buffer_get_payload(&rtp_));
        view.payloadSize = gst_rtp_buffer_get_payload_len(&rtp_);
        guint16 bits = 0;
        gpointer data = nullptr;
        guint wordlen = 0;
        if (gst_rtp_buffer_get_extension_data(&rtp_, &bits, &data, &wordlen)) {
            view.hasExtension = true;
            view.profile = bits;
            view.extension = static_cast<uint8_t*>(data);
            view.extensionBytes = static_cast<size_t>(wordlen) * 4;
        }
        return true;
    }

private:
    GstBuffer* buffer_ = nullptr;
    GstRTPBuffer rtp_ = GST_RTP_BUFFER_INIT;
    bool mapped_ = false;
};

} // namespace

EKRtpReceiver::EKRtpReceiver() : datagram_(65536)
{
    std::random_device random;
    ourSsrc_ = random();
}

EKRtpReceiver::~EKRtpReceiver()
{
    if (rtpFd_ >= 0)
        close(rtpFd_);
    if (rtcpFd_ >= 0)
        close(rtcpFd_);
}

bool EKRtpReceiver::Open()
{
    EKGstEnsureInit();
    // An ephemeral even port whose odd neighbour is free as well.
    for (int attempt = 0; attempt < 64; ++attempt) {
        int fd = BindUdp(0);
        if (fd < 0)
            return false;
        int port = BoundPort(fd);
        if (port == 0 || port % 2 != 0 || port >= 65535) {
            close(fd);
            continue;
        }
        int partner = BindUdp(port + 1);
        if (partner < 0) {
            close(fd);
            continue;
        }
        rtpFd_ = fd;
        rtcpFd_ = partner;
        rtpPort_ = port;
        return true;
    }
    return false;
}

void EKRtpReceiver::Start(const in_addr& server, const EKRtspTransport& transport,
                          const EKRtspMedia& media)
{
    server_ = server;
    serverRtcp_ = sockaddr_in{};
    serverRtcp_.sin_family = AF_INET;
    serverRtcp_.sin_addr = server;
    serverRtcp_.sin_port = htons(static_cast<uint16_t>(transport.serverRtcpPort));
    jpeg_ = media.codec == "JPEG";
    h264_ = media.codec == "H264";
    fixedSsrc_ = transport.hasSsrc;
    setupSsrc_ = transport.ssrc;
    clockRate_ = media.clockRate > 0 ? media.clockRate : 90000;
    framer_.SetDefaultSize(media.width, media.height);
    started_ = true;
    nextReport_ = 0;
}

void EKRtpReceiver::SetExtensionHook(EKRtpExtensionHook hook, void* clientData)
{
    hook_ = hook;
    hookData_ = clientData;
}

bool EKRtpReceiver::Deliver(const uint8_t* data, size_t size, bool wantFrame)
{
    RtpPacket packet(data, size);
    RtpView view;
    if (!packet.Read(view))
        return false;
    if (!wantFrame) {
        if (sink_ && view.payloadSize > 0)
            (*sink_)(view.payload, view.payloadSize);
        return false;
    }
    if (h264_)
        return DeliverH264(view.payload, view.payloadSize, view.timestamp);
    if (jpeg_) {
        unsigned length = 0;
        if (framer_.Feed(view.payload, view.payloadSize, view.timestamp, view.marker, out_,
                         capacity_, length)) {
            frameLength_ = length;
            return true;
        }
        return false;
    }
    // Other codecs: the payloads of one timestamp up to the marker bit. After
    // a loss, everything up to the next marker is dropped: the lost packet
    // may have begun a frame.
    if (genericBroken_) {
        if (view.marker) {
            genericBroken_ = false;
            genericOpen_ = false;
        }
        return false;
    }
    if (!genericOpen_ || view.timestamp != genericTimestamp_) {
        genericOpen_ = true;
        genericTimestamp_ = view.timestamp;
        genericWritten_ = 0;
    }
    if (genericWritten_ < capacity_) {
        size_t room = capacity_ - genericWritten_;
        memcpy(out_ + genericWritten_, view.payload, std::min(room, view.payloadSize));
    }
    genericWritten_ += view.payloadSize;
    if (!view.marker)
        return false;
    genericOpen_ = false;
    frameLength_ = static_cast<unsigned>(std::min<size_t>(genericWritten_, capacity_));
    return true;
}

bool EKRtpReceiver::EmitNal(const uint8_t* nal, size_t size)
{
    size_t kept = std::min<size_t>(size, capacity_);
    if (kept > 0)
        memcpy(out_, nal, kept);
    frameLength_ = static_cast<unsigned>(kept);
    return true;
}

bool EKRtpReceiver::TakeQueuedNal()
{
    if (nalQueue_.empty())
        return false;
    std::vector<uint8_t> nal = std::move(nalQueue_.front());
    nalQueue_.pop_front();
    return EmitNal(nal.data(), nal.size());
}

bool EKRtpReceiver::DeliverH264(const uint8_t* payload, size_t size, uint32_t timestamp)
{
    if (size < 1)
        return false;
    uint8_t type = payload[0] & 0x1F;
    if (type >= 1 && type <= 23) {
        // A single NAL unit: the payload is the unit.
        fuOpen_ = false;
        return EmitNal(payload, size);
    }
    if (type == kNalStapA) {
        fuOpen_ = false;
        // Units of 16-bit length each; a length that runs past the packet
        // ends the list.
        size_t pos = 1;
        while (pos + 2 <= size) {
            size_t length = (static_cast<size_t>(payload[pos]) << 8) | payload[pos + 1];
            pos += 2;
            if (length == 0 || pos + length > size)
                break;
            nalQueue_.emplace_back(payload + pos, payload + pos + length);
            pos += length;
        }
        return TakeQueuedNal();
    }
    if (type == kNalFuA) {
        if (size < 2)
            return false;
        uint8_t header = payload[1];
        bool start = (header & 0x80) != 0;
        bool end = (header & 0x40) != 0;
        if (start) {
            // The unit's own header: F and NRI of the indicator, the type of
            // the fragment header.
            fuNal_.assign(1, static_cast<uint8_t>((payload[0] & 0xE0) | (header & 0x1F)));
            fuOpen_ = true;
            fuTimestamp_ = timestamp;
        } else if (!fuOpen_ || timestamp != fuTimestamp_) {
            // The start was lost (or belongs to another picture).
            fuOpen_ = false;
            return false;
        }
        if (fuNal_.size() + size - 2 > kMaxNalBytes) {
            fuOpen_ = false;
            return false;
        }
        fuNal_.insert(fuNal_.end(), payload + 2, payload + size);
        if (!end)
            return false;
        fuOpen_ = false;
        return EmitNal(fuNal_.data(), fuNal_.size());
    }
    // STAP-B, MTAP and FU-B belong to the interleaved mode, which SETUP
    // never asks for.
    return false;
}

void EKRtpReceiver::LoseFrame()
{
    framer_.Reset();
    genericBroken_ = true;
    fuOpen_ = false;
}

void EKRtpReceiver::ClearPending()
{
    pending_.clear();
    pendingBytes_ = 0;
}

bool EKRtpReceiver::Drain(bool wantFrame)
{
    while (!pending_.empty() && pending_.begin()->first == expected_) {
        Stored stored = std::move(pending_.begin()->second);
        pending_.erase(pending_.begin());
        pendingBytes_ -= stored.data.size() + kPendingOverhead;
        ++expected_;
        if (Deliver(stored.data.data(), stored.data.size(), wantFrame))
            return true;
    }
    return false;
}

bool EKRtpReceiver::Accept(const uint8_t* data, size_t size, long long now, bool wantFrame)
{
    RtpView view;
    {
        RtpPacket packet(data, size);
        if (!packet.Read(view))
            return false;
    }
    // The header extension is the caller's only for a packet that feeds the
    // stream: the server's source, neither late nor a duplicate. The packet
    // wraps the caller's bytes, so the extension stays readable in data.
    auto hook = [&] {
        if (view.hasExtension && hook_ && view.extensionBytes <= 0xFFFF)
            hook_(view.profile, static_cast<uint16_t>(view.extensionBytes), view.extension,
                  hookData_);
    };

    // Only the server's own source feeds the stream: the one SETUP named,
    // or else the one heard so far, which another source may take over only
    // once it has fallen silent (a camera that started its stream again).
    if (fixedSsrc_ && view.ssrc != setupSsrc_)
        return false;
    if (!fixedSsrc_ && haveSeq_ && view.ssrc != mediaSsrc_ &&
        now - lastFromSource_ < kSourceSilenceMicros)
        return false;
    lastFromSource_ = now;

    if (!haveSeq_) {
        haveSeq_ = true;
        expected_ = view.seq;
        baseSeq_ = view.seq;
        maxSeq_ = view.seq;
        mediaSsrc_ = view.ssrc;
        nextReport_ = now;
    }
    uint32_t ext = expected_ + static_cast<uint32_t>(static_cast<int16_t>(
                                   static_cast<uint16_t>(view.seq - static_cast<uint16_t>(expected_))));
    int32_t ahead = static_cast<int32_t>(ext - expected_);
    // A new source, or a jump no reordering explains (a camera that started
    // its stream again): take up the numbering from this packet.
    if (view.ssrc != mediaSsrc_ || ahead < -kResyncDistance || ahead > kResyncDistance) {
        // The new numbering begins afresh: whatever was under way is dropped
        // and this packet may begin a frame.
        ClearPending();
        framer_.Reset();
        genericOpen_ = false;
        genericBroken_ = false;
        fuOpen_ = false;
        nalQueue_.clear();
        expected_ = view.seq;
        ext = expected_;
        ahead = 0;
        if (view.ssrc != mediaSsrc_) {
            baseSeq_ = view.seq;
            maxSeq_ = view.seq;
            received_ = 0;
            expectedPrior_ = 0;
            receivedPrior_ = 0;
            haveTransit_ = false;
        }
    }
    if (ahead < 0)
        return false; // late beyond the window, or a duplicate

    ++received_;
    mediaSsrc_ = view.ssrc;
    if (static_cast<int32_t>(ext - maxSeq_) > 0)
        maxSeq_ = ext;
    // Interarrival jitter (RFC 3550, A.8) in timestamp units.
    int64_t arrival = now * clockRate_ / 1000000;
    int64_t transit = arrival - static_cast<int64_t>(view.timestamp);
    if (haveTransit_) {
        int64_t d = transit - lastTransit_;
        if (d < 0)
            d = -d;
        jitter_ += (static_cast<double>(d) - jitter_) / 16.0;
    }
    haveTransit_ = true;
    lastTransit_ = transit;

    if (ahead == 0) {
        hook();
        ++expected_;
        if (Deliver(data, size, wantFrame))
            return true;
        return Drain(wantFrame);
    }
    // Far too much missing: the gaps are given up, oldest first, until the
    // packet fits. A frame that completes on the way ends the call; what
    // follows it stays queued for the next one.
    size_t cost = size + kPendingOverhead;
    bool completed = false;
    while (!completed && !pending_.empty() && pendingBytes_ + cost > kMaxPendingBytes) {
        expected_ = pending_.begin()->first;
        LoseFrame();
        completed = Drain(wantFrame);
    }
    if (pendingBytes_ + cost > kMaxPendingBytes || static_cast<int32_t>(ext - expected_) < 0)
        return completed;
    auto found = pending_.find(ext);
    if (found != pending_.end())
        pendingBytes_ -= found->second.data.size() + kPendingOverhead;
    else
        hook();
    Stored& stored = pending_[ext];
    stored.data.assign(data, data + size);
    stored.arrival = now;
    pendingBytes_ += cost;
    return completed || Drain(wantFrame);
}

void EKRtpReceiver::HandleRtcp(const uint8_t* data, size_t size, long long now)
{
    // Walk the compound packet for a sender report.
    size_t pos = 0;
    while (pos + 4 <= size) {
        const uint8_t* p = data + pos;
        if ((p[0] >> 6) != 2)
            return;
        size_t length = (static_cast<size_t>((p[2] << 8) | p[3]) + 1) * 4;
        if (pos + length > size)
            return;
        if (p[1] == 200 && length >= 28) {
            lastSr_ = (Get32(p + 8) << 16) | (Get32(p + 12) >> 16);
            lastSrArrival_ = now;
        }
        pos += length;
    }
}

void EKRtpReceiver::SendReport(long long now)
{
    uint8_t packet[64];
    uint8_t* p = packet;
    // Receiver report with one block.
    p[0] = 0x81;
    p[1] = 201;
    p[2] = 0;
    p[3] = 7;
    Put32(p + 4, ourSsrc_);
    Put32(p + 8, mediaSsrc_);
    uint64_t expected = static_cast<uint64_t>(maxSeq_ - baseSeq_) + 1;
    int64_t lost = static_cast<int64_t>(expected) - static_cast<int64_t>(received_);
    lost = std::max<int64_t>(std::min<int64_t>(lost, 0x7FFFFF), -0x800000);
    uint64_t expectedInterval = expected - expectedPrior_;
    uint64_t receivedInterval = received_ - receivedPrior_;
    expectedPrior_ = expected;
    receivedPrior_ = received_;
    int64_t lostInterval = static_cast<int64_t>(expectedInterval) -
                           static_cast<int64_t>(receivedInterval);
    uint8_t fraction = expectedInterval == 0 || lostInterval <= 0
                           ? 0
                           : static_cast<uint8_t>((lostInterval << 8) /
                                                  static_cast<int64_t>(expectedInterval));
    Put32(p + 12, (static_cast<uint32_t>(fraction) << 24) |
                      (static_cast<uint32_t>(lost) & 0xFFFFFF));
    Put32(p + 16, maxSeq_);
    Put32(p + 20, static_cast<uint32_t>(jitter_));
    Put32(p + 24, lastSr_);
    uint32_t delay = 0;
    if (lastSrArrival_ != 0)
        delay = static_cast<uint32_t>((now - lastSrArrival_) * 65536 / 1000000);
    Put32(p + 28, delay);
    p += 32;
    // Source description with the canonical name, which RFC 3550 requires in
    // every compound packet.
    const char cname[] = "ekvane";
    const size_t nameLength = sizeof(cname) - 1;
    size_t sdesLength = 4 + 2 + nameLength + 1;
    size_t padded = (sdesLength + 3) / 4 * 4;
    p[0] = 0x81;
    p[1] = 202;
    p[2] = 0;
    p[3] = static_cast<uint8_t>(padded / 4);
    Put32(p + 4, ourSsrc_);
    p[8] = 1;
    p[9] = static_cast<uint8_t>(nameLength);
    memcpy(p + 10, cname, nameLength);
    memset(p + 10 + nameLength, 0, padded - 6 - nameLength);
    p += 4 + padded;
    sendto(rtcpFd_, packet, static_cast<size_t>(p - packet), MSG_NOSIGNAL,
           reinterpret_cast<const sockaddr*>(&serverRtcp_), sizeof(serverRtcp_));
}

void EKRtpReceiver::SendBye()
{
    if (!started_ || rtcpFd_ < 0 || serverRtcp_.sin_port == 0)
        return;
    uint8_t packet[8] = {0x81, 203, 0, 1, 0, 0, 0, 0};
    Put32(packet + 4, ourSsrc_);
    sendto(rtcpFd_, packet, sizeof(packet), MSG_NOSIGNAL,
           reinterpret_cast<const sockaddr*>(&serverRtcp_), sizeof(serverRtcp_));
}

void EKRtpReceiver::ReceiveRtcp()
{
    for (;;) {
        sockaddr_in from{};
        socklen_t fromLength = sizeof(from);
        ssize_t n = recvfrom(rtcpFd_, datagram_.data(), datagram_.size(), 0,
                             reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (n < 0)
            return;
        // Only the RTSP server may feed the session.
        if (from.sin_family == AF_INET && from.sin_addr.s_addr == server_.s_addr)
            HandleRtcp(datagram_.data(), static_cast<size_t>(n), EKMonotonicMicros());
    }
}

void EKRtpReceiver::MaybeReport(long long now)
{
    if (haveSeq_ && serverRtcp_.sin_port != 0 && now >= nextReport_) {
        SendReport(now);
        nextReport_ = now + kReportIntervalMicros;
    }
}

bool EKRtpReceiver::Step(long long deadline, bool wantFrame)
{
    long long now = EKMonotonicMicros();
    MaybeReport(now);
    // A gap older than the window is given up: the packets after it go on.
    if (!pending_.empty() && now - pending_.begin()->second.arrival >= kReorderWindowMicros) {
        expected_ = pending_.begin()->first;
        LoseFrame();
        if (Drain(wantFrame))
            return true;
        return false;
    }
    long long wait = deadline - now;
    if (!pending_.empty())
        wait = std::min(wait, pending_.begin()->second.arrival + kReorderWindowMicros - now);
    if (haveSeq_)
        wait = std::min(wait, nextReport_ - now);
    if (wait < 0)
        wait = 0;
    int millis = static_cast<int>(std::min<long long>((wait + 999) / 1000, kPollSliceMillis));
    pollfd fds[2] = {{rtpFd_, POLLIN, 0}, {rtcpFd_, POLLIN, 0}};
    int ready = poll(fds, 2, millis);
    if (ready <= 0)
        return false;
    if (fds[1].revents & POLLIN)
        ReceiveRtcp();
    if (fds[0].revents & POLLIN) {
        bool completed = false;
        // Datagrams one at a time, so that what follows a frame stays queued.
        sockaddr_in from{};
        socklen_t fromLength = sizeof(from);
        for (;;) {
            ssize_t n = recvfrom(rtpFd_, datagram_.data(), datagram_.size(), 0,
                                 reinterpret_cast<sockaddr*>(&from), &fromLength);
            if (n < 0)
                break;
            if (from.sin_family != AF_INET || from.sin_addr.s_addr != server_.s_addr) {
                fromLength = sizeof(from);
                continue;
            }
            long long arrival = EKMonotonicMicros();
            completed = Accept(datagram_.data(), static_cast<size_t>(n), arrival, wantFrame);
            MaybeReport(arrival);
            if (completed)
                break;
            fromLength = sizeof(from);
            // Keep the reports and the window going on a busy socket.
            if (EKMonotonicMicros() >= nextReport_ ||
                (!pending_.empty() &&
                 EKMonotonicMicros() - pending_.begin()->second.arrival >= kReorderWindowMicros))
                break;
        }
        return completed;
    }
    return false;
}

EKRtpReceiver::WaitResult EKRtpReceiver::WaitFrame(long long deadline, uint8_t* out,
                                                   unsigned capacity, unsigned& length)
{
    if (!started_ || rtpFd_ < 0)
        return WAIT_ERROR;
    out_ = out;
    capacity_ = capacity;
    sink_ = nullptr;
    // Frames completed by packets queued during the last call come first:
    // the rest of an aggregation packet, then packets held in order.
    if (TakeQueuedNal() || Drain(true)) {
        length = frameLength_;
        return WAIT_FRAME;
    }
    for (;;) {
        if (Step(deadline, true)) {
            length = frameLength_;
            return WAIT_FRAME;
        }
        if (EKMonotonicMicros() >= deadline)
            return WAIT_TIMEOUT;
    }
}

void EKRtpReceiver::Pump(long long deadline,
                         const std::function<void(const uint8_t*, size_t)>& sink)
{
    if (!started_ || rtpFd_ < 0)
        return;
    sink_ = &sink;
    Drain(false);
    // At least one pass, so that what is queued is taken even when the
    // deadline has passed already.
    do {
        Step(deadline, false);
    } while (EKMonotonicMicros() < deadline);
    sink_ = nullptr;
}
