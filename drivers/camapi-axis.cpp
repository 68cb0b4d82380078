/*
 * Binds the camera interface to the shared AXIS protocol code, always with image group "Image.I0"
 * and motion window 0. The stream setters and path getters come in pairs that differ only in
 * passing the recording or the live words. Setting up motion first reads the window's state and
 * hands it to the write.
 */
#include "drivers/camapi-axis.h"

namespace {

// One image source, 0, whatever the channel.
const char kImage[] = "Image.I0";

} // namespace

AXISAPI::AXISAPI(std::string host, int port, std::string user, std::string password,
                 std::string channel, CameraCap& record)
    : CameraAPI(host, port, user, password, channel),
      AxisProtocol(HttpSendFn(), CameraAPI::channel, CameraAPI::cap)
{
    // AxisProtocol has been handed cap before this line runs, so the record's values are in place
    // only from here on.
    cap = record;
}

AXISAPI::~AXISAPI() {}

int AXISAPI::SetStream(std::string resolution, std::string frameRate, std::string quality_)
{
    // The flag is true for every streaming type but HTTP. The parameter is called quality_ so that
    // the member quality can be passed beside it.
    return AxisSetStream(stmType != STREAMING_TYPE_HTTP, kImage, resolution, frameRate, quality_,
                         reso, fps, quality);
}

int AXISAPI::SetLiveStream(std::string resolution, std::string frameRate, std::string quality_)
{
    return AxisSetStream(stmType != STREAMING_TYPE_HTTP, kImage, resolution, frameRate, quality_,
                         liveReso, liveFps, liveQuality);
}

int AXISAPI::SetPreset(int number, std::string name) { return AxisSetPreset(number, name); }

int AXISAPI::DelPreset(int number, std::string) { return AxisDelPreset(number); }

int AXISAPI::GetPresets(std::map<int, std::string>& presets) { return AxisGetPresets(presets); }

int AXISAPI::ChkMotionWin() { return AxisWindowStateByName(); }

int AXISAPI::SetMotion() { return AxisWriteWindow(0, ChkMotionWin()); }

int AXISAPI::SetMDParam(int sensitivity, int, int percentage, int)
{
    // Threshold and object size are dropped; only sensitivity and percentage go to window 0.
    return AxisSetMDParam(0, "Motion.M0", sensitivity, percentage);
}

int AXISAPI::GetMDParam(int& sensitivity, int& threshold, int& percentage, int& objectSize)
{
    return AxisGetMDParam(0, sensitivity, threshold, percentage, objectSize);
}

int AXISAPI::SetAudio(AUDIO_TYPE audio) { return AxisSetAudio(audio); }

int AXISAPI::GetPathPort(std::string& path, int& port_)
{
    return AxisStreamPathPort(kAxisStreamPaths, vdoType, stmType, {reso, fps, quality}, port,
                              path, port_);
}

int AXISAPI::GetLivePathPort(std::string& path, int& port_)
{
    return AxisStreamPathPort(kAxisStreamPaths, vdoType, stmType,
                              {liveReso, liveFps, liveQuality}, port, path, port_);
}

int AXISAPI::GetDetPathPort(std::string& path, int& port_)
{
    return AxisDetPathPort(false, port, path, port_);
}

int AXISAPI::GetShotPathPort(std::string& path, int& port_, SHOT_METHOD& method)
{
    return AxisShotPathPort(shotReso, port, path, port_, method);
}

int AXISAPI::LensPTZ(PTZ_TYPE type) { return AxisLensPTZ(type, false); }

// The preset is chosen by number alone; the name is ignored, as in DelPreset.
int AXISAPI::LensPreset(int number, std::string) { return AxisLensPreset(number, false); }
