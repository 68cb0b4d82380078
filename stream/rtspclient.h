// A blocking RTSP client for one session: OPTIONS, DESCRIBE (Basic or Digest
// after a 401 challenge), SETUP over UDP, PLAY and TEARDOWN, each one call
// that returns the answer. Built on GStreamer's RTSP connection; shared by the
// RTSP fetcher and the stream check. Every request waits at most
// kRequestTimeoutMicros for its answer, measured on the clock seam.
#ifndef EKVANE_STREAM_RTSPCLIENT_H
#define EKVANE_STREAM_RTSPCLIENT_H

#include "platform/ekabi.h"

#include <netinet/in.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct _GstRTSPConnection;
struct _GstRTSPMessage;

// One m= line of a session description.
struct EKRtspMedia {
    std::string medium;     // "video", "audio", ...
    std::string codec;      // encoding name in upper case: "JPEG", "H264", "MP4V-ES"
    int payloadType = -1;
    int clockRate = 90000;
    std::string controlUrl; // absolute URL for SETUP
    std::string config;     // fmtp "config=" value, empty when none
    int width = 0;          // a=x-dimensions, 0 when absent
    int height = 0;
};

// A parsed session description.
struct EKRtspSession {
    std::vector<EKRtspMedia> medias;
    std::string aggregateUrl; // URL for PLAY and TEARDOWN
};

// What SETUP answered.
struct EKRtspTransport {
    int serverRtpPort = 0;
    int serverRtcpPort = 0;
    // The source the server said it sends from ("ssrc=" of the Transport header).
    bool hasSsrc = false;
    uint32_t ssrc = 0;
};

// Parses an SDP text; base is the URL that relative controls refer to.
// false when the text is no session description.
bool EKRtspParseSdp(const std::string& sdp, const std::string& base, EKRtspSession& session);

// Makes GStreamer usable (once per process); false when it cannot start.
bool EKGstEnsureInit();

class EKRtspClient {
public:
    static constexpr long long kRequestTimeoutMicros = 10000000;
    // What every request gives, nothing sent, when the host fails
    // IsValidHost, the port IsValidPort or the path or user agent holds CR,
    // LF or NUL: the code EKHttpClient refuses such a request with.
    static constexpr int kRefused = 3;

    EKRtspClient(const std::string& host, int port, const std::string& path,
                 const std::string& user, const std::string& password,
                 const std::string& userAgent);
    ~EKRtspClient();
    EKRtspClient(const EKRtspClient&) = delete;
    EKRtspClient& operator=(const EKRtspClient&) = delete;

    // "rtsp://" host ":" port path; never holds credentials.
    const std::string& Url() const { return url_; }

    // 0 with the method list of the reply's Public header; -1 when no
    // successful reply came, kRefused for a refused request. With credentials, a 401 challenge is answered
    // once, as for DESCRIBE.
    int Options(bool withCredentials, std::string& methods);
    // The status of the answer (200 with the SDP text and the base URL), or 0
    // when none came. With credentials, a 401 challenge is answered once with
    // Digest when offered, else Basic.
    int Describe(bool withCredentials, std::string& sdp, std::string& base);
    // SETUP of one media over UDP on the client port pair (rtpPort, rtpPort+1).
    // The status, or 0 when no answer came.
    int Setup(const std::string& controlUrl, int rtpPort, EKRtspTransport& transport);
    int Play(const std::string& aggregateUrl);
    int Teardown(const std::string& aggregateUrl);

    // The server's IPv4 address of the open connection; false when none.
    bool ServerAddress(in_addr& address) const;
    bool HasSession() const { return !sessionId_.empty(); }

private:
    friend struct EKMediaEntry;
    struct Blank {};
    // The state the media module leaves an object in before the library
    // destroys it: nothing open, every request refused, nothing logged.
    explicit EKRtspClient(Blank);

    bool Connect();
    void Close();
    // Sends one request and waits for its answer; the status or 0.
    int Transact(int method, const std::string& url,
                 const std::vector<std::pair<std::string, std::string>>& headers,
                 _GstRTSPMessage* reply);
    // Reads the answer to the request just sent into reply.
    bool ReceiveUntil(_GstRTSPMessage* reply, long long deadline);
    // Adds what the socket holds to received_; false on failure, at the end
    // of the stream or at the deadline.
    bool FillUntil(long long deadline);
    bool ApplyChallenge(_GstRTSPMessage* reply);

    std::string host_;
    std::string user_;
    std::string password_;
    std::string userAgent_;
    std::string url_;
    std::string sessionId_;
    int cseq_ = 0;           // of the last request on this connection
    std::string received_;   // read from the server, not yet taken
    _GstRTSPConnection* connection_ = nullptr;
    bool broken_ = false;
    bool refused_ = false;   // the request guards failed: nothing is ever sent
};

#endif
