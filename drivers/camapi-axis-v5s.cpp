/*
 * Binds the camera interface to the shared AXIS protocol code, combining the V5 stream path table
 * with motion windows chosen by image source. The stream words are handed over when a path is
 * asked for, and no stream setter is defined here. Motion reads and writes ask AxisImageSource for
 * the window each time.
 */
#include "drivers/camapi-axis-v5s.h"

AXISAPI_V5S::AXISAPI_V5S(std::string host, int port, std::string user, std::string password,
                         std::string channel, CameraCap& record)
    : CameraAPI(host, port, user, password, channel),
      AxisProtocol(HttpSendFn(), CameraAPI::channel, CameraAPI::cap)
{
    // AxisProtocol has been handed cap before this line runs, so the record's values are in place
    // only from here on.
    cap = record;
}

AXISAPI_V5S::~AXISAPI_V5S() {}

int AXISAPI_V5S::SetPreset(int number, std::string name) { return AxisSetPreset(number, name); }

int AXISAPI_V5S::DelPreset(int number, std::string) { return AxisDelPreset(number); }

int AXISAPI_V5S::GetPresets(std::map<int, std::string>& presets)
{
    return AxisGetPresets(presets);
}

int AXISAPI_V5S::ChkMotionWin(int window) { return AxisWindowState(window); }

int AXISAPI_V5S::SetMotion() { return AxisSetWindows(); }

int AXISAPI_V5S::SetMDParam(int sensitivity, int, int percentage, int)
{
    // Threshold and object size are dropped. The window number is the image source, and the group
    // is "Motion" where AXISAPI_V5 names "Motion.M0".
    return AxisSetMDParam(AxisImageSource(), "Motion", sensitivity, percentage);
}

int AXISAPI_V5S::GetMDParam(int& sensitivity, int& threshold, int& percentage, int& objectSize)
{
    return AxisGetMDParam(AxisImageSource(), sensitivity, threshold, percentage, objectSize);
}

int AXISAPI_V5S::SetAudio(AUDIO_TYPE audio) { return AxisSetAudio(audio); }

int AXISAPI_V5S::GetPathPort(std::string& path, int& port_)
{
    return AxisStreamPathPort(kAxisV5StreamPaths, vdoType, stmType, {reso, fps, quality}, port,
                              path, port_);
}

int AXISAPI_V5S::GetLivePathPort(std::string& path, int& port_)
{
    // Uses the table and types of GetPathPort with the live words in place of the recording ones.
    return AxisStreamPathPort(kAxisV5StreamPaths, vdoType, stmType,
                              {liveReso, liveFps, liveQuality}, port, path, port_);
}

int AXISAPI_V5S::GetDetPathPort(std::string& path, int& port_)
{
    return AxisDetPathPort(true, port, path, port_);
}

int AXISAPI_V5S::GetShotPathPort(std::string& path, int& port_, SHOT_METHOD& method)
{
    return AxisShotPathPort(shotReso, port, path, port_, method);
}

int AXISAPI_V5S::LensPTZ(PTZ_TYPE type) { return AxisLensPTZ(type, true); }

int AXISAPI_V5S::LensPreset(int number, std::string) { return AxisLensPreset(number, true); }
