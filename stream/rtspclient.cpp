/*
 * Carries out an RTSP session over one TCP connection and turns an SDP description into a list of
 * media. The request methods go through Transact, which connects if needed, sends through
 * GStreamer's connection, reads the answer with ReceiveUntil and FillUntil into received_, and
 * keeps the session id for later requests. A failed exchange sets broken_, and the next Transact
 * then starts on a fresh connection without a session id. Credentials reach the connection only
 * when Options or Describe meets a 401, so one of them has to come before Setup and Play if the
 * server wants a login.
 */
#include "stream/rtspclient.h"

#include "foundation/ekdiag.h"
#include "foundation/hostcheck.h"
#include "stream/medialog.h"
#include "platform/ekclock.h"

#include <gst/gst.h>
#include <gst/rtsp/rtsp.h>
#include <gst/sdp/sdp.h>

#include <arpa/inet.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

// Slice of one socket wait, so that a test clock can end a long wait early.
const int kPollSliceMillis = 100;
// An answer's head and body are refused beyond these sizes.
const size_t kMaxHead = 64 * 1024;
const long long kMaxBody = 1024 * 1024;

// An IPv4 TCP connection to host and port made by the library itself, never
// through GIO's socket client, whose proxy resolution would hand the camera's
// session (credentials included) to a proxy named by the environment. The
// descriptor, or -1 when the connect failed or the deadline passed.
int ConnectDirect(const char* host, unsigned port, long long deadline, std::string& ip)
{
    // Only IPv4 stream addresses are asked for, and just the first one found is tried.
    addrinfo hints;
    memset(&hints, 0, sizeof(hints));
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    std::string service = std::to_string(port);
    if (getaddrinfo(host, service.c_str(), &hints, &found) != 0 || !found)
        return -1;
    sockaddr_in address;
    // The length is checked so that memcpy reads exactly one sockaddr_in. The address is copied
    // out because freeaddrinfo releases the whole list.
    bool usable = found->ai_addr && found->ai_addrlen == sizeof(address);
    if (usable)
        memcpy(&address, found->ai_addr, sizeof(address));
    freeaddrinfo(found);
    if (!usable)
        return -1;
    char text[INET_ADDRSTRLEN] = "";
    // Connect passes this numeric text to the GStreamer connection, and ServerAddress later parses
    // it back from there.
    inet_ntop(AF_INET, &address.sin_addr, text, sizeof(text));
    ip = text;
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    // The socket is non-blocking, so connect usually returns at once with EINPROGRESS and the loop
    // below waits for the outcome. Another error is final.
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0)
        return fd;
    if (errno != EINPROGRESS) {
        close(fd);
        return -1;
    }
    for (;;) {
        long long left = deadline - EKMonotonicMicros();
        if (left <= 0)
            break;
        pollfd entry = {fd, POLLOUT, 0};
        // Rounded up, so that a remainder below one millisecond still waits instead of spinning
        // with a zero timeout: 500 microseconds left gives 0 + 1 = 1 ms, while 10 seconds left
        // gives 10001, cut to the 100 ms slice.
        int slice = static_cast<int>(std::min<long long>(left / 1000 + 1, kPollSliceMillis));
        int ready = poll(&entry, 1, slice);
        if (ready < 0 && errno != EINTR)
            break;
        if (ready <= 0)
            continue;
        // A socket turns writable when the connect fails as well as when it succeeds; SO_ERROR
        // tells the two apart. The descriptor handed back is still non-blocking and belongs to the
        // caller.
        int pending = 0;
        socklen_t length = sizeof(pending);
        if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &pending, &length) != 0 || pending != 0)
            break;
        return fd;
    }
    close(fd);
    return -1;
}

// Owns a GstRTSPMessage kept on the stack. The zeroing comes first because both the init calls and
// the destructor unset the message, which has to work on one that was never filled.
struct MessageGuard {
    GstRTSPMessage message;
    MessageGuard() { memset(&message, 0, sizeof(message)); }
    ~MessageGuard() { gst_rtsp_message_unset(&message); }
};

// The cast to unsigned char is required: toupper is undefined for negative values, which a plain
// char can hold.
std::string Upper(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    return text;
}

std::string JoinUrl(const std::string& base, const std::string& control)
{
    if (control.empty() || control == "*")
        return base;
    if (strncasecmp(control.c_str(), "rtsp://", 7) == 0)
        return control;
    if (!base.empty() && base.back() == '/')
        return base + (control[0] == '/' ? control.substr(1) : control);
    return base + (control[0] == '/' ? "" : "/") + control;
}

// Encoding names of the static payload types a camera may use without rtpmap.
const char* StaticCodec(int payloadType)
{
    switch (payloadType) {
    case 0: return "PCMU";
    case 8: return "PCMA";
    case 14: return "MPA";
    case 26: return "JPEG";
    case 32: return "MPV";
    default: return "";
    }
}

} // namespace

bool EKGstEnsureInit()
{
    // Initialization is tried once per process, and concurrent callers wait for it to finish. A
    // failure is remembered too: later calls return false without a second try.
    static std::once_flag once;
    static bool ready = false;
    std::call_once(once, [] {
        // Before the start, so that not even its own lines reach stderr.
        EKMediaLogRouteGst();
        ready = gst_init_check(nullptr, nullptr, nullptr);
        // The connection's own debug output shows request headers, which
        // carry the camera's credentials; keep it quiet whatever GST_DEBUG says.
        if (ready)
            gst_debug_set_threshold_for_name("rtspconnection", GST_LEVEL_WARNING);
    });
    return ready;
}

// Fills session from the SDP text, with base as the URL that relative controls are joined to. A
// description without media still succeeds, with an empty list, so the caller has to check medias.
bool EKRtspParseSdp(const std::string& sdp, const std::string& base, EKRtspSession& session)
{
    // Reset before the first check, so that a false return leaves no media of an earlier
    // description behind.
    session = EKRtspSession();
    if (sdp.empty())
        return false;
    GstSDPMessage* message = nullptr;
    if (gst_sdp_message_new(&message) != GST_SDP_OK)
        return false;
    // From here the message is freed on each return path.
    std::unique_ptr<GstSDPMessage, decltype(&gst_sdp_message_free)> owner(message,
                                                                           gst_sdp_message_free);
    if (gst_sdp_message_parse_buffer(reinterpret_cast<const guint8*>(sdp.data()),
                                     static_cast<guint>(sdp.size()), message) != GST_SDP_OK)
        return false;
    // A text without a version line is no description at all.
    const gchar* version = gst_sdp_message_get_version(message);
    if (!version || !*version)
        return false;

    const gchar* sessionControl = gst_sdp_message_get_attribute_val(message, "control");
    session.aggregateUrl = JoinUrl(base, sessionControl ? sessionControl : "");
    // Relative media controls refer to the aggregate URL when the session
    // names one of its own.
    const std::string mediaBase = sessionControl && strcmp(sessionControl, "*") != 0
                                      ? session.aggregateUrl
                                      : base;
    for (guint i = 0; i < gst_sdp_message_medias_len(message); ++i) {
        const GstSDPMedia* media = gst_sdp_message_get_media(message, i);
        EKRtspMedia item;
        item.medium = gst_sdp_media_get_media(media) ? gst_sdp_media_get_media(media) : "";
        // Only the first format listed counts as the payload type; the rtpmap lines of the others
        // are skipped below.
        if (gst_sdp_media_formats_len(media) > 0)
            item.payloadType = atoi(gst_sdp_media_get_format(media, 0));
        item.codec = StaticCodec(item.payloadType);
        // These two static audio types run at 8000 Hz; for the rest the default of EKRtspMedia
        // stands unless an rtpmap names a rate.
        if (item.payloadType == 0 || item.payloadType == 8)
            item.clockRate = 8000;
        for (guint n = 0;; ++n) {
            const gchar* rtpmap = gst_sdp_media_get_attribute_val_n(media, "rtpmap", n);
            if (!rtpmap)
                break;
            int pt = -1;
            char name[64] = {0};
            int rate = 0;
            // "96 H264/90000" yields pt 96, name "H264" and rate 90000. Two fields are enough, so
            // a missing rate keeps the earlier clock rate. The width 63 leaves room for the
            // terminator in name, and the codec is stored in upper case so that its spelling in
            // the SDP does not matter.
            if (sscanf(rtpmap, "%d %63[^/]/%d", &pt, name, &rate) >= 2 && pt == item.payloadType) {
                item.codec = Upper(name);
                if (rate > 0)
                    item.clockRate = rate;
            }
        }
        const gchar* fmtp = gst_sdp_media_get_attribute_val(media, "fmtp");
        if (fmtp) {
            const char* config = strstr(fmtp, "config=");
            if (config) {
                config += 7;
                // The value ends at a semicolon or white space, so "config=0012;mode=1" stores
                // "0012".
                size_t length = strcspn(config, "; \t\r\n");
                item.config.assign(config, length);
            }
        }
        const gchar* dimensions = gst_sdp_media_get_attribute_val(media, "x-dimensions");
        if (dimensions) {
            int w = 0;
            int h = 0;
            // Both numbers must be present and positive; otherwise width and height keep their
            // defaults.
            if (sscanf(dimensions, "%d,%d", &w, &h) == 2 && w > 0 && h > 0) {
                item.width = w;
                item.height = h;
            }
        }
        const gchar* control = gst_sdp_media_get_attribute_val(media, "control");
        item.controlUrl = JoinUrl(mediaBase, control ? control : "");
        session.medias.push_back(item);
    }
    return true;
}

// Checks its arguments but opens nothing; the connection is made by the first request. A
// constructor cannot return an error, so a bad argument sets refused_, and Transact then answers
// kRefused before it connects or sends. The log line for a bad host gives its length, not its
// text.
EKRtspClient::EKRtspClient(const std::string& host, int port, const std::string& path,
                           const std::string& user, const std::string& password,
                           const std::string& userAgent)
    : host_(host), user_(user), password_(password), userAgent_(userAgent)
{
    url_ = "rtsp://" + host + ":" + std::to_string(port) + path;
    // A host such as "10.0.0.5:81/x#" would take the requests, and the
    // credentials with them, to another port; a line break in the path or
    // the user agent would add headers of the caller's choosing.
    if (!IsValidHost(host)) {
        EKLOGERR("Refused an RTSP session with an invalid host of %zu bytes", host.size());
        refused_ = true;
    } else if (!IsValidPort(port)) {
        EKLOGERR("Refused an RTSP session to port %d", port);
        refused_ = true;
    } else if (HasLineBreakOrNul(path) || HasLineBreakOrNul(userAgent)) {
        EKLOGERR("Refused an RTSP path or user agent holding a line break or NUL");
        refused_ = true;
    }
}

// Starts out refused, since it has no host to talk to: requests sent through Transact return
// kRefused.
EKRtspClient::EKRtspClient(Blank) : refused_(true) {}

EKRtspClient::~EKRtspClient()
{
    Close();
}

// Drops the connection without telling the server, so Teardown has to come first where the server
// should end the session. The session id goes too, and requests on a later connection start
// without one. May be called repeatedly.
void EKRtspClient::Close()
{
    if (connection_) {
        gst_rtsp_connection_free(connection_);
        connection_ = nullptr;
    }
    sessionId_.clear();
    broken_ = false;
}

// Keeps a working connection and replaces a broken one. Replacing goes through Close and so loses
// the session id and any credentials set on the old connection. False leaves connection_ null, and
// the next call tries again.
bool EKRtspClient::Connect()
{
    if (connection_ && !broken_)
        return true;
    Close();
    if (!EKGstEnsureInit())
        return false;
    GstRTSPUrl* url = nullptr;
    if (gst_rtsp_url_parse(url_.c_str(), &url) != GST_RTSP_OK || !url)
        return false;
    std::string ip;
    guint16 port = 0;
    gst_rtsp_url_get_port(url, &port);
    int fd = url->host ? ConnectDirect(url->host, port, EKMonotonicMicros() + kRequestTimeoutMicros, ip)
                       : -1;
    gst_rtsp_url_free(url);
    if (fd < 0)
        return false;
    // If this fails, the descriptor is still ours and must be closed here; once it succeeds, the
    // GSocket owns it.
    GSocket* socket = g_socket_new_from_fd(fd, nullptr);
    if (!socket) {
        close(fd);
        return false;
    }
    GstRTSPConnection* connection = nullptr;
    GstRTSPResult result =
        gst_rtsp_connection_create_from_socket(socket, ip.c_str(), port, nullptr, &connection);
    // The connection holds the socket from here (it closes the descriptor).
    g_object_unref(socket);
    if (result != GST_RTSP_OK || !connection)
        return false;
    connection_ = connection;
    // The new connection numbers its requests from 1 again, so the count restarts with it. Bytes
    // left from the old connection must go as well, or they would be read as the start of the
    // first answer.
    cseq_ = 0;
    received_.clear();
    return true;
}

// Gives the IPv4 address actually connected to, which may differ in form from the host name in the
// URL. False while there is no connection.
bool EKRtspClient::ServerAddress(in_addr& address) const
{
    if (!connection_)
        return false;
    const gchar* ip = gst_rtsp_connection_get_ip(connection_);
    return ip && inet_pton(AF_INET, ip, &address) == 1;
}

// Appends whatever has arrived, at most 4096 bytes, to received_ and returns true after any
// progress; callers loop until they have enough. It reads the socket directly, past the GStreamer
// connection, so reading through that connection as well would split the byte stream between two
// buffers. Needs a non-null connection_.
bool EKRtspClient::FillUntil(long long deadline)
{
    GSocket* socket = gst_rtsp_connection_get_read_socket(connection_);
    if (!socket)
        return false;
    int fd = g_socket_get_fd(socket);
    for (;;) {
        long long left = deadline - EKMonotonicMicros();
        if (left <= 0)
            return false;
        pollfd entry = {fd, POLLIN, 0};
        int slice = static_cast<int>(std::min<long long>(left / 1000 + 1, kPollSliceMillis));
        int ready = poll(&entry, 1, slice);
        if (ready < 0 && errno != EINTR)
            return false;
        if (ready <= 0)
            continue;
        char chunk[4096];
        // Readiness can be spurious, so the read must not block; with nothing there, the loop goes
        // back to the clock and to poll.
        ssize_t got = recv(fd, chunk, sizeof(chunk), MSG_DONTWAIT);
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            continue;
        // Zero means that the peer closed the connection, which no further waiting can mend.
        if (got <= 0)
            return false;
        received_.append(chunk, static_cast<size_t>(got));
        return true;
    }
}

// Takes messages off the front of received_ until one is the answer to the current request, and
// builds reply from it. Bytes behind that message stay buffered for the next call. False means
// timeout, a closed socket or a malformed answer; Transact then gives up the connection, since the
// position in the byte stream is no longer certain.
bool EKRtspClient::ReceiveUntil(GstRTSPMessage* reply, long long deadline)
{
    // The answer is read here rather than by the connection: its parser
    // refuses a reply without CSeq, which some servers (VLC among them) send.
    for (;;) {
        // Interleaved data is not for us (the stream goes over UDP).
        while (!received_.empty() && (received_[0] == '\r' || received_[0] == '\n'))
            received_.erase(0, 1);
        // Interleaved data has a 4-byte header: the dollar sign, a channel and a 16-bit big-endian
        // length. All four bytes are needed before the length can be read.
        if (!received_.empty() && received_[0] == '$') {
            if (received_.size() < 4) {
                if (!FillUntil(deadline))
                    return false;
                continue;
            }
            // The casts keep bytes above 127 from turning negative. Length bytes 0x01 and 0x02
            // give 258, so 262 bytes are dropped with the header.
            size_t length = 4 + ((static_cast<unsigned char>(received_[2]) << 8) |
                                 static_cast<unsigned char>(received_[3]));
            while (received_.size() < length) {
                if (!FillUntil(deadline))
                    return false;
            }
            received_.erase(0, length);
            continue;
        }
        size_t headEnd = received_.find("\r\n\r\n");
        size_t endLength = 4;
        size_t bare = received_.find("\n\n");
        // Some heads end their lines with a bare LF. The earlier of the two blank lines ends the
        // head; otherwise one inside the body could be taken for it.
        if (bare != std::string::npos && (headEnd == std::string::npos || bare < headEnd)) {
            headEnd = bare;
            endLength = 2;
        }
        if (headEnd == std::string::npos) {
            // The size is tested before more is read, so a peer that never ends its head cannot
            // make the buffer grow without limit.
            if (received_.size() > kMaxHead || !FillUntil(deadline))
                return false;
            continue;
        }
        std::vector<std::pair<std::string, std::string>> headers;
        std::string first;
        size_t pos = 0;
        while (pos < headEnd) {
            // The last header line has no line end before headEnd, so its end is cut there. Lines
            // ending in CRLF lose the CR just below.
            size_t end = received_.find('\n', pos);
            if (end == std::string::npos || end > headEnd)
                end = headEnd;
            std::string line = received_.substr(pos, end - pos);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            pos = end + 1;
            if (first.empty()) {
                first = line;
                continue;
            }
            size_t colon = line.find(':');
            if (colon == std::string::npos)
                continue;
            std::string value = line.substr(colon + 1);
            size_t start = value.find_first_not_of(" \t");
            value = start == std::string::npos ? std::string() : value.substr(start);
            while (!value.empty() && isspace(static_cast<unsigned char>(value.back())))
                value.pop_back();
            headers.emplace_back(line.substr(0, colon), value);
        }
        long long bodyLength = 0;
        for (const auto& header : headers) {
            if (strcasecmp(header.first.c_str(), "Content-Length") == 0) {
                // No digits, a negative number or one over kMaxBody fails the exchange, which also
                // makes the later cast to size_t sound. Without the header the body is empty.
                char* end = nullptr;
                bodyLength = strtoll(header.second.c_str(), &end, 10);
                if (end == header.second.c_str() || bodyLength < 0 || bodyLength > kMaxBody)
                    return false;
            }
        }
        size_t bodyStart = headEnd + endLength;
        while (received_.size() < bodyStart + static_cast<size_t>(bodyLength)) {
            if (!FillUntil(deadline))
                return false;
        }
        std::string body = received_.substr(bodyStart, static_cast<size_t>(bodyLength));
        // Head and body are removed before the message is judged, so that each "continue" below
        // moves on to the next message rather than meeting this one again.
        received_.erase(0, bodyStart + static_cast<size_t>(bodyLength));

        // A request of the server's own is not the answer.
        if (first.compare(0, 5, "RTSP/") != 0)
            continue;
        size_t space = first.find(' ');
        if (space == std::string::npos)
            return false;
        std::string rest = first.substr(space + 1);
        // Exactly three digits must follow the first space, then a space or the end. "RTSP/1.0 200
        // OK" leaves "200 OK": the code is 200 and the reason "OK".
        if (rest.size() < 3 || !isdigit(static_cast<unsigned char>(rest[0])) ||
            !isdigit(static_cast<unsigned char>(rest[1])) ||
            !isdigit(static_cast<unsigned char>(rest[2])) ||
            (rest.size() > 3 && rest[3] != ' '))
            return false;
        int code = atoi(rest.substr(0, 3).c_str());
        std::string reason = rest.size() > 4 ? rest.substr(4) : std::string();
        // An answer to an earlier request (one that timed out) is passed
        // over; one without CSeq answers the request just sent.
        bool stale = false;
        // With cseq_ at 3, an answer numbered 2 is skipped, while 3 or higher is taken. Text that
        // is not a number reads as 0 and so counts as old.
        for (const auto& header : headers) {
            if (strcasecmp(header.first.c_str(), "CSeq") == 0 &&
                atoi(header.second.c_str()) < cseq_)
                stale = true;
        }
        if (stale)
            continue;
        // A retry may pass in a reply that still holds the previous answer, so its contents are
        // released first.
        gst_rtsp_message_unset(reply);
        if (gst_rtsp_message_init_response(reply, static_cast<GstRTSPStatusCode>(code),
                                           reason.c_str(), nullptr) != GST_RTSP_OK)
            return false;
        for (const auto& header : headers)
            gst_rtsp_message_add_header_by_name(reply, header.first.c_str(),
                                                header.second.c_str());
        if (!body.empty())
            gst_rtsp_message_set_body(reply, reinterpret_cast<const guint8*>(body.data()),
                                      static_cast<guint>(body.size()));
        return true;
    }
}

// Sends one request and waits for its answer. Returns the RTSP status code, kRefused for a client
// with bad arguments, or 0 when no usable answer came. Reply must be initialized, as MessageGuard
// does. Error statuses such as 401 are returned as they are; handling them is left to the callers.
int EKRtspClient::Transact(int method, const std::string& url,
                           const std::vector<std::pair<std::string, std::string>>& headers,
                           GstRTSPMessage* reply)
{
    if (refused_)
        return kRefused;
    if (!Connect())
        return 0;
    MessageGuard request;
    if (gst_rtsp_message_init_request(&request.message, static_cast<GstRTSPMethod>(method),
                                      url.c_str()) != GST_RTSP_OK)
        return 0;
    // The connection writes the CSeq header itself, counting from 1 on each
    // connection; the count is kept here to tell its answer.
    ++cseq_;
    if (!userAgent_.empty())
        gst_rtsp_message_add_header(&request.message, GST_RTSP_HDR_USER_AGENT,
                                    userAgent_.c_str());
    if (!sessionId_.empty())
        gst_rtsp_message_add_header(&request.message, GST_RTSP_HDR_SESSION, sessionId_.c_str());
    for (const auto& header : headers)
        gst_rtsp_message_add_header_by_name(&request.message, header.first.c_str(),
                                            header.second.c_str());
    // The clock starts before the send, so a slow send leaves less time for the answer. Connecting
    // has a time limit of its own.
    long long deadline = EKMonotonicMicros() + kRequestTimeoutMicros;
    if (gst_rtsp_connection_send_usec(connection_, &request.message, kRequestTimeoutMicros) !=
            GST_RTSP_OK ||
        !ReceiveUntil(reply, deadline)) {
        broken_ = true;
        return 0;
    }
    GstRTSPStatusCode code = GST_RTSP_STS_INVALID;
    if (gst_rtsp_message_parse_response(reply, &code, nullptr, nullptr) != GST_RTSP_OK)
        return 0;
    gchar* session = nullptr;
    if (gst_rtsp_message_get_header(reply, GST_RTSP_HDR_SESSION, &session, 0) == GST_RTSP_OK &&
        session) {
        // The header may carry parameters behind the id: "1234;timeout=60" is kept as "1234", the
        // form sent back in later requests. An empty id leaves the known one in place.
        std::string id(session);
        size_t end = id.find(';');
        if (end != std::string::npos)
            id.erase(end);
        while (!id.empty() && isspace(static_cast<unsigned char>(id.back())))
            id.pop_back();
        if (!id.empty())
            sessionId_ = id;
    }
    return static_cast<int>(code);
}

// Returns 0 on a 2xx answer, kRefused for bad arguments and -1 for everything else, so unlike the
// other requests it does not pass the status on. A success with empty methods means that the
// server sent no Public header.
int EKRtspClient::Options(bool withCredentials, std::string& methods)
{
    methods.clear();
    MessageGuard reply;
    int status = Transact(GST_RTSP_OPTIONS, url_, {}, &reply.message);
    if (status == kRefused)
        return kRefused;
    // One retry only: a second 401 means that the credentials were not accepted. The retry needs
    // the same live connection, because ApplyChallenge stores the credentials on it.
    if (status == 401 && withCredentials && connection_ && !broken_ &&
        ApplyChallenge(&reply.message)) {
        gst_rtsp_message_unset(&reply.message);
        status = Transact(GST_RTSP_OPTIONS, url_, {}, &reply.message);
    }
    if (status < 200 || status > 299)
        return -1;
    gchar* value = nullptr;
    // The Public header may be repeated; the values are joined in order, separated by commas, into
    // one list.
    for (int i = 0; gst_rtsp_message_get_header(&reply.message, GST_RTSP_HDR_PUBLIC, &value, i) ==
                    GST_RTSP_OK;
         ++i) {
        if (!methods.empty())
            methods += ", ";
        methods += value;
    }
    return 0;
}

// Prepares the connection to log in as the 401 in reply demands; from then on the connection adds
// the Authorization header to its requests. False when no Digest or Basic challenge was found or
// the connection would not take the credentials.
bool EKRtspClient::ApplyChallenge(GstRTSPMessage* reply)
{
    GstRTSPAuthCredential** credentials =
        gst_rtsp_message_parse_auth_credentials(reply, GST_RTSP_HDR_WWW_AUTHENTICATE);
    if (!credentials)
        return false;
    GstRTSPAuthCredential* chosen = nullptr;
    // The first Digest challenge wins wherever it stands, as it does not send the password itself;
    // Basic is used only when no Digest is offered.
    for (GstRTSPAuthCredential** c = credentials; *c; ++c) {
        if ((*c)->scheme == GST_RTSP_AUTH_DIGEST) {
            chosen = *c;
            break;
        }
        if ((*c)->scheme == GST_RTSP_AUTH_BASIC && !chosen)
            chosen = *c;
    }
    bool applied = false;
    if (chosen) {
        // Parameters of an earlier challenge, such as an old nonce, must not mix with the new
        // ones.
        gst_rtsp_connection_clear_auth_params(connection_);
        if (chosen->params) {
            for (GstRTSPAuthParam** p = chosen->params; *p; ++p) {
                if ((*p)->name && (*p)->value)
                    gst_rtsp_connection_set_auth_param(connection_, (*p)->name, (*p)->value);
            }
        }
        applied = gst_rtsp_connection_set_auth(connection_, chosen->scheme, user_.c_str(),
                                               password_.c_str()) == GST_RTSP_OK;
    }
    gst_rtsp_auth_credentials_free(credentials);
    return applied;
}

// Fetches the SDP text and the base URL for its relative controls, both meant for EKRtspParseSdp.
// On a failed status sdp is empty and base is the request URL. A 2xx without a body leaves sdp
// empty as well, which the parser refuses.
int EKRtspClient::Describe(bool withCredentials, std::string& sdp, std::string& base)
{
    sdp.clear();
    base = url_;
    const std::vector<std::pair<std::string, std::string>> accept = {
        {"Accept", "application/sdp"}};
    MessageGuard reply;
    int status = Transact(GST_RTSP_DESCRIBE, url_, accept, &reply.message);
    if (status == 401 && withCredentials && connection_ && !broken_ &&
        ApplyChallenge(&reply.message)) {
        gst_rtsp_message_unset(&reply.message);
        status = Transact(GST_RTSP_DESCRIBE, url_, accept, &reply.message);
    }
    if (status < 200 || status > 299)
        return status;
    guint8* body = nullptr;
    guint size = 0;
    if (gst_rtsp_message_get_body(&reply.message, &body, &size) == GST_RTSP_OK && body)
        sdp.assign(reinterpret_cast<const char*>(body), size);
    gchar* value = nullptr;
    // Content-Base comes first and Content-Location is looked up only without it. A value that is
    // not an absolute rtsp URL is ignored.
    if (gst_rtsp_message_get_header(&reply.message, GST_RTSP_HDR_CONTENT_BASE, &value, 0) ==
            GST_RTSP_OK ||
        gst_rtsp_message_get_header(&reply.message, GST_RTSP_HDR_CONTENT_LOCATION, &value, 0) ==
            GST_RTSP_OK) {
        if (value && strncasecmp(value, "rtsp://", 7) == 0)
            base = value;
    }
    return status;
}

// Asks for UDP delivery to rtpPort and, for RTCP, the port above it, so both must already be bound
// as a pair. The request travels over the existing connection whatever host controlUrl names. A
// 401 is not retried here.
int EKRtspClient::Setup(const std::string& controlUrl, int rtpPort, EKRtspTransport& transport)
{
    transport = EKRtspTransport();
    std::string request = "RTP/AVP;unicast;client_port=" + std::to_string(rtpPort) + "-" +
                          std::to_string(rtpPort + 1);
    MessageGuard reply;
    int status = Transact(GST_RTSP_SETUP, controlUrl, {{"Transport", request}}, &reply.message);
    if (status < 200 || status > 299)
        return status;
    gchar* value = nullptr;
    if (gst_rtsp_message_get_header(&reply.message, GST_RTSP_HDR_TRANSPORT, &value, 0) ==
            GST_RTSP_OK &&
        value) {
        // "server_port=5000-5001" gives 5000 and 5001; a lone "5000", or a second port out of
        // range, gives 5000 and 5001 by adding one. Without a valid first port the defaults of
        // transport stay.
        const char* ports = strstr(value, "server_port=");
        if (ports) {
            int a = 0;
            int b = 0;
            int n = sscanf(ports + 12, "%d-%d", &a, &b);
            if (n >= 1 && a > 0 && a < 65536) {
                transport.serverRtpPort = a;
                transport.serverRtcpPort = n == 2 && b > 0 && b < 65536 ? b : a + 1;
            }
        }
        // Read as hexadecimal, at most eight digits to fit 32 bits, and ended by a semicolon or
        // the end of the text. Anything else leaves hasSsrc unset.
        const char* ssrc = strstr(value, "ssrc=");
        if (ssrc) {
            char* end = nullptr;
            unsigned long number = strtoul(ssrc + 5, &end, 16);
            if (end != ssrc + 5 && end - (ssrc + 5) <= 8 && (*end == '\0' || *end == ';')) {
                transport.hasSsrc = true;
                transport.ssrc = static_cast<uint32_t>(number);
            }
        }
        // The stream goes over UDP only; an answer naming TCP is refused.
        if (strstr(value, "RTP/AVP/TCP") || strstr(value, "interleaved="))
            return 461;
    }
    return status;
}

// Starts the stream from the beginning. Transact adds the session id learned from Setup, so Setup
// has to succeed first on this connection.
int EKRtspClient::Play(const std::string& aggregateUrl)
{
    MessageGuard reply;
    return Transact(GST_RTSP_PLAY, aggregateUrl, {{"Range", "npt=0.000-"}}, &reply.message);
}

// Without a live connection and a session there is nothing to end, and the check keeps Transact
// from opening a new connection just for this.
int EKRtspClient::Teardown(const std::string& aggregateUrl)
{
    if (!connection_ || broken_ || sessionId_.empty())
        return 0;
    MessageGuard reply;
    int status = Transact(GST_RTSP_TEARDOWN, aggregateUrl, {}, &reply.message);
    // Cleared whatever the answer was, so a second call sends nothing. The connection itself stays
    // open until Close.
    sessionId_.clear();
    return status;
}
