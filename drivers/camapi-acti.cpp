/*
 * Drives a two-codec, RTSP-only camera model by giving its tables to the shared ActiProtocol
 * helpers and forwarding the driver calls to them. The methods add the object's state: vdoType and
 * stmType select the stream, and the stored words differ between the recording and live setters.
 * SetVdoStmType therefore comes before the stream and path calls that depend on the codec.
 */
#include "drivers/camapi-acti.h"

namespace {

const CamStreamPair kServed[] = {
    {VIDEO_TYPE_MJPEG, STREAMING_TYPE_RTSP},
    {VIDEO_TYPE_MPEG4, STREAMING_TYPE_RTSP},
};

// Pan and tilt take one decimal speed, while zoom has a command of its own: PTZ_PAN_LEFT is "MOVE"
// with "LEFT,5", PTZ_ZOOM_IN is "ZOOM" with "TELE,0x5".
const CamLensMove kMoves[] = {
    {PTZ_PAN_LEFT, "MOVE", "LEFT,5"},    {PTZ_PAN_RIGHT, "MOVE", "RIGHT,5"},
    {PTZ_TILT_UP, "MOVE", "UP,5"},       {PTZ_TILT_DOWN, "MOVE", "DOWN,5"},
    {PTZ_ZOOM_IN, "ZOOM", "TELE,0x5"},   {PTZ_ZOOM_OUT, "ZOOM", "WIDE,0x5"},
    {PTZ_HOME, "MOVE", "HOME"},
};

// The 2 and the 7 are the row counts of kServed and kMoves and must change along with those
// tables.
const ActiModel kModel = {kServed, 2, false, false, false, true, ACTI_PRESET_LIST_GET, kMoves, 7};

} // namespace

ACTiAPI::ACTiAPI(std::string host, int port, std::string user, std::string password,
                 std::string channel, CameraCap& record)
    : CameraAPI(host, port, user, password, channel), ActiProtocol(HttpSendFn(), cap, kModel)
{
    cap = record;
}

ACTiAPI::~ACTiAPI() {}

int ACTiAPI::SetVdoStmType(VIDEO_TYPE video, STREAMING_TYPE streaming)
{
    return ActiSetVdoStmType(video, streaming, vdoType, stmType);
}

// One stream: the live and the recording words write the same parameters.
int ACTiAPI::SetStream(std::string resolution, std::string frameRate, std::string quality_)
{
    return ActiSetStream(vdoType, resolution, frameRate, quality_, reso, fps, quality);
}

int ACTiAPI::SetLiveStream(std::string resolution, std::string frameRate, std::string quality_)
{
    // Passes the live words where SetStream passes reso, fps and quality.
    return ActiSetStream(vdoType, resolution, frameRate, quality_, liveReso, liveFps, liveQuality);
}

int ACTiAPI::SetPreset(int number, std::string name) { return ActiSetPreset(number, name); }

int ACTiAPI::DelPreset(int number, std::string) { return ActiDelPreset(number); }

int ACTiAPI::GetPresets(std::map<int, std::string>& presets) { return ActiGetPresets(presets); }

int ACTiAPI::SetMotion() { return ActiSetMotion(); }

int ACTiAPI::SetMDParam(int sensitivity, int threshold, int, int)
{
    return ActiSetMDParam(sensitivity, threshold);
}

int ACTiAPI::GetMDParam(int& sensitivity, int& threshold, int& percentage, int& objectSize)
{
    return ActiGetMDParam(sensitivity, threshold, percentage, objectSize);
}

int ACTiAPI::SetAudio(AUDIO_TYPE) { return ActiSetAudio(); }

int ACTiAPI::GetPathPort(std::string& path, int& port_)
{
    return ActiPathPort(vdoType, stmType, path, port_);
}

int ACTiAPI::GetLivePathPort(std::string& path, int& port_)
{
    // Live view gets the recording path, since both calls use the same codec and streaming type.
    return ActiPathPort(vdoType, stmType, path, port_);
}

int ACTiAPI::GetShotPathPort(std::string& path, int& port_, SHOT_METHOD& method)
{
    // The member port goes in and the caller's port_ comes out.
    return ActiShotPathPort(shotReso, port, path, port_, method);
}

int ACTiAPI::LensPTZ(PTZ_TYPE type) { return ActiLensPTZ(type); }

int ACTiAPI::LensPreset(int number, std::string) { return ActiLensPreset(number); }
