// Detectors that read what a camera reports about itself out of the RTP
// header extensions of its RTSP video stream; no video is decoded.
// VivotekMp4MD reads the motion flag and level of the "mp4v" record.
#ifndef EKVANE_DETECT_RTPHDRDETECTOR_H
#define EKVANE_DETECT_RTPHDRDETECTOR_H

#include "platform/ekabi.h"

#include "detect/eventdetector.h"

#include <string>

class Camera;
class CameraAPI;
class RtpFetch;

class RtpHdrDetector : public DetectorBase {
public:
    RtpHdrDetector(Camera* camera, CameraAPI* api, const std::string& userAgent);
    ~RtpHdrDetector() override;
    int EventDetecor() override;
    // 1 when an event is seen, 0 otherwise.
    virtual int IsEventDetected(char* data, unsigned int length, unsigned int& level) = 0;

    int DoED(char* data, unsigned int length, unsigned int& level);
    int GetExtDataLen(RtpFetch* fetcher, unsigned int& length);
    int FetchExtData(RtpFetch* fetcher, char* buffer, unsigned int size);

private:
    Camera* m_camera;
    CameraAPI* m_api;
    std::string m_userAgent;
};

class VivotekMp4MD : public RtpHdrDetector {
public:
    VivotekMp4MD(Camera* camera, CameraAPI* api, VIVO_FUNC_GR group);
    ~VivotekMp4MD() override;
    int IsEventDetected(char* data, unsigned int length, unsigned int& level) override;

private:
    VIVO_FUNC_GR m_group;
};

#endif
