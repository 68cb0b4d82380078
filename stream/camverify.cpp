/*
 * Checks that a camera delivers the video it is set up for, or measures its data rate, and turns
 * failures into CV_RET codes. Motion JPEG goes through a fetcher that is made, connected, asked
 * for parts and released within one call. MPEG-4 and H.264 over RTSP use a client: a plain check
 * ends after OPTIONS and DESCRIBE, while a measurement goes on to SETUP, PLAY and TEARDOWN,
 * captures into temporary files and divides their size by the capture time. These steps hand their
 * results on in rtsp_, description_ and receivers_, so their order is fixed. Over HTTP the two
 * formats are judged by the content type of one GET answer.
 */
#include "stream/camverify.h"

#include "foundation/ekdiag.h"
#include "foundation/ekhttpclient.h"
#include "foundation/ekutils.h"
#include "platform/ekclock.h"
#include "platform/syspaths.h"
#include "stream/jpegutils.h"
#include "stream/multipartfetch.h"
#include "stream/rtpfetch.h"
#include "stream/rtpreceiver.h"
#include "stream/rtspclient.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

const int kHttpTimeoutSeconds = 10;
const unsigned kTypeBufferSize = 128;
const char kUserAgent[] = "RTSP client (ekvane)";

// A capture file that the sink of one subsession writes.
class CaptureFile {
public:
    // mkostemp replaces the X's at the end of path_ with the name it created, so path_ must be a
    // writable copy of the template. An empty path_ marks failure: Open then fails, Size gives 0
    // and the destructor unlinks nothing.
    explicit CaptureFile(const char* templatePath)
    {
        snprintf(path_, sizeof(path_), "%s", templatePath);
        int fd = mkostemp(path_, O_CLOEXEC);
        if (fd < 0) {
            path_[0] = '\0';
            return;
        }
        // Closed at once: the sink opens it again by name.
        close(fd);
    }
    // The file goes with the object, so its size must be read before the object leaves scope.
    ~CaptureFile()
    {
        Close();
        if (path_[0])
            unlink(path_);
    }
    CaptureFile(const CaptureFile&) = delete;
    CaptureFile& operator=(const CaptureFile&) = delete;

    // May be called again while open, since several subsessions can share one file; the descriptor
    // is kept and later data is appended.
    bool Open()
    {
        if (fd_ < 0 && path_[0])
            fd_ = open(path_, O_WRONLY | O_APPEND | O_CLOEXEC);
        return fd_ >= 0;
    }
    // Goes on after a partial write. An error gives up the rest of this block, and without an open
    // descriptor nothing is written.
    void Write(const uint8_t* data, size_t size)
    {
        while (fd_ >= 0 && size > 0) {
            ssize_t n = write(fd_, data, size);
            if (n <= 0)
                return;
            data += n;
            size -= static_cast<size_t>(n);
        }
    }
    void Close()
    {
        if (fd_ >= 0)
            close(fd_);
        fd_ = -1;
    }
    // The file's size; 0 when its status cannot be read.
    long long Size() const
    {
        struct stat status;
        if (!path_[0] || stat(path_, &status) != 0)
            return 0;
        return static_cast<long long>(status.st_size);
    }
    const char* Path() const { return path_; }

private:
    char path_[4096];
    int fd_ = -1;
};

// Turns pairs of hex digits into bytes: "000001b0" gives 00 00 01 b0. It stops at the first pair
// that does not parse whole, keeping the bytes before it, and ignores an odd last digit.
std::vector<uint8_t> HexBytes(const std::string& text)
{
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i + 1 < text.size(); i += 2) {
        char pair[3] = {text[i], text[i + 1], '\0'};
        char* end = nullptr;
        long value = strtol(pair, &end, 16);
        if (*end)
            break;
        bytes.push_back(static_cast<uint8_t>(value));
    }
    return bytes;
}

// The answer of an RTSP request as a status line, for ParseRTSPErrorCode.
std::string StatusMessage(int status)
{
    // This text lacks "RTSP/1.0", so ParseRTSPErrorCode answers CV_FAIL for it.
    if (status <= 0)
        return "no response from the server";
    return "RTSP/1.0 " + std::to_string(status) + " ";
}

} // namespace

// For the codes of TestConnect. They are not interchangeable with those of RTPStatusToCVStatus: 4
// means no connection here but unauthorized there.
CV_RET MFStatusToCVStatus(int status)
{
    switch (status) {
    case 0: return CV_OK;
    case 4: return CV_NO_CONNECTION;
    case 5: return CV_HTTP_ERROR;
    case 6: return CV_UNAUTHORIZED;
    case 8: return CV_NOT_MULTIPART;
    default: return CV_FAIL;
    }
}

CV_RET RTPStatusToCVStatus(int status)
{
    switch (status) {
    case 0: return CV_OK;
    case 3: return CV_NO_CONNECTION;
    case 4: return CV_UNAUTHORIZED;
    case 5: return CV_NOT_SUPPORTED;
    default: return CV_FAIL;
    }
}

// Cuts the message up in place with strtok_r, so it must be writable. "RTSP/1.0 404 " splits into
// "RTSP/1.0" and "404" and gives CV_PATH_NOT_FOUND. A 200 would also give CV_FAIL, so call it only
// for a request that has already failed.
CV_RET ParseRTSPErrorCode(char* message)
{
    if (!message)
        return CV_FAIL;
    char* start = strstr(message, "RTSP/1.0");
    if (!start)
        return CV_FAIL;
    char* save = nullptr;
    if (!strtok_r(start, " ", &save))
        return CV_FAIL;
    char* status = strtok_r(nullptr, " ", &save);
    if (!status)
        return CV_FAIL;
    if (strncmp(status, "404", 3) == 0)
        return CV_PATH_NOT_FOUND;
    if (strncmp(status, "401", 3) == 0)
        return CV_UNAUTHORIZED;
    return CV_FAIL;
}

bool DimensionIsCompatible(int width1, int height1, int width2, int height2)
{
    return width1 == width2 && height1 == height2;
}

// Reads just the JPEG header; no pixels are decoded. Returns 0 with the size, or 1 with width and
// height untouched when the library reports an error.
int ObtainImageDimension(int& width, int& height, const unsigned char* data, unsigned length)
{
    jpeg_decompress_struct cinfo;
    JpegErrorMgr error;
    SetJpegExit(&cinfo.err, &error);
    jpeg_CreateDecompress(&cinfo, 62, sizeof(cinfo));
    // libjpeg's error exit must not return to the library, so an error in the calls below jumps
    // back here, where the decompressor is freed before leaving.
    if (setjmp(error.setjmpBuffer)) {
        EKLOGERR("[debug]Jpeg-6b internal error!");
        EKLOGERR("[debug]Error occurs, aborting.");
        jpeg_abort_decompress(&cinfo);
        jpeg_destroy_decompress(&cinfo);
        return 1;
    }
    JpegMemSrc(&cinfo, data, static_cast<int32_t>(std::min<unsigned>(length, 0x7FFFFFFF)));
    jpeg_read_header(&cinfo, TRUE);
    width = static_cast<int>(cinfo.image_width);
    height = static_cast<int>(cinfo.image_height);
    jpeg_destroy_decompress(&cinfo);
    return 0;
}

std::string RTSPFullPath(const std::string& host, int port, const std::string& path)
{
    return "rtsp://" + host + ":" + itos(port) + path;
}

CameraVerify::CameraVerify(const std::string& host, int port, const std::string& user,
                           const std::string& password, const std::string& path,
                           VIDEO_TYPE videoType, STREAMING_TYPE streamingType)
{
    // Bad arguments are not reported here: the constructor returns before storing any of them. The
    // range test relies on MJPEG being the lowest and H264 the highest accepted video type. Port 0
    // passes.
    if (host.empty() || port < 0 || videoType < VIDEO_TYPE_MJPEG || videoType > VIDEO_TYPE_H264 ||
        (streamingType != STREAMING_TYPE_RTSP && streamingType != STREAMING_TYPE_HTTP))
        return;
    videoType_ = videoType;
    streamingType_ = streamingType;
    host_ = host;
    user_ = user;
    password_ = password;
    path_ = path;
    port_ = port;
}

CameraVerify::~CameraVerify()
{
    ReleaseFetcher();
    CloseRtsp();
}

CV_RET CameraVerify::Verify()
{
    switch (videoType_) {
    case VIDEO_TYPE_MJPEG:
        return CVVerifyMJpeg(streamingType_);
    case VIDEO_TYPE_MPEG4:
    case VIDEO_TYPE_H264:
        return streamingType_ == STREAMING_TYPE_RTSP ? CVVerifyRTSP() : CVVerifyRTPoverHTTP();
    default:
        return CV_NOT_SUPPORTED;
    }
}

// Only Motion JPEG compares the picture size; for the other types the three arguments are neither
// read nor changed.
CV_RET CameraVerify::Verify(int& width, int& height, unsigned int& frameLength)
{
    if (videoType_ == VIDEO_TYPE_MJPEG)
        return CVVerifyMJpeg(streamingType_, width, height, frameLength);
    return Verify();
}

// bytesPerSecond is written only once a capture has run. MPEG-4 and H.264 can be measured over
// RTSP but not over HTTP, which gives CV_FAIL.
CV_RET CameraVerify::Bandwidth(int& bytesPerSecond)
{
    switch (videoType_) {
    case VIDEO_TYPE_MJPEG:
        return CVGetMJpegBandwidth(streamingType_, bytesPerSecond);
    case VIDEO_TYPE_MPEG4:
    case VIDEO_TYPE_H264:
        return streamingType_ == STREAMING_TYPE_RTSP ? CVGetRTSPBandwidth(bytesPerSecond)
                                                     : CV_FAIL;
    default:
        return CV_NOT_SUPPORTED;
    }
}

// Replaces any earlier fetcher. The steps that follow use fetcher_ unchecked, so they may run only
// after CV_OK from here.
CV_RET CameraVerify::MakeFetcher(int streamingType)
{
    if (streamingType == STREAMING_TYPE_RTSP)
        fetcher_.reset(new (std::nothrow) RtpFetch(host_, port_, path_, user_, password_, ""));
    else if (streamingType == STREAMING_TYPE_HTTP)
        fetcher_.reset(new (std::nothrow) MultipartFetch(host_.c_str(), port_, path_.c_str(),
                                                         user_.c_str(), password_.c_str()));
    else
        return CV_FAIL;
    return fetcher_ ? CV_OK : CV_NO_MEMORY;
}

void CameraVerify::ReleaseFetcher()
{
    fetcher_.reset();
}

CV_RET CameraVerify::VerifyMJpegConnection()
{
    return MFStatusToCVStatus(fetcher_->TestConnect());
}

// Reads the head of the next part and leaves its body on the stream. FetchContent must take that
// body next, with the length returned here.
CV_RET CameraVerify::VerifyVideoOfMJPEG(int streamingType, unsigned int& frameLength)
{
    char type[kTypeBufferSize];
    if (fetcher_->NextPartInfo(frameLength, type, sizeof(type)) != 0)
        return CV_FAIL;
    // The RTSP fetcher ends its wait for a first frame with success and a
    // length of 0: the camera answered but sent no picture.
    if (frameLength == 0)
        return CV_NOTHING_TO_PLAY;
    // The RTSP fetcher names its frames "RTSP"; only HTTP parts say their type.
    if (streamingType == STREAMING_TYPE_HTTP && strncmp(type, "image/jpeg", 10) != 0)
        return CV_NOT_JPEG;
    return CV_OK;
}

// width and height go in as the expected size. With 640x480 expected and a 320x240 picture they
// come back as 320x240 along with CV_SIZE_DIFFERS; on any other result they are unchanged.
CV_RET CameraVerify::VerifyPicDimOfMJPEG(int& width, int& height, unsigned int frameLength)
{
    std::unique_ptr<unsigned char[]> frame(new (std::nothrow) unsigned char[frameLength + 1]);
    if (!frame)
        return CV_NO_MEMORY;
    if (fetcher_->FetchContent(frame.get(), frameLength) != 0)
        return CV_FAIL;
    int pictureWidth = 0;
    int pictureHeight = 0;
    if (ObtainImageDimension(pictureWidth, pictureHeight, frame.get(), frameLength) != 0)
        return CV_FAIL;
    if (!DimensionIsCompatible(width, height, pictureWidth, pictureHeight)) {
        width = pictureWidth;
        height = pictureHeight;
        return CV_SIZE_DIFFERS;
    }
    return CV_OK;
}

CV_RET CameraVerify::CVVerifyMJpeg(int streamingType)
{
    CV_RET result = MakeFetcher(streamingType);
    if (result != CV_OK)
        return result;
    result = VerifyMJpegConnection();
    if (result == CV_OK) {
        unsigned int frameLength = 0;
        result = VerifyVideoOfMJPEG(streamingType, frameLength);
    }
    ReleaseFetcher();
    return result;
}

CV_RET CameraVerify::CVVerifyMJpeg(int streamingType, int& width, int& height,
                                   unsigned int& frameLength)
{
    // An expected size below 1x1 can match no picture, so this is answered without contacting the
    // camera.
    if (width < 1 || height < 1)
        return CV_SIZE_DIFFERS;
    CV_RET result = MakeFetcher(streamingType);
    if (result != CV_OK)
        return result;
    result = VerifyMJpegConnection();
    unsigned int length = 0;
    if (result == CV_OK)
        result = VerifyVideoOfMJPEG(streamingType, length);
    // frameLength is set once a frame was announced, even if its size then differs or its content
    // cannot be read; after an earlier failure it keeps the caller's value.
    if (result == CV_OK) {
        result = VerifyPicDimOfMJPEG(width, height, length);
        frameLength = length;
    }
    ReleaseFetcher();
    return result;
}

CV_RET CameraVerify::CVGetMJpegBandwidth(int streamingType, int& bytesPerSecond)
{
    CV_RET result = MakeFetcher(streamingType);
    if (result != CV_OK)
        return result;
    result = VerifyMJpegConnection();
    if (result != CV_OK) {
        ReleaseFetcher();
        return result;
    }
    std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[kMeasureBufferSize]);
    if (!buffer) {
        ReleaseFetcher();
        return CV_NO_MEMORY;
    }
    // Timed by the monotonic clock: a wall clock set back or forth during the
    // capture changes neither its length nor the figure.
    const long long start = EKMonotonicMicros();
    long long bytes = 0;
    bool anyFrame = false;
    const long long capture = static_cast<long long>(kCaptureSeconds) * 1000000;
    while (EKMonotonicMicros() - start < capture) {
        unsigned int length = 0;
        char type[kTypeBufferSize];
        if (fetcher_->NextPartInfo(length, type, sizeof(type)) == 0) {
            // Counted as announced, even when the content cannot be had.
            bytes += length;
            anyFrame = anyFrame || length > 0;
            // A part too large for the buffer must still be taken off the
            // stream, or its body would be read as the next header.
            if (fetcher_->FetchContent(buffer.get(), kMeasureBufferSize) == 7)
                fetcher_->DropData();
        }
    }
    // Summed in 64 bits, averaged over the nominal capture time and capped so that the result fits
    // an int.
    bytesPerSecond = static_cast<int>(std::min<long long>(bytes / kCaptureSeconds, 0x7FFFFFFF));
    ReleaseFetcher();
    // Not one picture in the whole capture: no video, not a rate of 0.
    return anyFrame ? CV_OK : CV_NOTHING_TO_PLAY;
}

// Starts from a clean state, so nothing of an earlier run is reused. A failed library
// initialisation is reported as CV_NO_MEMORY too.
CV_RET CameraVerify::OpenRtsp()
{
    CloseRtsp();
    if (!EKGstEnsureInit())
        return CV_NO_MEMORY;
    rtsp_.reset(new (std::nothrow) EKRtspClient(host_, port_, path_, user_, password_,
                                                kUserAgent));
    return rtsp_ ? CV_OK : CV_NO_MEMORY;
}

void CameraVerify::CloseRtsp()
{
    receivers_.clear();
    rtsp_.reset();
    description_.clear();
    descriptionBase_.clear();
}

// The first exchange with the server: any failure of OPTIONS counts as no connection. A server
// that does not list DESCRIBE is refused, as the next step depends on it. Credentials are used
// only when both user and password are set.
CV_RET CameraVerify::VerifyRTSPConnection()
{
    std::string methods;
    bool withCredentials = !user_.empty() && !password_.empty();
    if (rtsp_->Options(withCredentials, methods) != 0)
        return CV_NO_CONNECTION;
    return methods.find("DESCRIBE") == std::string::npos ? CV_FAIL : CV_OK;
}

// On success description_ and descriptionBase_ stay filled for VerifyUDPConnect to parse. Any
// status outside 200 to 299 clears the description and is sorted by ParseRTSPErrorCode, which
// needs the writable copy made here.
CV_RET CameraVerify::VerifyRTSPAuthandPath()
{
    bool withCredentials = !user_.empty() && !password_.empty();
    int status = rtsp_->Describe(withCredentials, description_, descriptionBase_);
    if (status >= 200 && status <= 299)
        return CV_OK;
    description_.clear();
    std::string message = StatusMessage(status);
    return ParseRTSPErrorCode(&message[0]);
}

CV_RET CameraVerify::CVVerifyRTSP()
{
    CV_RET result = OpenRtsp();
    if (result == CV_OK)
        result = VerifyRTSPConnection();
    if (result == CV_OK)
        result = VerifyRTSPAuthandPath();
    CloseRtsp();
    return result;
}

// Opens one receiver per track and sets the track up with the server. On failure the receivers
// made so far stay in receivers_ and the server may hold a session; VerifyUDPConnect clears up
// both.
CV_RET CameraVerify::SetupSession(EKRtspSession& session)
{
    if (session.medias.empty())
        return CV_NO_SESSION;
    // Tracks are dropped before the loop, so that receivers_[i] belongs to session.medias[i]
    // afterwards; PlayStreams pairs them by index.
    size_t dropped =
        EKRtpKeepTracks(session, EKRtpReceiver::kMaxVideoTracks, EKRtpReceiver::kMaxOtherTracks);
    if (dropped > 0)
        EKLOGWARN("Ignored %zu tracks of the description", dropped);
    in_addr server{};
    for (const EKRtspMedia& media : session.medias) {
        std::unique_ptr<EKRtpReceiver> receiver(new (std::nothrow) EKRtpReceiver);
        // The receiver must be open first, because SETUP tells the server its port.
        if (!receiver || !receiver->Open())
            return CV_SETUP_FAILED;
        EKRtspTransport transport;
        int status = rtsp_->Setup(media.controlUrl, receiver->RtpPort(), transport);
        if (status < 200 || status > 299 || !rtsp_->ServerAddress(server))
            return CV_SETUP_FAILED;
        receiver->Start(server, transport, media);
        receivers_.push_back(std::move(receiver));
    }
    return CV_OK;
}

// Plays the tracks that were set up for the given seconds and reports the size of what was
// captured. bytes is written only on CV_OK.
CV_RET CameraVerify::PlayStreams(EKRtspSession& session, int seconds, int& bytes)
{
    CaptureFile video(EKSysPath(EK_PATH_CV_VIDEO_TEMPLATE));
    CaptureFile audio(EKSysPath(EK_PATH_CV_AUDIO_TEMPLATE));
    // One sink per subsession: video into the video file, everything else
    // into the audio file.
    std::vector<CaptureFile*> sinks;
    bool started = false;
    for (size_t i = 0; i < receivers_.size() && i < session.medias.size(); ++i) {
        const EKRtspMedia& media = session.medias[i];
        CaptureFile* file = media.medium == "video" ? &video : &audio;
        if (!file->Open()) {
            // A null entry keeps sinks in step with receivers_; the capture loop skips it.
            sinks.push_back(nullptr);
            continue;
        }
        // This codec's decoder configuration comes in the description as hex text. It is written
        // before PLAY so that it precedes the frames, and its bytes count towards the total.
        if (media.medium == "video" && media.codec == "MP4V-ES" && !media.config.empty()) {
            std::vector<uint8_t> config = HexBytes(media.config);
            file->Write(config.data(), config.size());
        }
        sinks.push_back(file);
        started = true;
    }
    CV_RET result = CV_OK;
    if (!started) {
        result = CV_NOTHING_TO_PLAY;
    } else {
        int status = rtsp_->Play(session.aggregateUrl);
        if (status < 200 || status > 299)
            result = CV_NOTHING_TO_PLAY;
    }
    // The server may hold a session from SETUP even though nothing plays, so it is ended here.
    if (result != CV_OK && rtsp_->HasSession())
        rtsp_->Teardown(session.aggregateUrl);
    if (result == CV_OK) {
        long long deadline =
            EKMonotonicMicros() + static_cast<long long>(std::max(seconds, 1)) * 1000000;
        // The receivers take turns in short slices; between turns packets
        // wait in their sockets.
        while (EKMonotonicMicros() < deadline) {
            for (size_t i = 0; i < sinks.size(); ++i) {
                if (!sinks[i])
                    continue;
                CaptureFile* file = sinks[i];
                // A turn lasts at most 20 ms, so two tracks each get one about every 40 ms. With 5
                // ms left the slice ends at the deadline instead.
                long long slice = std::min(deadline, EKMonotonicMicros() + 20000);
                receivers_[i]->Pump(slice, [file](const uint8_t* data, size_t size) {
                    file->Write(data, size);
                });
            }
        }
        // The end of the capture: sinks closed, then TEARDOWN.
        video.Close();
        audio.Close();
        for (auto& receiver : receivers_)
            receiver->SendBye();
        rtsp_->Teardown(session.aggregateUrl);
        // The sizes must be taken here, as both files are deleted when this method returns.
        long long total = video.Size() + audio.Size();
        bytes = static_cast<int>(std::min<long long>(total, 0x7FFFFFFF));
    }
    return result;
}

// Needs the description that VerifyRTSPAuthandPath stored and the connection still open.
CV_RET CameraVerify::VerifyUDPConnect(int& bytes)
{
    EKRtspSession session;
    if (!EKRtspParseSdp(description_, descriptionBase_, session))
        return CV_NO_SESSION;
    CV_RET result = SetupSession(session);
    if (result == CV_OK)
        result = PlayStreams(session, kCaptureSeconds, bytes);
    else if (rtsp_->HasSession())
        rtsp_->Teardown(session.aggregateUrl);
    // A server can accept PLAY and yet send next to nothing; that is a failure, not a very low
    // rate.
    if (result == CV_OK && bytes < kMinimumCaptureBytes)
        result = CV_TOO_LITTLE_DATA;
    receivers_.clear();
    return result;
}

// Runs the same two checks as CVVerifyRTSP, then a capture. Each step runs only if the one before
// succeeded, but CloseRtsp runs in every case.
CV_RET CameraVerify::CVGetRTSPBandwidth(int& bytesPerSecond)
{
    CV_RET result = OpenRtsp();
    if (result == CV_OK)
        result = VerifyRTSPConnection();
    if (result == CV_OK)
        result = VerifyRTSPAuthandPath();
    int bytes = 0;
    if (result == CV_OK)
        result = VerifyUDPConnect(bytes);
    if (result == CV_OK)
        bytesPerSecond = bytes / kCaptureSeconds;
    CloseRtsp();
    return result;
}

CV_RET CameraVerify::CVVerifyRTPoverHTTP()
{
    std::unique_ptr<EKHttpClient> client(new (std::nothrow) EKHttpClient(
        host_, port_, path_, user_, password_, kHttpTimeoutSeconds));
    if (!client)
        return CV_NO_MEMORY;
    int result = client->SendRequest(EK_HTTP_GET);
    if (result == 0) {
        int status = 0;
        result = client->CheckResponse(status);
    }
    std::string type;
    if (result == 0)
        result = client->GetHttpContent(HTTP_CONTENT_TYPE, type);
    if (result == 0) {
        // Only the first 19 characters are compared, so parameters after the type do not matter.
        // Any other type becomes 5, which RTPStatusToCVStatus turns into CV_NOT_SUPPORTED.
        type = Trim(type, " \t\r\n\v\f");
        if (type.compare(0, 19, "video/x-pcc-nwc-rtp") != 0)
            result = 5;
    }
    return RTPStatusToCVStatus(result);
}
