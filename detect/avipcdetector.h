// AVIPC cameras: the AXIS protocol on "cgi-bin/io/input.cgi" and the
// driver's "/motion/motiondata.cgi".
#ifndef EKVANE_DETECT_AVIPCDETECTOR_H
#define EKVANE_DETECT_AVIPCDETECTOR_H

#include "platform/ekabi.h"

#include "detect/axisdetector.h"

class AVIPCEID : public AxisStyleEID {
public:
    AVIPCEID(Camera* camera, int inputCount);
    ~AVIPCEID() override;
};

class AvipcMD : public AxisStyleMD {
public:
    AvipcMD(Camera* camera, CameraAPI* api);
    ~AvipcMD() override;
};

#endif
