/*
 * Describes one camera model in tables and forwards the driver calls to the shared ActiProtocol
 * helpers. kModel, which ties the stream and move tables together, is handed over once at
 * construction; after that the methods add only this object's own state. SetVdoStmType works on
 * vdoType and stmType, and the stream and path calls pass them on, so the codec has to be settled
 * before those calls give the right answer.
 */
#include "drivers/camapi-acti-tcm.h"

namespace {

const CamStreamPair kServed[] = {
    {VIDEO_TYPE_MJPEG, STREAMING_TYPE_RTSP},
    {VIDEO_TYPE_MPEG4, STREAMING_TYPE_RTSP},
    {VIDEO_TYPE_H264, STREAMING_TYPE_RTSP},
};

// Pan and tilt carry two speeds; zoom goes through "MOVE" too.
const CamLensMove kMoves[] = {
    {PTZ_PAN_LEFT, "MOVE", "LEFT,0x5,0x5"}, {PTZ_PAN_RIGHT, "MOVE", "RIGHT,0x5,0x5"},
    {PTZ_TILT_UP, "MOVE", "UP,0x5,0x5"},     {PTZ_TILT_DOWN, "MOVE", "DOWN,0x5,0x5"},
    {PTZ_ZOOM_IN, "MOVE", "TELE,0x5"},       {PTZ_ZOOM_OUT, "MOVE", "WIDE,0x5"},
    {PTZ_HOME, "MOVE", "HOME"},
};

// A single-stream encoder whose frame rate is a ratio of the model's top rate.
const ActiModel kModel = {kServed, 3, true, true, true, false, ACTI_PRESET_LIST_NUMBERED, kMoves, 7};

} // namespace

ACTiAPI_TCM::ACTiAPI_TCM(std::string host, int port, std::string user, std::string password,
                         std::string channel, CameraCap& record)
    : CameraAPI(host, port, user, password, channel), ActiProtocol(HttpSendFn(), cap, kModel)
{
    cap = record;
}

ACTiAPI_TCM::~ACTiAPI_TCM() {}

int ACTiAPI_TCM::SetVdoStmType(VIDEO_TYPE video, STREAMING_TYPE streaming)
{
    return ActiSetVdoStmType(video, streaming, vdoType, stmType);
}

// One stream: the live and the recording words write the same parameters.
int ACTiAPI_TCM::SetStream(std::string resolution, std::string frameRate, std::string quality_)
{
    // The trailing underscore keeps the argument apart from the member quality, which goes in last
    // as the stored word.
    return ActiSetStream(vdoType, resolution, frameRate, quality_, reso, fps, quality);
}

int ACTiAPI_TCM::SetLiveStream(std::string resolution, std::string frameRate, std::string quality_)
{
    // Differs from SetStream only in the stored words it hands over, here the live set.
    return ActiSetStream(vdoType, resolution, frameRate, quality_, liveReso, liveFps, liveQuality);
}

int ACTiAPI_TCM::SetPreset(int number, std::string name) { return ActiSetPreset(number, name); }

int ACTiAPI_TCM::DelPreset(int number, std::string) { return ActiDelPreset(number); }

int ACTiAPI_TCM::GetPresets(std::map<int, std::string>& presets) { return ActiGetPresets(presets); }

int ACTiAPI_TCM::SetMotion() { return ActiSetMotion(); }

int ACTiAPI_TCM::SetMDParam(int sensitivity, int threshold, int, int)
{
    // The percentage and object size arguments are dropped; only sensitivity and threshold reach
    // the camera.
    return ActiSetMDParam(sensitivity, threshold);
}

int ACTiAPI_TCM::GetMDParam(int& sensitivity, int& threshold, int& percentage, int& objectSize)
{
    return ActiGetMDParam(sensitivity, threshold, percentage, objectSize);
}

int ACTiAPI_TCM::SetAudio(AUDIO_TYPE) { return ActiSetAudio(); }

int ACTiAPI_TCM::GetPathPort(std::string& path, int& port_)
{
    return ActiPathPort(vdoType, stmType, path, port_);
}

int ACTiAPI_TCM::GetLivePathPort(std::string& path, int& port_)
{
    // The same call as GetPathPort, so live view and recording share one path.
    return ActiPathPort(vdoType, stmType, path, port_);
}

int ACTiAPI_TCM::GetShotPathPort(std::string& path, int& port_, SHOT_METHOD& method)
{
    // port is the camera's own port going in, port_ the caller's result coming out; swapping them
    // would still compile.
    return ActiShotPathPort(shotReso, port, path, port_, method);
}

int ACTiAPI_TCM::LensPTZ(PTZ_TYPE type) { return ActiLensPTZ(type); }

int ACTiAPI_TCM::LensPreset(int number, std::string) { return ActiLensPreset(number); }

std::string ACTiAPI_TCM::GetRealH264QualText(const std::string& quality) const
{
    return ActiH264QualText(quality);
}

std::string ACTiAPI_TCM::GetFrameRatioByFPS(std::string frameRate, std::string resolution)
{
    // The ratio is worked out for the current codec, so the same rate and resolution may give
    // another answer after SetVdoStmType.
    return ActiFrameRatio(vdoType, frameRate, resolution);
}
