/*
 * Talks to the camera through its "/form/" pages, with a get page and a set page for each of
 * stream, audio and motion. The setters for these read the current state first, write only when
 * something has to change, and then settle. Both stream setters call the base class setter only
 * after the camera's form has been dealt with. The detection values are read from and written to
 * window 1 alone, though ChkMotionWin looks beyond it.
 */
#include "drivers/camapi-ycam.h"

#include "driver/camapiutils.h"
#include "driver/campairs.h"
#include "driver/camsettings.h"
#include "driver/camwords.h"

#include <algorithm>

namespace {

const CamWord kSizes[] = {{"160x120", "QQSIZE"}, {"320x240", "QSIZE"}, {"640x480", "FSIZE"}};
const CamWord kJpgQuality[] = {{"1", "20"}, {"2", "30"}, {"3", "50"}, {"4", "70"}, {"5", "90"}};
const CamWord kMp4Quality[] = {
    {"1", "128"}, {"2", "256"}, {"3", "512"}, {"4", "768"}, {"5", "1024"}};

const char* const kStreamKeys[] = {"AUDIOENABLE", "AUTHENABLE", "BITRATE", "ENABLE",
                                   "FRAMERATE",   "MJPEGQA",    "SIZE",    "SNAPQA"};
const char* const kWindowKeys[] = {"BOTTOM", "ENABLE", "LEFT", "RIGHT",
                                   "SENSITIVITY", "THRESHOLD", "TOP", "WINDOW"};

const CamStreamPair kMjpegHttp[] = {{VIDEO_TYPE_MJPEG, STREAMING_TYPE_HTTP}};
const CamStreamPair kMpeg4Rtsp[] = {{VIDEO_TYPE_MPEG4, STREAMING_TYPE_RTSP}};

// A value comes only from the line whose whole name is the key: "ENABLE" is
// not answered by "AUDIOENABLE".
CamReadStyle FormRead()
{
    CamReadStyle style;
    style.reply.form = CAM_REPLY_PAIRS;
    return style;
}

// N is taken from the array itself. Each name gets an empty value, which marks it as one to be
// read.
template <size_t N>
CamParamMap KeySet(const char* const (&keys)[N])
{
    CamParamMap set;
    for (const char* key : keys)
        set[key];
    return set;
}

} // namespace

YCAMAPI::YCAMAPI(std::string host, int port, std::string user, std::string password,
                 std::string channel, CameraCap& record)
    : CameraAPI(host, port, user, password, channel)
{
    cap = record;
}

YCAMAPI::~YCAMAPI() {}

int YCAMAPI::GetParam(std::string form, std::string key, std::string& value)
{
    CamParamMap one = {{key, value}};
    int result = GetParams(form, one);
    // Copied out only on success, so a failed read leaves the caller's value as it was.
    if (result == 0)
        value = one[key];
    return result;
}

int YCAMAPI::GetParams(std::string form, CamParamMap& values)
{
    return ReadParamsAs(FormRead(), "/form/" + form, values);
}

int YCAMAPI::SetParam(std::string form, std::string key, std::string value)
{
    std::string path = "/form/" + form + "?";
    // The path is put together by plain joining, so all three parts must pass their checks before
    // it is sent.
    if (!CamKeyIsSafe(key) || !CamWordIsSafe(value) || !CamWordIsSafe(form))
        return RET_CAMAPI_BAD_ARGUMENT;
    path += key + "=" + value;
    if (!CamRequestFits(CAM_METHOD_GET, path))
        return RET_CAMAPI_BAD_ARGUMENT;
    return SendHttpGet(path);
}

int YCAMAPI::SetParams(std::string form, CamParamMap& values)
{
    return WriteParamsAs(CamWriteStyle(), "/form/" + form, values);
}

std::string YCAMAPI::GetRealResoText(std::string word)
{
    return CamWordFind(kSizes, word);
}

std::string YCAMAPI::GetRealJpgQualText(std::string word)
{
    return CamWordFind(kJpgQuality, word);
}

std::string YCAMAPI::GetRealMp4QualText(std::string word)
{
    return CamWordFind(kMp4Quality, word);
}

int YCAMAPI::UpdateStream(int type, const std::string& resolution, const std::string& frameRate,
                          const std::string& quality)
{
    if (CamCheckRecorderWords({resolution, frameRate, quality}) != 0)
        return RET_CAMAPI_BAD_ARGUMENT;
    // One table is enough for the quality check: kJpgQuality and kMp4Quality hold the same words,
    // 1 to 5. A word added to one must be added to the other.
    if ((!resolution.empty() && !CamWordKnown(kSizes, resolution)) ||
        (!quality.empty() && !CamWordKnown(kJpgQuality, quality)))
        return RET_CAMAPI_BAD_ARGUMENT;
    const std::string number = std::to_string(type);
    CamParamMap set = KeySet(kStreamKeys);
    int result = GetParams("getStream?TYPE=" + number, set);
    if (result != 0)
        return result;
    // The stream and its audio are switched on whatever the arguments, so a call with three empty
    // words can still lead to a write.
    bool changed = CamTakeValue(set, "ENABLE", "1");
    changed |= CamTakeValue(set, "AUDIOENABLE", "1");
    if (!resolution.empty())
        changed |= CamTakeValue(set, "SIZE", GetRealResoText(resolution));
    if (!frameRate.empty())
        changed |= CamTakeValue(set, "FRAMERATE", frameRate);
    if (!quality.empty()) {
        // Both values are set without regard to the video type: "3" gives MJPEGQA 50 and BITRATE
        // 512.
        changed |= CamTakeValue(set, "MJPEGQA", GetRealJpgQualText(quality));
        changed |= CamTakeValue(set, "BITRATE", GetRealMp4QualText(quality));
    }
    if (!changed)
        return RET_CAMAPI_SUCCESS;
    // Entries not touched above, such as AUTHENABLE and SNAPQA, go back with the values just read.
    result = SetParams("setStream?TYPE=" + number, set);
    if (result != 0)
        return result;
    CamSettle(5);
    return RET_CAMAPI_SUCCESS;
}

int YCAMAPI::SetStream(std::string resolution, std::string frameRate, std::string quality)
{
    int result = UpdateStream(1, resolution, frameRate, quality);
    return result != 0 ? result : CameraAPI::SetStream(resolution, frameRate, quality);
}

int YCAMAPI::SetLiveStream(std::string resolution, std::string frameRate, std::string quality)
{
    int result = UpdateStream(2, resolution, frameRate, quality);
    return result != 0 ? result : CameraAPI::SetLiveStream(resolution, frameRate, quality);
}

int YCAMAPI::SetAudio(AUDIO_TYPE)
{
    unsigned int formats = 0;
    cap.GetAudio(formats);
    // A camera whose record lists no audio format counts as done, without a request.
    if (formats == 0)
        return RET_CAMAPI_SUCCESS;
    CamParamMap set = {{"BITRATE", ""}, {"ENABLE", ""}};
    int result = GetParams("getAudio", set);
    // Audio that is already on is left alone, including its bit rate; result is 0 in that case.
    if (result != 0 || set["ENABLE"] == "1")
        return result;
    set["ENABLE"] = "1";
    set["BITRATE"] = "24";
    result = SetParams("setAudio", set);
    if (result == 0)
        CamSettle(5);
    return result;
}

int YCAMAPI::StreamPath(const char* mjpeg, const char* mpeg4, std::string& path, int& port)
{
    if (CamCheckPair(kMjpegHttp, vdoType, stmType) == 0) {
        path = mjpeg;
        port = this->port;
        return RET_CAMAPI_SUCCESS;
    }
    if (CamCheckPair(kMpeg4Rtsp, vdoType, stmType) == 0) {
        path = mpeg4;
        // RTSP uses its standard port, not the HTTP port the driver was made with.
        port = 554;
        return RET_CAMAPI_SUCCESS;
    }
    return RET_CAMAPI_NOT_POSSIBLE;
}

int YCAMAPI::GetPathPort(std::string& path, int& port)
{
    return StreamPath("/stream.jpg", "/live_mpeg4.sdp", path, port);
}

int YCAMAPI::GetLivePathPort(std::string& path, int& port)
{
    // The live paths are chosen by the same vdoType and stmType as the recording paths.
    return StreamPath("/stream1.jpg", "/live_mpeg4_1.sdp", path, port);
}

int YCAMAPI::GetShotPathPort(std::string& path, int& port, SHOT_METHOD& method)
{
    path = "/snapshot.jpg";
    port = this->port;
    method = SHOT_METHOD_HTTP_GET;
    return RET_CAMAPI_SUCCESS;
}

int YCAMAPI::ChkMotionWin(bool& on)
{
    return CamAnyWindowOn(
        1, 4,
        [this](int window, std::string& enabled) {
            return GetParam("getMotion?WINDOW=" + std::to_string(window), "ENABLE", enabled);
        },
        on);
}

int YCAMAPI::SetMotion()
{
    // A window that could not be read is not overwritten.
    bool on = false;
    int result = ChkMotionWin(on);
    if (result != 0 || on)
        return result;
    // Window 1 spans 0 to 639 by 0 to 479, the whole of a 640x480 picture. It is written only when
    // the check above found no window on, so an existing setup stays.
    CamParamMap window = {{"BOTTOM", "479"},      {"ENABLE", "1"},     {"LEFT", "0"},
                          {"RIGHT", "639"},       {"SENSITIVITY", "70"}, {"THRESHOLD", "50"},
                          {"TOP", "0"},           {"WINDOW", "1"}};
    result = SetParams("setMotion", window);
    if (result == 0)
        CamSettle(5);
    return result;
}

int YCAMAPI::ReadWindow(CamParamMap& window)
{
    // Starts from a fresh key set, so nothing the caller left in the map survives. The bounds and
    // WINDOW are read too, because SetMDParam writes the whole map back.
    window = KeySet(kWindowKeys);
    return GetParams("getMotion?WINDOW=1", window);
}

int YCAMAPI::GetMDParam(int& sensitivity, int& threshold, int& percentage, int& objectSize)
{
    CamParamMap window;
    int result = ReadWindow(window);
    if (result != 0)
        return result;
    // Caps what the camera reports: 150 is returned as 100.
    sensitivity = std::min(CamDecimal(window["SENSITIVITY"]), 100);
    threshold = std::min(CamDecimal(window["THRESHOLD"]), 100);
    // kWindowKeys has no entry for these two, so -1 stands for no value.
    percentage = -1;
    objectSize = -1;
    return RET_CAMAPI_SUCCESS;
}

int YCAMAPI::SetMDParam(int sensitivity, int threshold, int, int)
{
    CamParamMap window;
    int result = ReadWindow(window);
    if (result != 0)
        return result;
    bool changed = false;
    // A negative argument leaves the setting as it is. Sensitivity is raised to at least 10, so 4
    // is written as "10"; threshold is passed on unchanged.
    if (sensitivity >= 0)
        changed |= CamTakeValue(window, "SENSITIVITY", std::to_string(std::max(sensitivity, 10)));
    if (threshold >= 0)
        changed |= CamTakeValue(window, "THRESHOLD", std::to_string(threshold));
    if (!changed)
        return RET_CAMAPI_SUCCESS;
    result = SetParams("setMotion", window);
    if (result == 0)
        CamSettle(5);
    return result;
}
