// The one-shot check of a camera's configured stream: whether it can be
// received (Verify), whether its pictures have the expected size, and how
// many bytes per second it takes (Bandwidth). MJPEG goes through the two
// fetchers; MPEG-4 and H.264 through an RTSP client of the check's own or
// one HTTP request. Everything an operation makes is released before it
// returns.
#ifndef EKVANE_STREAM_CAMVERIFY_H
#define EKVANE_STREAM_CAMVERIFY_H

#include "platform/ekabi.h"

#include "foundation/camapienums.h"

#include <memory>
#include <string>
#include <vector>

class FetcherBase;
class EKRtspClient;
class EKRtpReceiver;
struct EKRtspSession;

enum CV_RET {
    CV_OK = 0,
    CV_FAIL = 1,
    CV_UNUSED = 2,
    CV_NO_MEMORY = 3,
    CV_NO_CONNECTION = 4,
    CV_HTTP_ERROR = 5,
    CV_UNAUTHORIZED = 6,
    CV_NOT_MULTIPART = 7,
    CV_NOT_JPEG = 8,
    CV_SIZE_DIFFERS = 9,
    CV_PATH_NOT_FOUND = 10,
    CV_NOT_SUPPORTED = 11,
    CV_NO_SESSION = 12,
    CV_SETUP_FAILED = 13,
    CV_NOTHING_TO_PLAY = 14,
    CV_TOO_LITTLE_DATA = 15,
};

// A fetcher's result as a check result.
CV_RET MFStatusToCVStatus(int status);
// An HTTP client result (RET_EKHTTP) of the RTP-over-HTTP check.
CV_RET RTPStatusToCVStatus(int status);
// The status of an RTSP answer line in message ("... RTSP/1.0 404 ..."):
// 10 for 404, 6 for 401, else 1. Writes into message.
CV_RET ParseRTSPErrorCode(char* message);
bool DimensionIsCompatible(int width1, int height1, int width2, int height2);
// 0 with the picture size of a JPEG, or 1.
int ObtainImageDimension(int& width, int& height, const unsigned char* data, unsigned length);
// "rtsp://" host ":" port path.
std::string RTSPFullPath(const std::string& host, int port, const std::string& path);

class CameraVerify {
public:
    static constexpr int kCaptureSeconds = 10;
    static constexpr unsigned kMeasureBufferSize = 1048576;
    static constexpr int kMinimumCaptureBytes = 1000;

    CameraVerify(const std::string& host, int port, const std::string& user,
                 const std::string& password, const std::string& path, VIDEO_TYPE videoType,
                 STREAMING_TYPE streamingType);
    ~CameraVerify();
    CameraVerify(const CameraVerify&) = delete;
    CameraVerify& operator=(const CameraVerify&) = delete;

    CV_RET Verify();
    // Also checks an MJPEG stream's picture size: 9 with the picture's size
    // stored when it differs; frameLength gets the first frame's length.
    CV_RET Verify(int& width, int& height, unsigned int& frameLength);
    CV_RET Bandwidth(int& bytesPerSecond);

    CV_RET CVVerifyMJpeg(int streamingType);
    CV_RET CVVerifyMJpeg(int streamingType, int& width, int& height, unsigned int& frameLength);
    CV_RET CVVerifyRTSP();
    CV_RET CVVerifyRTPoverHTTP();
    CV_RET CVGetMJpegBandwidth(int streamingType, int& bytesPerSecond);
    CV_RET CVGetRTSPBandwidth(int& bytesPerSecond);

private:
    CV_RET MakeFetcher(int streamingType);
    void ReleaseFetcher();
    CV_RET VerifyMJpegConnection();
    CV_RET VerifyVideoOfMJPEG(int streamingType, unsigned int& frameLength);
    CV_RET VerifyPicDimOfMJPEG(int& width, int& height, unsigned int frameLength);
    CV_RET OpenRtsp();
    void CloseRtsp();
    CV_RET VerifyRTSPConnection();
    CV_RET VerifyRTSPAuthandPath();
    CV_RET VerifyUDPConnect(int& bytes);
    CV_RET SetupSession(EKRtspSession& session);
    CV_RET PlayStreams(EKRtspSession& session, int seconds, int& bytes);

    VIDEO_TYPE videoType_ = VIDEO_TYPE_NONE;
    STREAMING_TYPE streamingType_ = STREAMING_TYPE_NONE;
    std::string host_;
    std::string user_;
    std::string password_;
    std::string path_;
    int port_ = 0;
    // Alive for the length of one operation only.
    std::unique_ptr<FetcherBase> fetcher_;
    std::unique_ptr<EKRtspClient> rtsp_;
    std::string description_;
    std::string descriptionBase_;
    std::vector<std::unique_ptr<EKRtpReceiver>> receivers_;
};

#endif
