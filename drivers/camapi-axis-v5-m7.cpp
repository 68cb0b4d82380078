/*
 * Binds the camera interface to the shared AXIS protocol code for an encoder with one image
 * configuration and one motion window, number 0. Recording and live write their settings to the
 * same image group but build their paths from separate tables, since they treat MJPEG differently.
 * Reading the motion parameters can also write to the device, because a missing window is created
 * on the way.
 */
#include "drivers/camapi-axis-v5-m7.h"

#include "foundation/camapienums.h"

namespace {

// Recording and live share the encoder's first image configuration.
const char kImage[] = "Image.I0";
// No MPEG-4; the recording MJPEG path leaves the words to the camera's settings.
const AxisStreamPath kRecordingPaths[] = {
    {VIDEO_TYPE_MJPEG, STREAMING_TYPE_HTTP, "/axis-cgi/mjpg/video.cgi?camera=", "", false, false},
    {VIDEO_TYPE_H264, STREAMING_TYPE_RTSP, "/axis-media/media.amp?camera=", "&videocodec=h264", true,
     true},
};
// Differs from kRecordingPaths in a single flag of the MJPEG row: here the live words go into the
// path and are not left to the camera's settings.
const AxisStreamPath kLivePaths[] = {
    {VIDEO_TYPE_MJPEG, STREAMING_TYPE_HTTP, "/axis-cgi/mjpg/video.cgi?camera=", "", true, false},
    {VIDEO_TYPE_H264, STREAMING_TYPE_RTSP, "/axis-media/media.amp?camera=", "&videocodec=h264", true,
     true},
};

} // namespace

AXISAPI_V5_M7::AXISAPI_V5_M7(std::string host, int port, std::string user, std::string password,
                             std::string channel, CameraCap& record)
    : CameraAPI(host, port, user, password, channel),
      AxisProtocol(HttpSendFn(), CameraAPI::channel, CameraAPI::cap)
{
    // AxisProtocol has been handed cap before this line runs, so the record's values are in place
    // only from here on.
    cap = record;
}

AXISAPI_V5_M7::~AXISAPI_V5_M7() {}

int AXISAPI_V5_M7::SetStream(std::string resolution, std::string frameRate, std::string quality_)
{
    // The flag follows the video type here, while AXISAPI and AXISAPI_V3S derive it from the
    // streaming type. The last three arguments are the recording members; SetLiveStream passes the
    // live ones.
    return AxisSetStream(vdoType == VIDEO_TYPE_MJPEG, kImage, resolution, frameRate, quality_, reso,
                         fps, quality);
}

int AXISAPI_V5_M7::SetLiveStream(std::string resolution, std::string frameRate,
                                 std::string quality_)
{
    return AxisSetStream(vdoType == VIDEO_TYPE_MJPEG, kImage, resolution, frameRate, quality_,
                         liveReso, liveFps, liveQuality);
}

int AXISAPI_V5_M7::SetPreset(int number, std::string name) { return AxisSetPreset(number, name); }

int AXISAPI_V5_M7::DelPreset(int number, std::string) { return AxisDelPreset(number); }

int AXISAPI_V5_M7::GetPresets(std::map<int, std::string>& presets)
{
    return AxisGetPresets(presets);
}

int AXISAPI_V5_M7::ChkMotionWin() { return AxisWindowStateByName(); }

// The state of window 0 is read first and handed to the write, so each call asks for the state
// anew.
int AXISAPI_V5_M7::SetMotion() { return AxisWriteWindow(0, ChkMotionWin()); }

int AXISAPI_V5_M7::SetMDParam(int sensitivity, int, int percentage, int)
{
    // Threshold and object size are dropped; only sensitivity and percentage are passed on.
    return AxisSetMDParam(0, "Motion.M0", sensitivity, percentage);
}

// An encoder without the window gets it here, once.
int AXISAPI_V5_M7::GetMDParam(int& sensitivity, int& threshold, int& percentage, int& objectSize)
{
    // Any result but a missing key is final, success included, so an existing window is not
    // rewritten.
    int result = AxisGetMDParam(0, sensitivity, threshold, percentage, objectSize);
    if (result != RET_CAMAPI_KEY_MISSING)
        return result;
    result = SetMotion();
    if (result != RET_CAMAPI_SUCCESS)
        return result;
    // The second read's result is returned as it is; a key still missing then is reported and not
    // tried again.
    return AxisGetMDParam(0, sensitivity, threshold, percentage, objectSize);
}

int AXISAPI_V5_M7::GetPathPort(std::string& path, int& port_)
{
    return AxisStreamPathPort(kRecordingPaths, vdoType, stmType, {reso, fps, quality}, port, path,
                              port_);
}

int AXISAPI_V5_M7::GetLivePathPort(std::string& path, int& port_)
{
    return AxisStreamPathPort(kLivePaths, vdoType, stmType, {liveReso, liveFps, liveQuality}, port,
                              path, port_);
}

int AXISAPI_V5_M7::GetDetPathPort(std::string& path, int& port_)
{
    return AxisDetPathPort(true, port, path, port_);
}

int AXISAPI_V5_M7::GetShotPathPort(std::string& path, int& port_, SHOT_METHOD& method)
{
    return AxisShotPathPort("", port, path, port_, method);
}

int AXISAPI_V5_M7::LensPTZ(PTZ_TYPE type) { return AxisLensPTZ(type, true); }

// The flag is false for presets but true for the moves in LensPTZ; the two are set independently.
int AXISAPI_V5_M7::LensPreset(int number, std::string) { return AxisLensPreset(number, false); }
