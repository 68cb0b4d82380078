// The receiving end of one RTP/UDP media stream: an even/odd port pair, a
// filter that takes packets only from the RTSP server's address and from
// one source (the SSRC that SETUP named, or else the first one heard, which
// another may take over only after a second of silence), a reordering buffer
// with a one-second window and at most kMaxPendingBytes, frame assembly
// (RFC 2435 for JPEG; RFC 6184 for H.264, one whole NAL unit a frame, without
// start code; marker-delimited access units otherwise) and RTCP receiver
// reports so that the camera keeps the session alive.
#ifndef EKVANE_STREAM_RTPRECEIVER_H
#define EKVANE_STREAM_RTPRECEIVER_H

#include "platform/ekabi.h"

#include "stream/rtpjpegframer.h"
#include "stream/rtspclient.h"

#include <netinet/in.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <utility>
#include <vector>

// Called for every accepted RTP packet that carries a header extension,
// before the frame that holds the packet is delivered: the profile-defined
// field, the byte count of the data after the 4-byte extension header, the
// data, and the client data given with the hook.
typedef void (*EKRtpExtensionHook)(uint16_t profile, uint16_t length, void* data,
                                   void* clientData);

class EKRtpReceiver {
public:
    static constexpr long long kReorderWindowMicros = 1000000;
    static constexpr long long kReportIntervalMicros = 5000000;
    // A new SSRC takes the stream over only after the current one has been
    // silent this long (when SETUP named none).
    static constexpr long long kSourceSilenceMicros = 1000000;
    // Memory the reordering buffer may hold, packets and their bookkeeping.
    static constexpr size_t kMaxPendingBytes = 8 * 1024 * 1024;
    // The largest NAL unit put together from fragments.
    static constexpr size_t kMaxNalBytes = 4 * 1024 * 1024;

    // Tracks of one description set up at most: a receiver holds two
    // sockets and a datagram buffer for the whole session, and the stream is
    // read from the first video track.
    static constexpr size_t kMaxVideoTracks = 1;
    static constexpr size_t kMaxOtherTracks = 1;

    enum WaitResult { WAIT_FRAME, WAIT_TIMEOUT, WAIT_ERROR };

    EKRtpReceiver();
    ~EKRtpReceiver();
    EKRtpReceiver(const EKRtpReceiver&) = delete;
    EKRtpReceiver& operator=(const EKRtpReceiver&) = delete;

    // Binds the port pair; false when no pair could be had.
    bool Open();
    int RtpPort() const { return rtpPort_; }

    // Starts taking packets from server, whose ports SETUP named.
    void Start(const in_addr& server, const EKRtspTransport& transport, const EKRtspMedia& media);
    void SetExtensionHook(EKRtpExtensionHook hook, void* clientData);

    // Processes packets until one frame is complete in out (cut to capacity)
    // or the monotonic deadline passes. Packets after the frame stay queued.
    WaitResult WaitFrame(long long deadline, uint8_t* out, unsigned capacity, unsigned& length);

    // Hands every payload, in order, to sink until the deadline.
    void Pump(long long deadline, const std::function<void(const uint8_t*, size_t)>& sink);

    // Sends an RTCP BYE; for the end of a session.
    void SendBye();

    uint64_t PacketsReceived() const { return received_; }

private:
    struct Stored {
        std::vector<uint8_t> data;
        long long arrival;
    };

    // One pass: wait for and take at most the datagrams that are ready.
    // Returns true when a frame completed.
    bool Step(long long deadline, bool wantFrame);
    void ReceiveRtcp();
    bool Accept(const uint8_t* data, size_t size, long long now, bool wantFrame);
    bool Deliver(const uint8_t* data, size_t size, bool wantFrame);
    // RFC 6184: true when payload completed a NAL unit (more may be queued).
    bool DeliverH264(const uint8_t* payload, size_t size, uint32_t timestamp);
    bool EmitNal(const uint8_t* nal, size_t size);
    bool TakeQueuedNal();
    void ClearPending();
    bool Drain(bool wantFrame);
    void LoseFrame();
    void HandleRtcp(const uint8_t* data, size_t size, long long now);
    void SendReport(long long now);
    void MaybeReport(long long now);

    int rtpFd_ = -1;
    int rtcpFd_ = -1;
    int rtpPort_ = 0;
    bool started_ = false;
    sockaddr_in serverRtcp_{};
    in_addr server_{};
    bool jpeg_ = false;
    bool h264_ = false;
    bool fixedSsrc_ = false;
    uint32_t setupSsrc_ = 0;
    long long lastFromSource_ = 0;
    int clockRate_ = 90000;
    EKRtpExtensionHook hook_ = nullptr;
    void* hookData_ = nullptr;

    EKRtpJpegFramer framer_;
    uint8_t* out_ = nullptr;
    unsigned capacity_ = 0;
    unsigned frameLength_ = 0;
    const std::function<void(const uint8_t*, size_t)>* sink_ = nullptr;
    // Marker-delimited frames of other codecs.
    bool genericOpen_ = false;
    bool genericBroken_ = false;
    uint32_t genericTimestamp_ = 0;
    size_t genericWritten_ = 0;
    // H.264: the NAL unit being joined from FU-A fragments, and whole units
    // of an aggregation packet still to be handed out.
    bool fuOpen_ = false;
    uint32_t fuTimestamp_ = 0;
    std::vector<uint8_t> fuNal_;
    std::deque<std::vector<uint8_t>> nalQueue_;

    // Ordering by extended sequence number.
    bool haveSeq_ = false;
    uint32_t expected_ = 0;
    std::map<uint32_t, Stored> pending_;
    size_t pendingBytes_ = 0;

    // Reception statistics for the receiver reports.
    uint32_t ourSsrc_ = 0;
    uint32_t mediaSsrc_ = 0;
    uint32_t baseSeq_ = 0;
    uint32_t maxSeq_ = 0;
    uint64_t received_ = 0;
    uint64_t expectedPrior_ = 0;
    uint64_t receivedPrior_ = 0;
    double jitter_ = 0;
    bool haveTransit_ = false;
    int64_t lastTransit_ = 0;
    uint32_t lastSr_ = 0;
    long long lastSrArrival_ = 0;
    long long nextReport_ = 0;

    std::vector<uint8_t> datagram_;
};

// Keeps of a description's tracks the first video ones and the first others
// of the rest, in their order; a description may list any number. The
// number of tracks dropped.
inline size_t EKRtpKeepTracks(EKRtspSession& session, size_t video, size_t others)
{
    std::vector<EKRtspMedia> kept;
    size_t videoKept = 0;
    size_t othersKept = 0;
    for (EKRtspMedia& media : session.medias) {
        size_t& count = media.medium == "video" ? videoKept : othersKept;
        if (count < (media.medium == "video" ? video : others)) {
            ++count;
            kept.push_back(std::move(media));
        }
    }
    size_t dropped = session.medias.size() - kept.size();
    session.medias = std::move(kept);
    return dropped;
}

#endif
