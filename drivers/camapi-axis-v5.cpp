/*
 * Binds the camera interface to the shared AXIS protocol code for a camera with one motion window,
 * number 0. There is no stream setter here: the recording or live words are handed over whenever a
 * path is asked for, so changed words take effect with the next path. Motion setup reads the
 * window's state before it writes.
 */
#include "drivers/camapi-axis-v5.h"

AXISAPI_V5::AXISAPI_V5(std::string host, int port, std::string user, std::string password,
                       std::string channel, CameraCap& record)
    : CameraAPI(host, port, user, password, channel),
      AxisProtocol(HttpSendFn(), CameraAPI::channel, CameraAPI::cap)
{
    // AxisProtocol has been handed cap before this line runs, so the record's values are in place
    // only from here on.
    cap = record;
}

AXISAPI_V5::~AXISAPI_V5() {}

int AXISAPI_V5::SetPreset(int number, std::string name) { return AxisSetPreset(number, name); }

int AXISAPI_V5::DelPreset(int number, std::string) { return AxisDelPreset(number); }

int AXISAPI_V5::GetPresets(std::map<int, std::string>& presets) { return AxisGetPresets(presets); }

int AXISAPI_V5::ChkMotionWin() { return AxisWindowStateByName(); }

int AXISAPI_V5::SetMotion() { return AxisWriteWindow(0, ChkMotionWin()); }

int AXISAPI_V5::SetMDParam(int sensitivity, int, int percentage, int)
{
    // Threshold and object size are dropped; only sensitivity and percentage go to the window.
    return AxisSetMDParam(0, "Motion.M0", sensitivity, percentage);
}

int AXISAPI_V5::GetMDParam(int& sensitivity, int& threshold, int& percentage, int& objectSize)
{
    return AxisGetMDParam(0, sensitivity, threshold, percentage, objectSize);
}

int AXISAPI_V5::SetAudio(AUDIO_TYPE audio) { return AxisSetAudio(audio); }

int AXISAPI_V5::GetPathPort(std::string& path, int& port_)
{
    // The parameter is called port_ so that the member port can be passed beside it.
    return AxisStreamPathPort(kAxisV5StreamPaths, vdoType, stmType, {reso, fps, quality}, port,
                              path, port_);
}

int AXISAPI_V5::GetLivePathPort(std::string& path, int& port_)
{
    return AxisStreamPathPort(kAxisV5StreamPaths, vdoType, stmType,
                              {liveReso, liveFps, liveQuality}, port, path, port_);
}

int AXISAPI_V5::GetDetPathPort(std::string& path, int& port_)
{
    return AxisDetPathPort(false, port, path, port_);
}

int AXISAPI_V5::GetShotPathPort(std::string& path, int& port_, SHOT_METHOD& method)
{
    return AxisShotPathPort(shotReso, port, path, port_, method);
}

int AXISAPI_V5::LensPTZ(PTZ_TYPE type) { return AxisLensPTZ(type, false); }

int AXISAPI_V5::LensPreset(int number, std::string) { return AxisLensPreset(number, false); }
