// The driver of a PTZ camera, made afresh from the camera's current row, as
// the patrols and the patrol executor use it.
#ifndef EKVANE_PTZ_PTZDRIVER_H
#define EKVANE_PTZ_PTZDRIVER_H

#include "platform/ekabi.h"

#include "driver/cameraapi.h"

// A new driver that the caller hands back to releaseCameraAPI; null (logged)
// when the camera's row or its driver cannot be had.
CameraAPI* PtzNewCameraDriver(int camId);

#endif
