// Software motion detection for a camera: once per interval the newest JPEG
// frame, from the host's ring buffer or from a stream of the detector's
// own, goes through the motion engine, and its verdict and level are
// published.
#ifndef EKVANE_DETECT_JPEGDIFFMD_H
#define EKVANE_DETECT_JPEGDIFFMD_H

#include "platform/ekabi.h"

#include "detect/eventdetector.h"

class Camera;
class CameraAPI;
class FetcherBase;
class MD;
class StreamBuffer;

class JpegDiffMD : public DetectorBase {
public:
    // The camera, buffer and driver stay the host's; with no buffer the
    // driver names the stream.
    JpegDiffMD(Camera* camera, StreamBuffer* buffer, CameraAPI* api);
    ~JpegDiffMD() override;

    int SetSensitivity(int value);
    int SetThreshold(int value);
    // -1 when the engine cannot tell.
    int GetSensitivity();
    int GetThreshold();

    int GetImageLen(FetcherBase* fetcher, int* length);
    int FetchImage(FetcherBase* fetcher, char* buffer, int size);
    int EventDetecor() override;

private:
    // The camera's settings and windows, on an engine that forgets what it held.
    void ConfigureEngine();

    MD* m_engine;
    Camera* m_camera;
    StreamBuffer* m_buffer;
    CameraAPI* m_api;
};

#endif
