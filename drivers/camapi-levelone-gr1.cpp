/*
 * Reads and writes camera settings in named groups, with the group placed in the request path.
 * UpdateStream reads the MPEG4 and JPEG groups, changes both together and sends both back, so the
 * two encoders hold the same resolution, rate and quality level. Recording and live view therefore
 * share one configuration and one path. GetPathPort picks the stream from vdoType and stmType and
 * asks the camera for the RTSP port whenever MPEG-4 is in use. The base class setters run only
 * after the camera's side has succeeded.
 */
#include "drivers/camapi-levelone-gr1.h"

#include "driver/camlens.h"
#include "driver/campairs.h"
#include "driver/camsettings.h"
#include "driver/camwords.h"

namespace {

const char kGetGroup[] = "/adm/get_group.cgi";
const char kSetGroup[] = "/adm/set_group.cgi";
const char kMjpeg[] = "/img/video.mjpeg";
const char kMpeg4[] = "/img/media.sav";
const char kShot[] = "/img/snapshot.cgi?quality=3";

const CamWord kResolution[] = {{"160x120", "1"}, {"320x240", "2"}, {"640x480", "3"}};
// Maps each word to itself; its use is to say which qualities are accepted.
const CamWord kQuality[] = {{"1", "1"}, {"2", "2"}, {"3", "3"}, {"4", "4"}, {"5", "5"}};

// The camera's own path has no leading "/"; the request adds one.
const CamLensMove kMoves[] = {
    {PTZ_PAN_LEFT, "pt/ptctrl.cgi?", "mv=L,5,5"}, {PTZ_PAN_RIGHT, "pt/ptctrl.cgi?", "mv=R,5,5"},
    {PTZ_TILT_UP, "pt/ptctrl.cgi?", "mv=U,5,5"},  {PTZ_TILT_DOWN, "pt/ptctrl.cgi?", "mv=D,5,5"},
    {PTZ_HOME, "pt/ptctrl.cgi?", "preset=move,103"},
};

const CamStreamPair kMjpegPair[] = {{VIDEO_TYPE_MJPEG, STREAMING_TYPE_HTTP}};
const CamStreamPair kMpeg4Pair[] = {{VIDEO_TYPE_MPEG4, STREAMING_TYPE_RTSP}};

const CamReadStyle kRead;     // the group goes into the path
const CamWriteStyle kWrite;

const int kSettleSeconds = 2;

std::string GroupPath(const char* cgi, const std::string& group)
{
    std::string path = cgi;
    CamQueryAddPair(path, "group", group);
    return path;
}

// Sets key in both encoder groups when either differs; true when it did.
bool ChangeBoth(CamParamMap& mpeg4, CamParamMap& jpeg, const std::string& key,
                const std::string& value)
{
    // One differing group is enough to set both. With MPEG4 at "2", JPEG at "3" and "3" wanted,
    // both maps end up with "3" and the result is true.
    if (mpeg4[key] == value && jpeg[key] == value)
        return false;
    mpeg4[key] = value;
    jpeg[key] = value;
    return true;
}

} // namespace

LevelOneGr1API::LevelOneGr1API(std::string host, int port, std::string user, std::string password,
                               std::string channel, CameraCap& record)
    : CameraAPI(host, port, user, password, channel)
{
    cap = record;
}

LevelOneGr1API::~LevelOneGr1API() {}

int LevelOneGr1API::GetParams(const std::string& group, CamParamMap& params)
{
    return ReadParamsAs(kRead, GroupPath(kGetGroup, group), params);
}

int LevelOneGr1API::GetParam(const std::string& group, const std::string& key, std::string& value)
{
    // The lambda ties the group to the read, because CamReadOne's reader takes nothing but the
    // map.
    return CamReadOne([this, &group](CamParamMap& params) { return GetParams(group, params); },
                      key, value);
}

int LevelOneGr1API::SetParams(const std::string& group, const CamParamMap& params)
{
    return WriteParamsAs(kWrite, GroupPath(kSetGroup, group), params);
}

std::string LevelOneGr1API::GetRealResoText(const std::string& resolution)
{
    return CamWordFind(kResolution, resolution);
}

std::string LevelOneGr1API::GetRealQualText(const std::string& quality)
{
    return CamWordFind(kQuality, quality);
}

int LevelOneGr1API::UpdateStream(bool live, const std::string& resolution,
                                 const std::string& frameRate, const std::string& quality)
{
    if (CamCheckRecorderWords({resolution, frameRate, quality}) != 0)
        return RET_CAMAPI_BAD_ARGUMENT;
    // Unknown words are refused before the first request, so the look-ups further down work on
    // listed words only. An empty word is allowed and means no change.
    if ((!resolution.empty() && !CamWordKnown(kResolution, resolution)) ||
        (!quality.empty() && !CamWordKnown(kQuality, quality)))
        return RET_CAMAPI_BAD_ARGUMENT;

    // The keys name what to read from each group; "quality_type" is asked of MPEG4 alone. The same
    // maps are written back later, so settings that are not changed return with the values the
    // camera gave.
    CamParamMap mpeg4 = {{"frame_rate", ""}, {"quality_level", ""}, {"quality_type", ""},
                         {"resolution", ""}};
    CamParamMap jpeg = {{"frame_rate", ""}, {"quality_level", ""}, {"resolution", ""}};
    int result = GetParams("MPEG4", mpeg4);
    if (result != 0)
        return result;
    // Both groups must be read before either is changed, because the write sends whole maps and
    // needs the current values of each.
    result = GetParams("JPEG", jpeg);
    if (result != 0)
        return result;

    bool changed = false;
    if (!resolution.empty())
        changed |= ChangeBoth(mpeg4, jpeg, "resolution", GetRealResoText(resolution));
    // The call stands to the right of "|=" so that it runs every time. With "||" an earlier change
    // would skip it and this setting would never reach the maps.
    if (!frameRate.empty())
        changed |= ChangeBoth(mpeg4, jpeg, "frame_rate", frameRate);
    if (!quality.empty()) {
        // The level is sent along with type "1". A different type forces a write even when both
        // groups already hold the wanted level.
        if (mpeg4["quality_type"] != "1") {
            mpeg4["quality_type"] = "1";
            changed = true;
        }
        changed |= ChangeBoth(mpeg4, jpeg, "quality_level", GetRealQualText(quality));
    }
    if (changed) {
        // Both groups built first: a JPEG value the request cannot carry must
        // not leave the MPEG-4 encoder changed alone.
        CamWritePlan plan;
        plan.Add(kWrite, GroupPath(kSetGroup, "MPEG4"), mpeg4, kSettleSeconds);
        plan.Add(kWrite, GroupPath(kSetGroup, "JPEG"), jpeg, kSettleSeconds);
        // A failed send returns before the base class call, so the new stream settings are not
        // passed on there.
        result = plan.Send(HttpSendFn());
        if (result != 0)
            return result;
    }
    return live ? CameraAPI::SetLiveStream(resolution, frameRate, quality)
                : CameraAPI::SetStream(resolution, frameRate, quality);
}

int LevelOneGr1API::SetStream(std::string resolution, std::string frameRate, std::string quality)
{
    return UpdateStream(false, resolution, frameRate, quality);
}

int LevelOneGr1API::SetLiveStream(std::string resolution, std::string frameRate,
                                  std::string quality)
{
    return UpdateStream(true, resolution, frameRate, quality);
}

int LevelOneGr1API::GetPathPort(std::string& path, int& port)
{
    // MJPEG comes from the camera's own HTTP port and needs no request.
    if (CamCheckPair(kMjpegPair, vdoType, stmType) == 0) {
        path = kMjpeg;
        port = this->port;
        return 0;
    }
    if (CamCheckPair(kMpeg4Pair, vdoType, stmType) != 0)
        return RET_CAMAPI_NOT_POSSIBLE;
    // The path is set before the port is read, so it may already be filled in when the call fails.
    // Callers must go by the result.
    path = kMpeg4;
    std::string rtspPort;
    int result = GetParam("RTSP_RTP", "rtsp_port", rtspPort);
    if (result != 0)
        return result;
    return CamPortFromCamera(rtspPort, port);
}

int LevelOneGr1API::GetLivePathPort(std::string& path, int& port)
{
    // Both encoders have a single set of settings, so live view uses the recording path.
    return GetPathPort(path, port);
}

int LevelOneGr1API::GetShotPathPort(std::string& path, int& port, SHOT_METHOD& method)
{
    path = kShot;
    // With shotReso at "320x240" the path becomes "/img/snapshot.cgi?quality=3&size=2"; without a
    // size the parameter is left out.
    if (!shotReso.empty())
        path += "&size=" + GetRealResoText(shotReso);
    port = this->port;
    method = SHOT_METHOD_HTTP_GET;
    return 0;
}

int LevelOneGr1API::SetAudio(AUDIO_TYPE audio)
{
    unsigned int formats = 0;
    cap.GetAudio(formats);
    // A model without audio formats reports success without a request, whatever type was asked
    // for.
    if (formats == 0)
        return 0;
    CamParamMap params = {{"audio_mode", ""}, {"out_audio_type", ""}};
    int result = GetParams("AUDIO", params);
    if (result != 0)
        return result;
    // The type is judged after the read, so a failed read is reported ahead of an unsupported
    // type.
    std::string type;
    if (audio == AUDIO_TYPE_G711)
        type = "0";
    else if (audio == AUDIO_TYPE_G726)
        type = "1";
    else
        return RET_CAMAPI_BAD_ARGUMENT;
    // The merge returns false when the camera already has both values, and then nothing is
    // written. Mode "1" goes with either format.
    if (!CamParamsMerge(params, {{"audio_mode", "1"}, {"out_audio_type", type}}))
        return 0;
    return SetParams("AUDIO", params);
}

int LevelOneGr1API::LensPTZ(PTZ_TYPE type)
{
    // The request is the table's key and value joined, so a pan to the left sends
    // "pt/ptctrl.cgi?mv=L,5,5". The second function sends nothing and returns 0.
    int result = CamLensPTZ(
        cap, type, kMoves,
        [this](const CamLensMove& move) {
            return SendHttpGet(std::string(move.key) + move.value);
        },
        [] { return 0; }, CAM_LENS_STOP_NEVER);
    // Zoom has no command here.
    return result == RET_CAMAPI_NOT_SUPPORT ? RET_CAMAPI_NOT_POSSIBLE : result;
}
