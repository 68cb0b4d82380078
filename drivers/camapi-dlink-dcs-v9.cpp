/*
 * Changes a camera's video settings by reading its image page into a map, altering the entries
 * that differ and posting the full set to a form page. SetStream and SetLiveStream share
 * UpdateStream, which checks the words, reads, compares, posts and waits if something changed, and
 * then hands the settings to CameraAPI. Pan and tilt steps go out through the same SetParams,
 * which picks POST or GET by page name. The stream and still paths are fixed texts, served on the
 * port the object was made with.
 */
#include "drivers/camapi-dlink-dcs-v9.h"

#include "driver/camlens.h"
#include "driver/campairs.h"
#include "driver/camwords.h"

namespace {

const char kImagePage[] = "image.cgi";
const char kImageForm[] = "NULLCAM.HTM";
const char kPanTiltForm[] = "pantiltcontrol.cgi";
const char kStream[] = "/mjpeg.cgi";
const char kShot[] = "/image.jpg";

// The scale is reversed: the recorder's "1" is the camera's "4", and "5" is "0".
const CamWord kQuality[] = {{"1", "4"}, {"2", "3"}, {"3", "2"}, {"4", "1"}, {"5", "0"}};
const CamWord kResolution[] = {{"160x120", "0"}, {"320x240", "1"}, {"640x480", "2"}};

// All moves share one key and the value picks the direction, so a new move needs only a row here.
const CamLensMove kMoves[] = {
    {PTZ_PAN_LEFT, "PanTiltSingleMove", "3"}, {PTZ_PAN_RIGHT, "PanTiltSingleMove", "5"},
    {PTZ_TILT_UP, "PanTiltSingleMove", "1"},  {PTZ_TILT_DOWN, "PanTiltSingleMove", "7"},
    {PTZ_HOME, "PanTiltSingleMove", "4"},
};

const CamStreamPair kServed[] = {{VIDEO_TYPE_MJPEG, STREAMING_TYPE_HTTP}};

// The page as read; a write posts all of it back.
const char* const kImageKeys[] = {
    "VideoResolution", "CompressionRate", "FrameRate", "BrightnessControl",
    "ContrastControl", "SaturationControl", "LightFrequency",
};

CamWriteStyle FormStyle()
{
    CamWriteStyle style;
    style.method = CAM_METHOD_POST;
    return style;
}

const CamReadStyle kRead;
const CamWriteStyle kForm = FormStyle();
const CamWriteStyle kGet;

const int kSettleSeconds = 3;

// Sets the setting and its Sel key when the camera's value differs.
bool Change(CamParamMap& page, const std::string& key, const std::string& value)
{
    // A key absent from the map counts as empty here, because operator[] adds it.
    if (page[key] == value)
        return false;
    page[key] = value;
    // Both keys must carry the same value: VideoResolution set to "2" also gives
    // VideoResolutionSel "2".
    page[key + "Sel"] = value;
    return true;
}

} // namespace

DLinkDCSV9API::DLinkDCSV9API(std::string host, int port, std::string user, std::string password,
                             std::string channel, CameraCap& record)
    : CameraAPI(host, port, user, password, channel)
{
    cap = record;
}

DLinkDCSV9API::~DLinkDCSV9API() {}

int DLinkDCSV9API::GetParams(const std::string& page, CamParamMap& params)
{
    return ReadParamsAs(kRead, page, params);
}

int DLinkDCSV9API::SetParams(const std::string& page, const CamParamMap& params)
{
    // Any other page name, the image page included, is written with a GET.
    const bool form = page == kImageForm || page == kPanTiltForm;
    return WriteParamsAs(form ? kForm : kGet, "/" + page, params);
}

std::string DLinkDCSV9API::GetRealQualText(const std::string& quality)
{
    return CamWordFind(kQuality, quality);
}

std::string DLinkDCSV9API::GetRealResoText(const std::string& resolution)
{
    return CamWordFind(kResolution, resolution);
}

int DLinkDCSV9API::UpdateStream(bool live, const std::string& resolution,
                                const std::string& frameRate, const std::string& quality)
{
    // Words are checked before the first request, so a bad argument leaves the camera untouched.
    // An empty word means "leave this setting alone" and passes the table checks below.
    if (CamCheckRecorderWords({resolution, frameRate, quality}) != 0)
        return RET_CAMAPI_BAD_ARGUMENT;
    if ((!resolution.empty() && !CamWordKnown(kResolution, resolution)) ||
        (!quality.empty() && !CamWordKnown(kQuality, quality)))
        return RET_CAMAPI_BAD_ARGUMENT;

    // GetParams fills the keys already in the map, so each one is entered empty first.
    CamParamMap page;
    for (const char* key : kImageKeys)
        page[key];
    int result = GetParams(kImagePage, page);
    if (result != 0)
        return result;
    // The |= below runs Change for each given setting; a short-circuiting || would skip the later
    // ones once one had changed.
    bool changed = false;
    if (!resolution.empty())
        changed |= Change(page, "VideoResolution", GetRealResoText(resolution));
    if (!frameRate.empty())
        changed |= Change(page, "FrameRate", frameRate);
    if (!quality.empty())
        changed |= Change(page, "CompressionRate", GetRealQualText(quality));
    // If the camera already holds the values, both the post and the wait are skipped.
    if (changed) {
        page["ConfigVideo"] = "Save";
        result = SetParams(kImageForm, page);
        if (result != 0)
            return result;
        CamSettle(kSettleSeconds);
    }
    // Reached only after the read, and any post, succeeded, so CameraAPI is not given settings the
    // camera refused.
    return live ? CameraAPI::SetLiveStream(resolution, frameRate, quality)
                : CameraAPI::SetStream(resolution, frameRate, quality);
}

int DLinkDCSV9API::SetStream(std::string resolution, std::string frameRate, std::string quality)
{
    return UpdateStream(false, resolution, frameRate, quality);
}

int DLinkDCSV9API::SetLiveStream(std::string resolution, std::string frameRate,
                                 std::string quality)
{
    return UpdateStream(true, resolution, frameRate, quality);
}

int DLinkDCSV9API::GetPathPort(std::string& path, int& port)
{
    // For a pair not served, path and port keep the caller's values.
    int result = CamCheckPair(kServed, vdoType, stmType);
    if (result != 0)
        return result;
    path = kStream;
    port = this->port;
    return 0;
}

int DLinkDCSV9API::GetLivePathPort(std::string& path, int& port)
{
    return GetPathPort(path, port);
}

int DLinkDCSV9API::GetShotPathPort(std::string& path, int& port, SHOT_METHOD& method)
{
    path = kShot;
    port = this->port;
    method = SHOT_METHOD_HTTP_GET;
    return 0;
}

int DLinkDCSV9API::LensPTZ(PTZ_TYPE type)
{
    // A step is one posted pair, such as PanTiltSingleMove=3 for pan left. The second callback
    // sends nothing and goes with CAM_LENS_STOP_NEVER.
    int result = CamLensPTZ(
        cap, type, kMoves,
        [this](const CamLensMove& move) { return SetParams(kPanTiltForm, {{move.key, move.value}}); },
        [] { return 0; }, CAM_LENS_STOP_NEVER);
    // A move the camera has no step for (zoom) is a bad argument here.
    return result == RET_CAMAPI_NOT_SUPPORT ? RET_CAMAPI_BAD_ARGUMENT : result;
}
