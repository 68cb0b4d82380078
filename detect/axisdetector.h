// AXIS cameras' own detection: the alarm-input poller asks every second
// whether an input is active; the motion detector reads the camera's motion
// levels, a multipart stream of "group=%c;level=%d;threshold=%d;" lines.
// The AVIPC classes speak the same protocol (avipcdetector.h).
#ifndef EKVANE_DETECT_AXISDETECTOR_H
#define EKVANE_DETECT_AXISDETECTOR_H

#include "platform/ekabi.h"

#include "detect/eventdetector.h"
#include "detect/inputpoller.h"

#include <string>

class Camera;
class CameraAPI;
class MultipartFetch;

// The input poller of the AXIS protocol on the given CGI path prefix, once a second.
class AxisStyleEID : public InputPoller {
public:
    AxisStyleEID(Camera* camera, int inputCount, const char* queryPrefix);
    ~AxisStyleEID() override;
    void QueryCamera(int input, bool& active) override;

private:
    const char* m_queryPrefix;
};

// The motion stream reader of the AXIS protocol.
class AxisStyleMD : public DetectorBase {
public:
    AxisStyleMD(Camera* camera, CameraAPI* api);
    ~AxisStyleMD() override;
    // Whether one line of the part shows motion; level is that line's level
    // (or the last line's, without motion). A negative level counts as 0.
    static bool IsMotionDetected(char* data, int length, unsigned& level);
    int DoMD(MultipartFetch* fetcher, bool& triggered, unsigned& level);
    int EventDetecor() override;

private:
    Camera* m_camera;
    CameraAPI* m_api;
};

class AXISEID : public AxisStyleEID {
public:
    AXISEID(Camera* camera, int inputCount);
    ~AXISEID() override;
};

class AxisMD : public AxisStyleMD {
public:
    AxisMD(Camera* camera, CameraAPI* api);
    ~AxisMD() override;
};

#endif
