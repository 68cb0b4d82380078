// The vendor readers of the flag segment in JPEG frames. Each returns false
// with level 0 for a null, empty or too short segment and never reads past
// the segment.
#ifndef EKVANE_DETECT_JPGFLAGPARSERS_H
#define EKVANE_DETECT_JPGFLAGPARSERS_H

#include "platform/ekabi.h"

#include "detect/jpghdrdetector.h"

// Panasonic: the comment segment; always its own stream.
class PanaJpgED : public JpgHdrDetector {
public:
    PanaJpgED(Camera* camera, CameraAPI* api, EVENT_DET_TYPE type, PANA_FUNC_GR group);
    ~PanaJpgED() override;
    bool IsEventDetected(char* segment, unsigned int length, unsigned int& level) override;

private:
    EVENT_DET_TYPE m_type;
    PANA_FUNC_GR m_group;
};

// Vivotek: APP0 for group 0, APP2 for the others.
class VivotekJpgMD : public JpgHdrDetector {
public:
    VivotekJpgMD(Camera* camera, StreamBuffer* buffer, CameraAPI* api, VIVO_FUNC_GR group);
    ~VivotekJpgMD() override;
    bool IsEventDetected(char* segment, unsigned int length, unsigned int& level) override;

private:
    VIVO_FUNC_GR m_group;
};

// JVC: the comment segment, byte 233.
class JVCJpgMD : public JpgHdrDetector {
public:
    JVCJpgMD(Camera* camera, StreamBuffer* buffer, CameraAPI* api);
    ~JVCJpgMD() override;
    bool IsEventDetected(char* segment, unsigned int length, unsigned int& level) override;
};

#endif
