// The receiving end of one RTP/UDP media stream: an even/odd port pair, a
// filter that takes packets only from the RTSP server's address, a
// reordering buffer with a one-second window, frame assembly (RFC 2435 for
// JPEG, marker-delimited access units otherwise) and RTCP receiver reports
// so that the camera keeps the session alive.
#ifndef EKVANE_STREAM_RTPRECEIVER_H
#define EKVANE_STREAM_RTPRECEIVER_H

#include "stream/rtpjpegframer.h"
#include "stream/rtspclient.h"

#include <netinet/in.h>

#include <cstdint>
#include <functional>
#include <map>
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

    // Ordering by extended sequence number.
    bool haveSeq_ = false;
    uint32_t expected_ = 0;
    std::map<uint32_t, Stored> pending_;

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

#endif
