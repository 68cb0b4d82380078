/*
 * Binds the camera interface to the shared AXIS protocol code for devices with several image
 * sources. Each method is a thin call that adds what this driver decides: the image source in the
 * parameter names, the stream words for recording or live, and a few flags. The source comes from
 * AxisImageSource at each call and is not stored here.
 */
#include "drivers/camapi-axis-v3s.h"

AXISAPI_V3S::AXISAPI_V3S(std::string host, int port, std::string user, std::string password,
                         std::string channel, CameraCap& record)
    : CameraAPI(host, port, user, password, channel),
      AxisProtocol(HttpSendFn(), CameraAPI::channel, CameraAPI::cap)
{
    // AxisProtocol has been handed cap before this line runs, so the record's values are in place
    // only from here on.
    cap = record;
}

AXISAPI_V3S::~AXISAPI_V3S() {}

int AXISAPI_V3S::SetStream(std::string resolution, std::string frameRate, std::string quality_)
{
    // Image source 2 gives the group "Image.I2". The parameter is called quality_ so that the
    // member quality can be passed beside it.
    return AxisSetStream(stmType != STREAMING_TYPE_HTTP, "Image.I" + std::to_string(AxisImageSource()),
                         resolution, frameRate, quality_, reso, fps, quality);
}

int AXISAPI_V3S::SetLiveStream(std::string resolution, std::string frameRate, std::string quality_)
{
    return AxisSetStream(stmType != STREAMING_TYPE_HTTP, "Image.I" + std::to_string(AxisImageSource()),
                         resolution, frameRate, quality_, liveReso, liveFps, liveQuality);
}

int AXISAPI_V3S::SetPreset(int number, std::string name) { return AxisSetPreset(number, name); }

int AXISAPI_V3S::DelPreset(int number, std::string) { return AxisDelPreset(number); }

int AXISAPI_V3S::GetPresets(std::map<int, std::string>& presets)
{
    return AxisGetPresets(presets);
}

int AXISAPI_V3S::ChkMotionWin(int window) { return AxisWindowState(window); }

int AXISAPI_V3S::SetMotion() { return AxisSetWindows(); }

int AXISAPI_V3S::SetMDParam(int sensitivity, int, int percentage, int)
{
    // Threshold and object size are dropped. The window follows the image source, where the
    // single-source drivers use window 0 and "Motion.M0".
    return AxisSetMDParam(AxisImageSource(), "Motion", sensitivity, percentage);
}

int AXISAPI_V3S::GetMDParam(int& sensitivity, int& threshold, int& percentage, int& objectSize)
{
    return AxisGetMDParam(AxisImageSource(), sensitivity, threshold, percentage, objectSize);
}

int AXISAPI_V3S::SetAudio(AUDIO_TYPE audio) { return AxisSetAudio(audio); }

int AXISAPI_V3S::GetPathPort(std::string& path, int& port_)
{
    // Recording and live use the same path table and types; only the three words differ.
    return AxisStreamPathPort(kAxisStreamPaths, vdoType, stmType, {reso, fps, quality}, port,
                              path, port_);
}

int AXISAPI_V3S::GetLivePathPort(std::string& path, int& port_)
{
    return AxisStreamPathPort(kAxisStreamPaths, vdoType, stmType,
                              {liveReso, liveFps, liveQuality}, port, path, port_);
}

int AXISAPI_V3S::GetDetPathPort(std::string& path, int& port_)
{
    return AxisDetPathPort(true, port, path, port_);
}

int AXISAPI_V3S::GetShotPathPort(std::string& path, int& port_, SHOT_METHOD& method)
{
    return AxisShotPathPort(shotReso, port, path, port_, method);
}

int AXISAPI_V3S::LensPTZ(PTZ_TYPE type) { return AxisLensPTZ(type, true); }

int AXISAPI_V3S::LensPreset(int number, std::string) { return AxisLensPreset(number, true); }
