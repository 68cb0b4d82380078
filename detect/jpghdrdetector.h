// Detectors for cameras that write their motion or alarm state into one
// marker segment of every JPEG frame: the thread takes the newest frame
// every 16 ms (from the host's ring or its own MJPEG stream), libjpeg picks
// out the segment, and the vendor class reads its flags in IsEventDetected.
#ifndef EKVANE_DETECT_JPGHDRDETECTOR_H
#define EKVANE_DETECT_JPGHDRDETECTOR_H

#include "platform/ekabi.h"

#include "detect/eventdetector.h"

class Camera;
class CameraAPI;
class FetcherBase;
class StreamBuffer;

class JpgHdrDetector : public DetectorBase {
public:
    // marker: 0xFE comment, 0xE0 APP0, 0xE2 APP2.
    JpgHdrDetector(Camera* camera, StreamBuffer* buffer, CameraAPI* api, int marker);
    ~JpgHdrDetector() override;

    int EventDetecor() override;
    // The segment's payload (after the marker and its length bytes).
    virtual bool IsEventDetected(char* segment, unsigned int length, unsigned int& level) = 0;

    int GetImageLen(FetcherBase* fetcher, int* length);
    int FetchImage(FetcherBase* fetcher, char* buffer, int size);
    // Reads the frame's header only and hands the first saved segment of the
    // detector's marker to IsEventDetected; false without one.
    bool DoED(char* frame, int length, unsigned int& level);

private:
    Camera* m_camera;
    StreamBuffer* m_buffer;
    CameraAPI* m_api;
    int m_marker;
};

#endif
