/*
 * Reads and writes camera settings as named keys at one parameter path, and builds the MJPEG,
 * detection and snapshot paths. Both stream setters go through UpdateStream, which updates frame
 * size and quality on the camera and calls the base class only once that has worked. The frame
 * rate is no camera setting here: StreamPath appends it to the path from fps or liveFps. The
 * motion methods read the camera before they write, so a failed read ends the call with nothing
 * changed.
 */
#include "drivers/camapi-jvc.h"

#include "driver/campairs.h"
#include "driver/camwords.h"

#include <algorithm>
#include <cctype>

namespace {

const char kParam[] = "/api/param";
const char kVideo[] = "/api/video?encode=jpeg&boundary=on";
const char kDetVideo[] = "/api/video?encode=jpeg&boundary=on&framerate=5";
const char kShot[] = "/api/video?encode=jpeg";

const char kFrameSize[] = "encode(1).framesize";
const char kQuality[] = "encode(1).quality";
const char kDetStatus[] = "camera.detection.status";
const char kDetArea[] = "camera.detection.area";
const char kDetLevel[] = "camera.detection.level";

// Data rates per recorder quality. Quality "3" becomes "40k" at frame size "vga" and "13k" at any
// other size.
const CamWord kQualityVga[] = {
    {"1", "15k"}, {"2", "25k"}, {"3", "40k"}, {"4", "60k"}, {"5", "80k"},
};
const CamWord kQualityOther[] = {
    {"1", "5k"}, {"2", "8k"}, {"3", "13k"}, {"4", "20k"}, {"5", "27k"},
};

const CamStreamPair kServed[] = {{VIDEO_TYPE_MJPEG, STREAMING_TYPE_HTTP}};

CamReadStyle ReadStyle()
{
    CamReadStyle style;
    style.reply.form = CAM_REPLY_LINES_CUT;   // a value runs up to its first "&"
    style.namesKeys = true;
    return style;
}

const CamReadStyle kRead = ReadStyle();
const CamWriteStyle kWrite;

const int kSettleSeconds = 2;

} // namespace

JVCAPI::JVCAPI(std::string host, int port, std::string user, std::string password,
               std::string channel, CameraCap& record)
    : CameraAPI(host, port, user, password, channel)
{
    cap = record;
}

JVCAPI::~JVCAPI() {}

int JVCAPI::GetParams(CamParamMap& params)
{
    return ReadParamsAs(kRead, kParam, params);
}

int JVCAPI::SetParams(const CamParamMap& params)
{
    return WriteParamsAs(kWrite, kParam, params);
}

int JVCAPI::GetParam(const std::string& key, std::string& value)
{
    // The single read goes through GetParams, so it uses the same path and the same reply style as
    // a read of many keys.
    return CamReadOne([this](CamParamMap& params) { return GetParams(params); }, key, value);
}

int JVCAPI::SetParam(const std::string& key, const std::string& value)
{
    return SetParams({{key, value}});
}

std::string JVCAPI::GetRealQualText(const std::string& quality, const std::string& resolution)
{
    // The comparison is exact, so the caller has to pass the size in lower case; UpdateStream does
    // that first.
    if (resolution == "vga")
        return CamWordFind(kQualityVga, quality);
    return CamWordFind(kQualityOther, quality);
}

std::string JVCAPI::StringToLower(const std::string& text)
{
    std::string lower = text;
    // The unsigned char parameter matters: std::tolower is undefined for a negative value, which a
    // plain char above 127 can be.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

int JVCAPI::ChkMotionWin(bool& on)
{
    std::string status;
    // A status the camera does not list is off; a read it did not answer
    // leaves the state unknown.
    int result = GetParam(kDetStatus, status);
    if (result == RET_CAMAPI_KEY_MISSING)
        status.clear();
    else if (result != 0)
        return result;
    // Only the exact word "on" counts. The caller's flag stays untouched when the read fails.
    on = status == "on";
    return RET_CAMAPI_SUCCESS;
}

int JVCAPI::UpdateStream(bool live, const std::string& resolution, const std::string& frameRate,
                         const std::string& quality)
{
    if (CamCheckRecorderWords({resolution, frameRate, quality}) != 0)
        return RET_CAMAPI_BAD_ARGUMENT;
    // The column follows the frame size as written, so "VGA" takes the VGA rates.
    const std::string frameSize = StringToLower(resolution);
    const std::string compression = GetRealQualText(quality, frameSize);
    // An empty quality means "leave it alone", so only a given quality without a table word is
    // refused, before anything is sent.
    if (!quality.empty() && compression.empty())
        return RET_CAMAPI_BAD_ARGUMENT;

    // Holds just what the caller asked to change. The frame rate is missing on purpose, as it
    // travels in the stream path.
    CamParamMap wanted;
    if (!resolution.empty())
        wanted[kFrameSize] = frameSize;
    if (!quality.empty())
        wanted[kQuality] = compression;
    int result = CamUpdateParams(
        [this](CamParamMap& params) {
            // Indexing the map creates the two keys, which tells GetParams what to read.
            params[kFrameSize];
            params[kQuality];
            return GetParams(params);
        },
        [this](CamParamMap& params) { return SetParams(params); }, wanted, kSettleSeconds);
    if (result != 0)
        return result;
    // The base class receives the resolution as the caller spelled it, not the lowered form sent
    // to the camera.
    return live ? CameraAPI::SetLiveStream(resolution, frameRate, quality)
                : CameraAPI::SetStream(resolution, frameRate, quality);
}

int JVCAPI::SetStream(std::string resolution, std::string frameRate, std::string quality)
{
    return UpdateStream(false, resolution, frameRate, quality);
}

int JVCAPI::SetLiveStream(std::string resolution, std::string frameRate, std::string quality)
{
    return UpdateStream(true, resolution, frameRate, quality);
}

int JVCAPI::StreamPath(const std::string& frameRate, std::string& path, int& port)
{
    // On a mismatch the result is passed on and path and port keep their old values.
    int result = CamCheckPair(kServed, vdoType, stmType);
    if (result != 0)
        return result;
    path = kVideo;
    // kVideo already has a query, so the rate joins with "&": a rate of "10" gives a path ending
    // in "&boundary=on&framerate=10".
    if (!frameRate.empty())
        path += "&framerate=" + frameRate;
    port = this->port;
    return 0;
}

int JVCAPI::GetPathPort(std::string& path, int& port)
{
    return StreamPath(fps, path, port);
}

int JVCAPI::GetLivePathPort(std::string& path, int& port)
{
    return StreamPath(liveFps, path, port);
}

int JVCAPI::GetDetPathPort(std::string& path, int& port)
{
    // Detection has a fixed rate of 5, whatever the stream settings are, and does not check the
    // stream type.
    path = kDetVideo;
    port = this->port;
    return 0;
}

int JVCAPI::GetShotPathPort(std::string& path, int& port, SHOT_METHOD& method)
{
    path = kShot;
    port = this->port;
    method = SHOT_METHOD_HTTP_GET;
    return 0;
}

int JVCAPI::SetMotion()
{
    // An area that could not be read is not overwritten.
    bool on = false;
    int result = ChkMotionWin(on);
    if (result != 0 || on)
        return result;
    // Reached only when detection is off, so an area already in use on the camera is kept. Area
    // and status go out in one write.
    result = SetParams({{kDetArea, "FFFFFFFFFFFFFFFFFFFF"}, {kDetStatus, "on"}});
    if (result != 0)
        return result;
    CamSettle(kSettleSeconds);
    return 0;
}

int JVCAPI::SetMDParam(int sensitivity, int, int, int)
{
    std::string level;
    // The level is read before the sign is checked, so a camera that does not answer is reported
    // even when a negative sensitivity asks for no change.
    int result = GetParam(kDetLevel, level);
    if (result != 0)
        return result;
    if (sensitivity < 0)
        return 0;
    // A sensitivity of 130 is sent as "100". The comparison is between texts, and an equal level
    // saves both the write and the pause.
    const std::string wanted = std::to_string(std::min(sensitivity, 100));
    if (wanted == level)
        return 0;
    result = SetParam(kDetLevel, wanted);
    if (result == 0)
        CamSettle(kSettleSeconds);
    return result;
}

int JVCAPI::LensPTZ(PTZ_TYPE) { return RET_CAMAPI_NOT_SUPPORT; }

int JVCAPI::GetMDParam(int& sensitivity, int& threshold, int& percentage, int& objectSize)
{
    std::string level;
    int result = GetParam(kDetLevel, level);
    if (result != 0)
        return result;
    // Capped so that a larger camera value stays on the recorder's scale. The -1 below marks
    // measures this driver does not read.
    sensitivity = std::min(CamDecimal(level), 100);
    threshold = -1;
    percentage = -1;
    objectSize = -1;
    return 0;
}
