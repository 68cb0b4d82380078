/*
 * Binds the shared AXIS-style detectors to this camera's input path and stops a started detector
 * on destruction.
 */
#include "detect/avipcdetector.h"

AVIPCEID::AVIPCEID(Camera* camera, int inputCount)
    : AxisStyleEID(camera, inputCount, "cgi-bin/io/input.cgi?checkactive=")
{
}

AVIPCEID::~AVIPCEID()
{
    if (IsStarted())
        Stop();
}

AvipcMD::AvipcMD(Camera* camera, CameraAPI* api) : AxisStyleMD(camera, api) {}

AvipcMD::~AvipcMD()
{
    if (IsStarted())
        Stop();
}
