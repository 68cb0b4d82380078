#include "drivers/camapi-axis-v5s.h"

namespace {

// As the V5 cameras: every path carries the stored stream words.
const AxisStreamPath kPaths[] = {
    {VIDEO_TYPE_MJPEG, STREAMING_TYPE_HTTP, "/axis-cgi/mjpg/video.cgi?camera=", "", true, false},
    {VIDEO_TYPE_MPEG4, STREAMING_TYPE_RTSP, "/mpeg4/", "/media.amp?videocodec=mpeg4", true, true},
    {VIDEO_TYPE_H264, STREAMING_TYPE_RTSP, "/axis-media/media.amp?camera=", "&videocodec=h264", true,
     true},
};

} // namespace

AXISAPI_V5S::AXISAPI_V5S(std::string host, int port, std::string user, std::string password,
                         std::string channel, CameraCap& record)
    : CameraAPI(host, port, user, password, channel),
      AxisProtocol(HttpSendFn(), CameraAPI::channel, CameraAPI::cap)
{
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
    return AxisSetMDParam(AxisImageSource(), "Motion", sensitivity, percentage);
}

int AXISAPI_V5S::GetMDParam(int& sensitivity, int& threshold, int& percentage, int& objectSize)
{
    return AxisGetMDParam(AxisImageSource(), sensitivity, threshold, percentage, objectSize);
}

int AXISAPI_V5S::SetAudio(AUDIO_TYPE audio) { return AxisSetAudio(audio); }

int AXISAPI_V5S::GetPathPort(std::string& path, int& port_)
{
    return AxisStreamPathPort(kPaths, vdoType, stmType, {reso, fps, quality}, port, path, port_);
}

int AXISAPI_V5S::GetLivePathPort(std::string& path, int& port_)
{
    return AxisStreamPathPort(kPaths, vdoType, stmType, {liveReso, liveFps, liveQuality}, port,
                              path, port_);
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
