/*
 * Receives video over RTSP and RTP and hands it on one frame at a time, as the caller asks. A wait
 * first connects if the connected flag is down: it closes the old session, then runs OPTIONS,
 * DESCRIBE, SETUP for the video tracks and PLAY. It then blocks for one frame, which a separate
 * fetch call copies out of a buffer allocated at construction. A reconnect request may come from
 * another thread; it only lowers the flag under the mutex, and the next wait or connection test
 * does the rebuilding.
 */
#include "stream/rtpfetch.h"

#include "foundation/ekdiag.h"
#include "platform/ekclock.h"
#include "stream/rtpreceiver.h"
#include "stream/rtspclient.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace {

// Sent when the caller gives no user agent of its own.
const char kDefaultUserAgent[] = "RTSP client (ekvane)";

} // namespace

struct RTSP_PRIV {
    std::string host;
    std::string user;
    std::string password;
    std::string path;
    std::string userAgent;
    int port = 0;
    std::string description; // SDP text of the last DESCRIBE
    std::unique_ptr<EKRtspClient> client;
    // Set only once PLAY has succeeded; it decides whether DoCloseStream sends BYE and TEARDOWN.
    bool hasSession = false;
    EKRtspSession session;
    // One receiver per video subsession, in the description's order.
    std::vector<std::unique_ptr<EKRtpReceiver>> receivers;
    // Bytes of frameBuffer that hold the last frame; a wait that times out leaves it unchanged.
    unsigned frameLength = 0;
    std::vector<unsigned char> frameBuffer;
    unsigned frameCapacity = 0;
    unsigned extensionLength = 0;
    std::vector<unsigned char> extensionBuffer;
    unsigned extensionCapacity = 0;
    // Raised before a wait and lowered by a frame, an error or DoCloseStream.
    bool readPending = false;
    // When false, the old session may still be up; it is closed at the start of the next
    // Connector.
    bool connected = false;
    std::mutex mutex;
};

namespace {

// Tears the session down and releases the client and the receivers.
void DoCloseStream(RTSP_PRIV* priv)
{
    // The mutex is not recursive, so callers must not hold it here.
    std::lock_guard<std::mutex> guard(priv->mutex);
    if (priv->client) {
        if (priv->hasSession) {
            // The goodbyes need the receivers and the client alive, so they go out before either
            // is released.
            for (auto& receiver : priv->receivers)
                receiver->SendBye();
            priv->client->Teardown(priv->session.aggregateUrl);
        }
        priv->client.reset();
    }
    priv->receivers.clear();
    priv->hasSession = false;
    priv->session = EKRtspSession();
    priv->description.clear();
    priv->readPending = false;
    priv->connected = false;
}

// Maps a failed DESCRIBE to a fetcher result: 404 and 401 have their own, and anything else, such
// as 503, becomes MF_FAIL.
int ParseDescribeStatus(int status)
{
    if (status == 404)
        return MF_HTTP_ERROR;
    if (status == 401)
        return MF_UNAUTHORIZED;
    return MF_FAIL;
}

} // namespace

// Keeps the latest RTP header extension for FetchExtData. One longer than the buffer is skipped
// and the earlier one stays; an empty one sets the length to 0.
void RtpExtHdrCallback(uint16_t profile, uint16_t length, void* data, void* clientData)
{
    (void)profile;
    RTSP_PRIV* priv = static_cast<RTSP_PRIV*>(clientData);
    if (!priv || priv->extensionBuffer.empty() || length > priv->extensionCapacity)
        return;
    priv->extensionLength = length;
    if (length)
        memcpy(priv->extensionBuffer.data(), data, length);
}

RtpFetch::RtpFetch(const std::string& host, int port, const std::string& path,
                   const std::string& user, const std::string& password,
                   const std::string& userAgent)
    : priv_(nullptr)
{
    // With no host or a negative port priv_ stays null, and the calls that return a result then
    // answer MF_NO_STATE. Port 0 is let through.
    if (host.empty() || port < 0)
        return;
    priv_ = new RTSP_PRIV;
    priv_->host = host;
    priv_->user = user;
    priv_->password = password;
    priv_->path = path;
    priv_->userAgent = userAgent;
    priv_->port = port;
    priv_->frameBuffer.resize(kFrameCapacity);
    priv_->frameCapacity = kFrameCapacity;
    priv_->extensionBuffer.resize(kExtensionCapacity);
    priv_->extensionCapacity = kExtensionCapacity;
}

RtpFetch::~RtpFetch()
{
    if (!priv_)
        return;
    DoCloseStream(priv_);
    // A SetReconnect from another thread may still hold the mutex.
    { std::lock_guard<std::mutex> wait(priv_->mutex); }
    delete priv_;
}

int RtpFetch::Connector()
{
    RTSP_PRIV* priv = priv_;
    // Runs before the guard below because it takes the same mutex itself.
    DoCloseStream(priv);
    {
        std::lock_guard<std::mutex> guard(priv->mutex);
        if (!EKGstEnsureInit())
            return MF_FAIL;
        priv->client.reset(new EKRtspClient(
            priv->host, priv->port, priv->path, priv->user, priv->password,
            priv->userAgent.empty() ? std::string(kDefaultUserAgent) : priv->userAgent));
    }
    EKRtspClient& client = *priv->client;

    std::string methods;
    if (client.Options(false, methods) != 0)
        return MF_IO_FAIL;
    // A plain text search, so a list such as "OPTIONS, DESCRIBE, PLAY" passes.
    if (methods.find("DESCRIBE") == std::string::npos)
        return MF_FAIL;

    std::string base;
    {
        std::lock_guard<std::mutex> guard(priv->mutex);
        // Credentials go only with both parts given.
        bool withCredentials = !priv->user.empty() && !priv->password.empty();
        int status = client.Describe(withCredentials, priv->description, base);
        if (status < 200 || status > 299) {
            priv->description.clear();
            return ParseDescribeStatus(status);
        }
    }

    EKRtspSession session;
    if (!EKRtspParseSdp(priv->description, base, session) || session.medias.empty())
        return MF_NO_SESSION;
    size_t dropped = EKRtpKeepTracks(session, EKRtpReceiver::kMaxVideoTracks, 0);
    if (dropped > 0)
        EKLOGWARN("Ignored %zu tracks of the description beyond the first video one", dropped);
    in_addr server{};
    // Session and receivers stay local until PLAY succeeds, so a failed attempt releases its
    // receivers on return and never leaves a half-built session in the record.
    std::vector<std::unique_ptr<EKRtpReceiver>> receivers;
    for (const EKRtspMedia& media : session.medias) {
        if (media.medium != "video")
            continue;
        std::unique_ptr<EKRtpReceiver> receiver(new EKRtpReceiver);
        EKRtspTransport transport;
        // A receiver that cannot open gives status 0, which the range check below treats like a
        // refused SETUP.
        int status = receiver->Open()
                         ? client.Setup(media.controlUrl, receiver->RtpPort(), transport)
                         : 0;
        if (status < 200 || status > 299 || !client.ServerAddress(server)) {
            // Streams set up before this one are not left to the camera's time-out.
            if (client.HasSession())
                client.Teardown(session.aggregateUrl);
            return MF_SETUP_FAIL;
        }
        receiver->Start(server, transport, media);
        receiver->SetExtensionHook(RtpExtHdrCallback, priv);
        receivers.push_back(std::move(receiver));
    }
    int status = client.Play(session.aggregateUrl);
    if (status < 200 || status > 299) {
        // hasSession is still false at this point, so DoCloseStream would not send this TEARDOWN
        // later.
        client.Teardown(session.aggregateUrl);
        return MF_PLAY_FAIL;
    }

    std::lock_guard<std::mutex> guard(priv->mutex);
    priv->session = session;
    priv->receivers = std::move(receivers);
    priv->hasSession = true;
    priv->connected = true;
    return MF_OK;
}

// Claims the read under the mutex, waits without it so that SetReconnect is not held up for the
// whole wait, then takes the mutex again to store the outcome. Only the first receiver is read.
int RtpFetch::GetSingleFrame()
{
    RTSP_PRIV* priv = priv_;
    EKRtpReceiver* receiver = nullptr;
    {
        std::lock_guard<std::mutex> guard(priv->mutex);
        // One read for the whole record: a read still pending from a wait
        // that timed out blocks every new one.
        if (!priv->readPending && !priv->receivers.empty()) {
            // This raw pointer is used after the mutex is released, so no other thread may run
            // Connector during the wait: DoCloseStream would destroy the receiver.
            receiver = priv->receivers.front().get();
            priv->readPending = true;
        }
    }
    // After a timed-out wait the next call ends here; WaitOneFrame then lowers connected, and the
    // call after that reconnects, which clears readPending.
    if (!receiver)
        return MF_PLAY_FAIL;
    long long deadline = EKMonotonicMicros() + kFrameWaitMicros;
    unsigned length = 0;
    EKRtpReceiver::WaitResult result =
        receiver->WaitFrame(deadline, priv->frameBuffer.data(), priv->frameCapacity, length);
    std::lock_guard<std::mutex> guard(priv->mutex);
    if (result == EKRtpReceiver::WAIT_FRAME) {
        priv->frameLength = length;
        priv->readPending = false;
    } else if (result == EKRtpReceiver::WAIT_ERROR) {
        priv->connected = false;
        priv->readPending = false;
    }
    // A wait that timed out still counts as done; the read stays pending.
    return MF_OK;
}

int RtpFetch::WaitOneFrame()
{
    bool connected;
    {
        std::lock_guard<std::mutex> guard(priv_->mutex);
        // Copied so that the mutex is free again before Connector, which locks it.
        connected = priv_->connected;
    }
    int result = MF_OK;
    if (!connected)
        result = Connector();
    if (result == MF_OK && !priv_->hasSession)
        result = MF_NO_SESSION;
    if (result == MF_OK)
        result = GetSingleFrame();
    // Any failure lowers the flag, so the next call starts with a fresh connection.
    if (result != MF_OK) {
        std::lock_guard<std::mutex> guard(priv_->mutex);
        priv_->connected = false;
    }
    return result;
}

int RtpFetch::TestConnect()
{
    if (!priv_)
        return MF_NO_STATE;
    {
        std::lock_guard<std::mutex> guard(priv_->mutex);
        if (priv_->connected)
            return MF_OK;
    }
    return Connector();
}

int RtpFetch::NextPartInfo(unsigned int& frameLength, char* type, unsigned int typeSize)
{
    if (!priv_)
        return MF_NO_STATE;
    if (!type || typeSize == 0)
        return MF_BAD_ARGUMENT;
    int result = WaitOneFrame();
    if (result != MF_OK)
        return result;
    frameLength = priv_->frameLength;
    // The type is a fixed word cut to fit: a typeSize of 4 yields "RTS" and the terminator.
    snprintf(type, typeSize, "%s", "RTSP");
    return MF_OK;
}

// Waits for a frame of its own, so calling it after NextPartInfo moves on to another frame. The
// length is that of the last extension stored, whichever packet brought it.
int RtpFetch::NextHdrInfo(unsigned int& extensionLength)
{
    if (!priv_)
        return MF_NO_STATE;
    int result = WaitOneFrame();
    if (result != MF_OK)
        return result;
    extensionLength = priv_->extensionLength;
    return MF_OK;
}

int RtpFetch::FetchContent(unsigned char* buffer, unsigned int size)
{
    if (!priv_)
        return MF_NO_STATE;
    if (!buffer)
        return MF_BAD_ARGUMENT;
    std::lock_guard<std::mutex> guard(priv_->mutex);
    // A refused copy loses nothing: with 30,000 bytes held and a size of 20,000, the caller can
    // retry with a larger buffer until the next wait overwrites the frame.
    if (priv_->frameBuffer.empty() || priv_->frameLength > size)
        return MF_BUFFER_TOO_SMALL;
    memcpy(buffer, priv_->frameBuffer.data(), priv_->frameLength);
    return MF_OK;
}

int RtpFetch::FetchExtData(unsigned char* buffer, unsigned int size)
{
    if (!priv_)
        return MF_NO_STATE;
    if (!buffer)
        return MF_BAD_ARGUMENT;
    std::lock_guard<std::mutex> guard(priv_->mutex);
    if (priv_->extensionBuffer.empty() || priv_->extensionLength > size)
        return MF_BUFFER_TOO_SMALL;
    memcpy(buffer, priv_->extensionBuffer.data(), priv_->extensionLength);
    return MF_OK;
}

void RtpFetch::SetReconnect()
{
    if (!priv_)
        return;
    std::lock_guard<std::mutex> guard(priv_->mutex);
    // Only the flag changes; a wait already under way is not interrupted by it.
    priv_->connected = false;
}

void RtpFetch::DropData()
{
    // A frame is whole in the fetcher's buffer once announced.
}
