/*
 * Controls the camera through numbered object ids and serves MJPEG over HTTP or H.264 over RTSP.
 * The constructor picks a picture size from the capabilities, and SetVdoStmType and SetMotion
 * later write that size to the camera. UpdateStream handles quality and the H.264 rate, while the
 * MJPEG rate and resolution travel in the path that StreamPath builds. Most changes follow one
 * course: read the ids, alter those that differ, write the batch, then call CameraAPI where it has
 * to know. Reads are logged by LoggedRead, and several callers add a line of their own.
 */
#include "drivers/camapi-iqeye-v2.h"

#include "driver/camsettings.h"
#include "driver/camwords.h"
#include "drivers/iqeyeprotocol.h"
#include "foundation/ekdiag.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <list>

namespace {

const char kStream[] = "/now.jpg?snap=spush";
const char kH264[] = "/now.mp4";
const char kShot[] = "/now.jpg";

const char kJpegQuality[] = "1.2.7";
const char kH264Quality[] = "1.17.2.2";
const char kH264Rate[] = "1.17.2.4";
const char kH264Mode[] = "1.17.2.7";
const char kDetection[] = "1.3.19";
const char kSensitivity[] = "1.11.1.8.1";
const char kObjectSize[] = "1.11.1.9.1";
const char kRtspPort[] = "1.17.3.1";

// Unlike the IQeye JPEG quality, which comes from a shared function, these numbers are kept here;
// "3" is sent as "3000".
const CamWord kH264QualityTable[] = {
    {"1", "1000"}, {"2", "2000"}, {"3", "3000"}, {"4", "4000"}, {"5", "6000"},
};

// The factors of the model's first four MJPEG resolutions; later ones are
// shown whole.
const char* const kFactors[] = {"8", "4", "2", "1"};
// Used from the fifth listed resolution on, where kFactors has no entry.
const char kLaterFactor[] = "1";

std::string Window(int n)
{
    // The window number is the last part of the id: window 3 is "1.11.1.7.3".
    return "1.11.1.7." + std::to_string(n);
}

// A macro, so that the file and line logged are those of the caller. The operation name is passed
// in because shared helpers log on behalf of several public methods.
#define IQEYE2_LOG(operation, ...) EKDiagLine(LOG_ERR, __FILE__, __LINE__, (operation), __VA_ARGS__)

} // namespace

IQEYEAPI_V2::IQEYEAPI_V2(std::string host, int port, std::string user, std::string password,
                         std::string channel, CameraCap& record)
    : CameraAPI(host, port, user, password, channel)
{
    // Must be assigned before the list is requested, since GetResoList is called on cap.
    cap = record;
    // The largest picture, which the models list last; without an MJPEG
    // list the camera's VGA default.
    std::list<std::string> resolutions;
    if (cap.GetResoList(resolutions, VIDEO_TYPE_MJPEG) == 0 && !resolutions.empty()) {
        IqeyeSplitSize(resolutions.back(), width, height);
    } else {
        width = "640";
        height = "480";
    }
}

IQEYEAPI_V2::~IQEYEAPI_V2() {}

namespace {

// A read's failure, logged under the reading operation's name.
int LoggedRead(const char* operation, int result)
{
    // A missing key gets its own message, as the request itself did not fail in that case.
    if (result == RET_CAMAPI_KEY_MISSING)
        IQEYE2_LOG(operation, "Find key faild");
    else if (result != 0)
        IQEYE2_LOG(operation, "Send HTTP request faild %d", result);
    // The result is passed through unchanged, so a read can be wrapped in a return statement.
    return result;
}

} // namespace

int IQEYEAPI_V2::GetParams(CamParamMap& ids)
{
    return LoggedRead("GetParams", IqeyeRead(HttpGetFn(), ids));
}

int IQEYEAPI_V2::GetParam(const std::string& id, std::string& value)
{
    // Calls IqeyeRead directly rather than GetParams, so a failure is logged once, under the name
    // GetParam.
    return LoggedRead("GetParam", CamReadOne(
                                      [this](CamParamMap& ids) { return IqeyeRead(HttpGetFn(), ids); },
                                      id, value));
}

int IQEYEAPI_V2::SetParams(const CamParamMap& ids)
{
    return IqeyeWrite(HttpSendFn(), ids);
}

int IQEYEAPI_V2::SetParam(const std::string& id, const std::string& value)
{
    return SetParams({{id, value}});
}

std::string IQEYEAPI_V2::GetRealJPEGFPSText(const std::string& frameRate)
{
    return IqeyeFrameInterval(frameRate);
}

std::string IQEYEAPI_V2::GetRealJPEGQualText(const std::string& quality)
{
    return IqeyeJpegQuality(quality);
}

std::string IQEYEAPI_V2::GetRealH264QualText(const std::string& quality)
{
    return CamWordFind(kH264QualityTable, quality);
}

std::string IQEYEAPI_V2::GetRealJPEGResoText(const std::string& resolution)
{
    // The factor depends on the position in the model's MJPEG list, not on the size itself: the
    // third entry gives "2", and the fifth gives "1". A resolution that is not listed gives an
    // empty text, as does a failed list request.
    std::list<std::string> resolutions;
    if (cap.GetResoList(resolutions, VIDEO_TYPE_MJPEG) != 0)
        return std::string();
    size_t at = 0;
    for (const std::string& listed : resolutions) {
        if (listed == resolution)
            return at < 4 ? kFactors[at] : kLaterFactor;
        ++at;
    }
    return std::string();
}

std::string IQEYEAPI_V2::SensitivityToCamera(int sensitivity)
{
    // Beyond 100 the result is 1 anyway; the bound keeps the product in range.
    const int bounded = sensitivity > 100 ? 100 : sensitivity;
    // The scale is turned round and stretched to 255: for 50 the product 127.5 is cut to 127,
    // giving "128", and 0 gives "255". The result is kept at 1 or more. SetMDParam filters out
    // negative values before calling this.
    int value = 255 - static_cast<int>(bounded * 2.55);
    return std::to_string(value < 1 ? 1 : value);
}

int IQEYEAPI_V2::SensitivityFromCamera(const std::string& value)
{
    // The inverse of SensitivityToCamera: "128" divided by 2.55 is cut to 50, giving 50 again. The
    // lower bound of 1 means that a sensitivity written as 0 ("255") reads back as 1.
    int sensitivity = 100 - static_cast<int>(CamDecimal(value) / 2.55);
    return sensitivity < 1 ? 1 : sensitivity;
}

std::string IQEYEAPI_V2::ObjectSizeToCamera(int objectSize)
{
    const float fraction = objectSize >= 100 ? 0.01f : objectSize / 100.0f;
    char text[32];
    // %g drops trailing zeros and rounds to six digits, so 25 is sent as "0.25" and 30 as "0.3".
    std::snprintf(text, sizeof text, "%g", static_cast<double>(fraction));
    return text;
}

int IQEYEAPI_V2::ObjectSizeFromCamera(const std::string& value)
{
    // A text with no leading number counts as 0, since strtod then returns 0.
    const float percent = static_cast<float>(std::strtod(value.c_str(), nullptr)) * 100.0f;
    // A fraction beyond any int (or not finite) counts as above 100.
    if (!std::isfinite(percent) || percent >= 101.0f)
        return 1;
    // Converting a float outside the range of int is undefined in C++, so both ends are dealt with
    // before the cast.
    if (percent <= static_cast<float>(INT_MIN))
        return INT_MIN;
    return static_cast<int>(percent);
}

int IQEYEAPI_V2::SetVdoStmType(VIDEO_TYPE video, STREAMING_TYPE streaming)
{
    // Other video types are refused before any request; the streaming type is not looked at here
    // and goes on to CameraAPI.
    if (video != VIDEO_TYPE_MJPEG && video != VIDEO_TYPE_H264)
        return RET_CAMAPI_NOT_POSSIBLE;
    CamParamMap ids;
    if (video == VIDEO_TYPE_H264) {
        ids = {{"1.17.7", ""}, {"1.17.2.1", ""}, {"1.17.1.1", ""}};
        int result = GetParams(ids);
        if (result != 0) {
            EKLOGERR("Get parameter faild %d", result);
            return result;
        }
        // If any of the three is off, all are switched on together with the bit rate mode and one
        // more id. If all are on, those two extra ids are left out of the write.
        if (ids["1.17.7"] != "Enabled" || ids["1.17.2.1"] != "Enabled" ||
            ids["1.17.1.1"] != "Enabled") {
            ids["1.17.7"] = "Enabled";
            ids["1.17.2.1"] = "Enabled";
            ids["1.17.1.1"] = "Enabled";
            ids[kH264Mode] = "VBR";
            ids["1.17.1.2"] = "16";
        }
    }
    // Written on every call without a comparison, for MJPEG as well as H.264, so this method
    // always sends a write once it gets this far.
    ids["7.6"] = "basic";
    ids["1.2.6.1"] = "0";
    ids["1.2.6.4"] = "0";
    // The size chosen by the constructor, not the resolution given to SetStream.
    ids["1.2.6.2"] = width;
    ids["1.2.6.3"] = height;
    ids["1.2.10"] = "xlow";
    int result = IqeyeWriteCountsSix(SetParams(ids));
    if (result != 0) {
        EKLOGERR("Set parameter faild %d", result);
        return result;
    }
    // CameraAPI takes the new type only after the camera accepted the write.
    return CameraAPI::SetVdoStmType(video, streaming);
}

int IQEYEAPI_V2::UpdateStream(const char* operation, bool live, const std::string& resolution,
                              const std::string& frameRate, const std::string& quality)
{
    if (CamCheckRecorderWords({resolution, frameRate, quality}) != 0)
        return RET_CAMAPI_BAD_ARGUMENT;
    // Starts at 0, so H.264 counts as absent unless GetVideo sets its bit, which is 4.
    unsigned int video = 0;
    cap.GetVideo(video);
    const bool h264 = (video & 4) != 0;
    const std::string jpegQuality = GetRealJPEGQualText(quality);
    const std::string h264Quality = GetRealH264QualText(quality);
    // On an H.264 model the quality must be known to both tables, because both codecs' settings
    // are updated below whichever one is streaming.
    if (!quality.empty() && (jpegQuality.empty() || (h264 && h264Quality.empty())))
        return RET_CAMAPI_BAD_ARGUMENT;

    CamParamMap ids = {{kJpegQuality, ""}};
    if (h264) {
        // Naming an id with operator[] adds it empty, which puts it in the batch to be read.
        // Models without H.264 are not asked for these ids.
        ids[kH264Quality];
        ids[kH264Rate];
        ids[kH264Mode];
    }
    int result = GetParams(ids);
    if (result != 0) {
        IQEYE2_LOG(operation, "Get parameter faild %d", result);
        return result;
    }
    // These travel with any write but do not cause one.
    ids["1.2.8.13"] = "ON";
    // Added after the read, so these values are not replaced by the camera's answers.
    ids["1.2.2"] = "1";
    bool changed = false;
    if (h264) {
        // The rate is written only for H.264; for MJPEG it goes into the stream path instead.
        if (!frameRate.empty() && ids[kH264Rate] != frameRate) {
            ids[kH264Rate] = frameRate;
            changed = true;
        }
        if (!quality.empty() && ids[kH264Quality] != h264Quality) {
            ids[kH264Quality] = h264Quality;
            changed = true;
        }
        // Checked even when no setting was given, so a call with three empty words can still cause
        // a write.
        if (ids[kH264Mode] != "VBR") {
            ids[kH264Mode] = "VBR";
            changed = true;
        }
    }
    if (!quality.empty() && ids[kJpegQuality] != jpegQuality) {
        ids[kJpegQuality] = jpegQuality;
        changed = true;
    }
    // The whole map is sent, unchanged ids included, once one value differs.
    if (changed) {
        result = IqeyeWriteCountsSix(SetParams(ids));
        if (result != 0) {
            IQEYE2_LOG(operation, "Set parameter faild %d", result);
            return result;
        }
    }
    // The resolution was not written above; it is handed on here, and StreamPath later uses the
    // kept one for MJPEG.
    return live ? CameraAPI::SetLiveStream(resolution, frameRate, quality)
                : CameraAPI::SetStream(resolution, frameRate, quality);
}

int IQEYEAPI_V2::SetStream(std::string resolution, std::string frameRate, std::string quality)
{
    return UpdateStream("SetStream", false, resolution, frameRate, quality);
}

int IQEYEAPI_V2::SetLiveStream(std::string resolution, std::string frameRate, std::string quality)
{
    return UpdateStream("SetLiveStream", true, resolution, frameRate, quality);
}

bool IQEYEAPI_V2::ChkMotionWin()
{
    CamParamMap ids = {{kDetection, ""}};
    // Detection and all eight windows are fetched in one batch, so the loop below needs no further
    // requests.
    for (int n = 1; n <= 8; ++n)
        ids[Window(n)];
    // A failed read also answers false. SetMotion then makes a read of its own and reports the
    // failure from there.
    if (GetParams(ids) != 0 || ids[kDetection] != "ENABLED")
        return false;
    for (int n = 1; n <= 8; ++n) {
        if (ids[Window(n)] == "ENABLED")
            return true;
    }
    return false;
}

int IQEYEAPI_V2::SetMotion()
{
    if (ChkMotionWin())
        return 0;
    // Reached when detection is off, when no window is on, or when the check could not be read.
    CamParamMap ids = {{kDetection, ""}, {"1.11.1.1.1", ""}, {"1.11.1.2.1", ""},
                       {"1.11.1.3.1", ""}, {"1.11.1.4.1", ""}, {Window(1), ""}};
    int result = GetParams(ids);
    if (result != 0) {
        EKLOGERR("Get parameter faild %d", result);
        return result;
    }
    // Detection already on: the camera's own windows stay as they are.
    if (ids[kDetection] == "ENABLED")
        return 0;
    ids[kDetection] = "ENABLED";
    ids["1.11.1.1.1"] = "0";
    ids["1.11.1.2.1"] = "0";
    // Window 1 gets 0, 0 and the constructor's width and height. These values, the window's state
    // and the detection switch go out in a single write.
    ids["1.11.1.3.1"] = width;
    ids["1.11.1.4.1"] = height;
    ids[Window(1)] = "ENABLED";
    result = IqeyeWriteCountsSix(SetParams(ids));
    if (result != 0) {
        EKLOGERR("Set parameter faild %d", result);
        return result;
    }
    return 0;
}

int IQEYEAPI_V2::SetMDParam(int sensitivity, int, int, int objectSize)
{
    CamParamMap ids = {{kSensitivity, ""}, {kObjectSize, ""}};
    int result = GetParams(ids);
    if (result != 0)
        return result;
    // Only values of 0 or more are entered, so a negative argument leaves that setting as the
    // camera has it.
    CamParamMap wanted;
    if (sensitivity >= 0)
        wanted[kSensitivity] = SensitivityToCamera(sensitivity);
    if (objectSize >= 0)
        wanted[kObjectSize] = ObjectSizeToCamera(objectSize);
    // Nothing is sent when the merge finds the camera's values already as wanted.
    if (!CamParamsMerge(ids, wanted))
        return 0;
    result = IqeyeWriteCountsSix(SetParams(ids));
    if (result != 0) {
        EKLOGERR("SetParams failed. %d", result);
        return result;
    }
    return 0;
}

int IQEYEAPI_V2::GetMDParam(int& sensitivity, int& threshold, int& percentage, int& objectSize)
{
    CamParamMap ids = {{kSensitivity, ""}, {kObjectSize, ""}};
    int result = GetParams(ids);
    if (result != 0)
        return result;
    sensitivity = SensitivityFromCamera(ids[kSensitivity]);
    objectSize = ObjectSizeFromCamera(ids[kObjectSize]);
    // Threshold and percentage are not read from this camera and are given as -1.
    threshold = -1;
    percentage = -1;
    return 0;
}

int IQEYEAPI_V2::StreamPath(const char* operation, const std::string& resolution,
                            const std::string& frameRate, std::string& path, int& port)
{
    if (vdoType == VIDEO_TYPE_MJPEG && stmType == STREAMING_TYPE_HTTP) {
        path = kStream;
        // The interval follows kStream directly, and the factor comes as a further query value:
        // the third listed resolution adds "&ds=2".
        if (!frameRate.empty())
            path += GetRealJPEGFPSText(frameRate);
        if (!resolution.empty())
            path += "&ds=" + GetRealJPEGResoText(resolution);
        port = this->port;
        return 0;
    }
    if (vdoType != VIDEO_TYPE_H264 || stmType != STREAMING_TYPE_RTSP)
        return RET_CAMAPI_NOT_POSSIBLE;
    // The path is set before the port is read, so after a failure it has already changed; callers
    // must go by the result.
    path = kH264;
    std::string value;
    int result = GetParam(kRtspPort, value);
    if (result != 0) {
        IQEYE2_LOG(operation, "Get parameter faild %d", result);
        return result;
    }
    // The RTSP port is the camera's own setting rather than this->port, and a text that does not
    // convert is reported through this result.
    return CamPortFromCamera(value, port);
}

int IQEYEAPI_V2::GetPathPort(std::string& path, int& port)
{
    // Recording uses reso and fps, while live viewing uses liveReso and liveFps.
    return StreamPath("GetPathPort", reso, fps, path, port);
}

int IQEYEAPI_V2::GetLivePathPort(std::string& path, int& port)
{
    return StreamPath("GetLivePathPort", liveReso, liveFps, path, port);
}

int IQEYEAPI_V2::GetShotPathPort(std::string& path, int& port, SHOT_METHOD& method)
{
    path = kShot;
    // Joined with '?' because kShot has no query yet, whereas kStream already has one and takes
    // '&'. With no still resolution the plain path is used.
    if (!shotReso.empty())
        path += "?ds=" + GetRealJPEGResoText(shotReso);
    port = this->port;
    method = SHOT_METHOD_HTTP_GET;
    return 0;
}
