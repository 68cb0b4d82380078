/*
 * Drives the camera through its web pages: settings are read from one page and posted to another,
 * while the stream and snapshot paths are fixed. Both stream setters go through UpdateVideo, which
 * checks the words, reads the current values and writes only if one differs; the base class setter
 * runs only after that succeeds. Recording and live therefore share one camera configuration, and
 * the later call decides it.
 */
#include "drivers/camapi-sparklan.h"

#include "driver/camlens.h"
#include "driver/campairs.h"
#include "driver/camsettings.h"
#include "driver/camwords.h"

namespace {

const CamWord kSizes[] = {{"160x120", "0"}, {"320x240", "1"}, {"640x480", "2"}};
const CamWord kQuality[] = {{"1", "0"}, {"2", "1"}, {"3", "2"}, {"4", "3"}, {"5", "4"}};

// All seven are read although UpdateVideo changes only the first three: the others go back in the
// post with the values the camera reported.
const char* const kVideoKeys[] = {"VideoResolution", "CompressionRate", "FrameRate",
                                  "BrightnessControl", "ContrastControl", "SaturationControl",
                                  "LightFrequency"};

const CamLensMove kMoves[] = {
    {PTZ_PAN_LEFT, "PanTiltSingleMove", "3"}, {PTZ_PAN_RIGHT, "PanTiltSingleMove", "5"},
    {PTZ_TILT_UP, "PanTiltSingleMove", "1"},  {PTZ_TILT_DOWN, "PanTiltSingleMove", "7"},
    {PTZ_HOME, "PanTiltSingleMove", "4"},
};

const CamStreamPair kMjpegHttp[] = {{VIDEO_TYPE_MJPEG, STREAMING_TYPE_HTTP}};

} // namespace

SparkLANAPI::SparkLANAPI(std::string host, int port, std::string user, std::string password,
                         std::string channel, CameraCap& record)
    : CameraAPI(host, port, user, password, channel)
{
    cap = record;
}

SparkLANAPI::~SparkLANAPI() {}

int SparkLANAPI::GetParams(std::string page, CamParamMap& values)
{
    return ReadParamsAs(CamReadStyle(), page, values);
}

int SparkLANAPI::SetParams(std::string page, CamParamMap values)
{
    CamWriteStyle form;
    form.method = CAM_METHOD_POST;
    return WriteParamsAs(form, "/" + page, values);
}

std::string SparkLANAPI::GetRealResoText(std::string resolution)
{
    return CamWordFind(kSizes, resolution);
}

std::string SparkLANAPI::GetRealQualText(std::string quality)
{
    return CamWordFind(kQuality, quality);
}

int SparkLANAPI::UpdateVideo(const std::string& resolution, const std::string& frameRate,
                             const std::string& quality)
{
    if (CamCheckRecorderWords({resolution, frameRate, quality}) != 0)
        return RET_CAMAPI_BAD_ARGUMENT;
    // An empty word means leave that setting alone, so only non-empty ones must be in the tables.
    // The check comes before the first request, so a bad word causes no traffic.
    if ((!resolution.empty() && !CamWordKnown(kSizes, resolution)) ||
        (!quality.empty() && !CamWordKnown(kQuality, quality)))
        return RET_CAMAPI_BAD_ARGUMENT;
    CamParamMap video;
    // operator[] creates the entry with an empty value; the map's keys name what GetParams is to
    // look for.
    for (const char* key : kVideoKeys)
        video[key];
    int result = GetParams("image.cgi", video);
    if (result != 0)
        return result;
    bool changed = false;
    // "640x480" becomes "2" here, and quality "5" becomes "4" below; the frame rate goes through
    // as given.
    if (!resolution.empty())
        changed |= CamTakeValue(video, "VideoResolution", GetRealResoText(resolution));
    if (!frameRate.empty())
        changed |= CamTakeValue(video, "FrameRate", frameRate);
    if (!quality.empty())
        changed |= CamTakeValue(video, "CompressionRate", GetRealQualText(quality));
    if (!changed)
        return RET_CAMAPI_SUCCESS;
    // Added after the comparison, since it belongs to the post and is not a setting read from the
    // camera.
    video["ConfigVideo"] = "Save";
    result = SetParams("VIDEO.HTM", video);
    if (result != 0)
        return result;
    CamSettle(3);
    return RET_CAMAPI_SUCCESS;
}

int SparkLANAPI::SetStream(std::string resolution, std::string frameRate, std::string quality)
{
    int result = UpdateVideo(resolution, frameRate, quality);
    return result != 0 ? result : CameraAPI::SetStream(resolution, frameRate, quality);
}

int SparkLANAPI::SetLiveStream(std::string resolution, std::string frameRate, std::string quality)
{
    int result = UpdateVideo(resolution, frameRate, quality);
    return result != 0 ? result : CameraAPI::SetLiveStream(resolution, frameRate, quality);
}

int SparkLANAPI::GetPathPort(std::string& path, int& port)
{
    if (CamCheckPair(kMjpegHttp, vdoType, stmType) != 0)
        return RET_CAMAPI_NOT_POSSIBLE;
    path = "/mjpeg.cgi";
    port = this->port;
    return RET_CAMAPI_SUCCESS;
}

int SparkLANAPI::GetLivePathPort(std::string& path, int& port)
{
    return GetPathPort(path, port);
}

int SparkLANAPI::GetShotPathPort(std::string& path, int& port, SHOT_METHOD& method)
{
    path = "/image.jpg";
    port = this->port;
    method = SHOT_METHOD_HTTP_GET;
    return RET_CAMAPI_SUCCESS;
}

int SparkLANAPI::LensPTZ(PTZ_TYPE type)
{
    // Each move in kMoves is one POST: PTZ_PAN_LEFT sends PanTiltSingleMove with the value 3.
    int result = CamLensPTZ(
        cap, type, kMoves,
        [this](const CamLensMove& move) {
            return SetParams("pantiltcontrol.cgi", {{move.key, move.value}});
        },
        [] { return 0; }, CAM_LENS_STOP_NEVER);
    // The camera has no zoom step.
    return result == RET_CAMAPI_NOT_SUPPORT ? RET_CAMAPI_BAD_ARGUMENT : result;
}
