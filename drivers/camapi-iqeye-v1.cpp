/*
 * Controls the camera through numbered object ids, read in a batch, compared with the wanted
 * values and written back in a batch only when something differs. Size and JPEG quality are
 * settings held in the camera, while the frame rate is not written at all: StreamPath turns it
 * into an interval at the end of the stream path. Recorded and live calls share UpdateStream and
 * StreamPath, differing in the CameraAPI method called and in the rate used. Motion sensitivity
 * and object size are mapped to three steps each way.
 */
#include "drivers/camapi-iqeye-v1.h"

#include "driver/campairs.h"
#include "drivers/iqeyeprotocol.h"

namespace {

const char kStream[] = "/now.jpg?snap=spush";
const char kShot[] = "/now.jpg";

const char kWidth[] = "1.2.6.2";
const char kHeight[] = "1.2.6.3";
const char kQuality[] = "1.2.7";
const char kSensitivity[] = "1.11.1.8.1";
const char kObjectSize[] = "1.11.1.9.1";

const CamStreamPair kServed[] = {{VIDEO_TYPE_MJPEG, STREAMING_TYPE_HTTP}};

const int kSettleSeconds = 2;

// The camera's three steps: 0 to 34, 35 to 69, 70 and above.
const char* Step(int value, const char* low, const char* middle, const char* high)
{
    return value < 35 ? low : value < 70 ? middle : high;
}

} // namespace

IQEYEAPI_V1::IQEYEAPI_V1(std::string host, int port, std::string user, std::string password,
                         std::string channel, CameraCap& record)
    : CameraAPI(host, port, user, password, channel)
{
    cap = record;
}

IQEYEAPI_V1::~IQEYEAPI_V1() {}

int IQEYEAPI_V1::GetParams(CamParamMap& ids)
{
    return IqeyeRead(HttpGetFn(), ids);
}

int IQEYEAPI_V1::SetParams(const CamParamMap& ids)
{
    return IqeyeWrite(HttpSendFn(), ids);
}

int IQEYEAPI_V1::GetParam(const std::string& id, std::string& value)
{
    // The lambda lets CamReadOne reuse the batch read for a single id.
    return CamReadOne([this](CamParamMap& ids) { return GetParams(ids); }, id, value);
}

int IQEYEAPI_V1::SetParam(const std::string& id, const std::string& value)
{
    return SetParams({{id, value}});
}

std::string IQEYEAPI_V1::GetRealJPEGFPSText(const std::string& frameRate)
{
    return IqeyeFrameInterval(frameRate);
}

std::string IQEYEAPI_V1::GetRealJPEGQualText(const std::string& quality)
{
    return IqeyeJpegQuality(quality);
}

int IQEYEAPI_V1::SetVdoStmType(VIDEO_TYPE video, STREAMING_TYPE streaming)
{
    // Keys with empty values name the ids to be read.
    CamParamMap ids = {{"1.2.31", ""}, {"1.2.10", ""}};
    int result = GetParams(ids);
    if (result != 0)
        return result;
    bool changed = false;
    if (ids["1.2.31"] != "0") {
        ids["1.2.31"] = "0";
        changed = true;
    }
    // The camera answers in upper case; anything else is written again.
    if (ids["1.2.10"] != "XLOW") {
        ids["1.2.10"] = "xlow";
        changed = true;
    }
    // One difference is enough to send both ids, since the whole map is written.
    if (changed) {
        // Success is judged on what IqeyeWriteCountsSix makes of the result, not on the raw result
        // of SetParams.
        result = IqeyeWriteCountsSix(SetParams(ids));
        if (result != 0)
            return result;
    }
    return CameraAPI::SetVdoStmType(video, streaming);
}

int IQEYEAPI_V1::UpdateStream(bool live, const std::string& resolution,
                              const std::string& frameRate, const std::string& quality)
{
    if (CamCheckRecorderWords({resolution, frameRate, quality}) != 0)
        return RET_CAMAPI_BAD_ARGUMENT;
    // The lookup also runs for an empty quality, but its answer matters only when a quality was
    // given; an unknown one is refused before any request.
    const std::string jpegQuality = GetRealJPEGQualText(quality);
    if (!quality.empty() && jpegQuality.empty())
        return RET_CAMAPI_BAD_ARGUMENT;

    CamParamMap ids = {{kWidth, ""}, {kHeight, ""}, {kQuality, ""}};
    int result = GetParams(ids);
    if (result != 0)
        return result;
    bool changed = false;
    // The camera keeps width and height apart, so they are joined for the comparison: "640" and
    // "480" become "640x480".
    if (!resolution.empty() && resolution != ids[kWidth] + "x" + ids[kHeight]) {
        IqeyeSplitSize(resolution, ids[kWidth], ids[kHeight]);
        // These two ids are not read beforehand; they join the batch only when the size changes,
        // and are then set to 0.
        ids["1.2.6.1"] = "0";
        ids["1.2.6.4"] = "0";
        changed = true;
    }
    if (!quality.empty() && ids[kQuality] != jpegQuality) {
        ids[kQuality] = jpegQuality;
        changed = true;
    }
    if (changed) {
        result = IqeyeWriteCountsSix(SetParams(ids));
        if (result != 0)
            return result;
        // The wait is spent only after a real write, so repeating the same settings costs one
        // read.
        CamSettle(kSettleSeconds);
    }
    return live ? CameraAPI::SetLiveStream(resolution, frameRate, quality)
                : CameraAPI::SetStream(resolution, frameRate, quality);
}

int IQEYEAPI_V1::SetStream(std::string resolution, std::string frameRate, std::string quality)
{
    return UpdateStream(false, resolution, frameRate, quality);
}

int IQEYEAPI_V1::SetLiveStream(std::string resolution, std::string frameRate, std::string quality)
{
    return UpdateStream(true, resolution, frameRate, quality);
}

int IQEYEAPI_V1::SetMotion()
{
    // Sends nothing and reports success; the motion values are handled by SetMDParam and
    // GetMDParam.
    return 0;
}

int IQEYEAPI_V1::SetMDParam(int sensitivity, int, int, int objectSize)
{
    CamParamMap ids = {{kSensitivity, ""}, {kObjectSize, ""}};
    int result = GetParams(ids);
    if (result != 0)
        return result;
    // A negative value chooses no step: the camera's id is left alone.
    CamParamMap wanted;
    // The camera's number falls as sensitivity rises: 20 gives "75", 50 gives "30" and 80 gives
    // "20". The object size steps rise instead, from "0.04" to "1.60".
    if (sensitivity >= 0)
        wanted[kSensitivity] = Step(sensitivity, "75", "30", "20");
    if (objectSize >= 0)
        wanted[kObjectSize] = Step(objectSize, "0.04", "0.20", "1.60");
    // No write is made when the merge reports no difference.
    if (!CamParamsMerge(ids, wanted))
        return 0;
    return SetParams(ids);
}

int IQEYEAPI_V1::GetMDParam(int& sensitivity, int& threshold, int& percentage, int& objectSize)
{
    CamParamMap ids = {{kSensitivity, ""}, {kObjectSize, ""}};
    int result = GetParams(ids);
    if (result != 0)
        return result;
    const std::string& s = ids[kSensitivity];
    const std::string& o = ids[kObjectSize];
    // Each step reads back as one value inside its range, so writing that value again picks the
    // same step: "30" reads as 50, and 50 is written as "30". A text matching neither comparison
    // falls to the last value, 20 here and 80 for the size.
    sensitivity = s == "20" ? 80 : s == "30" ? 50 : 20;
    objectSize = o == "0.04" ? 20 : o == "0.20" ? 50 : 80;
    threshold = -1;
    percentage = -1;
    return 0;
}

int IQEYEAPI_V1::StreamPath(const std::string& frameRate, std::string& path, int& port)
{
    // Checked first, so a refused pair leaves path and port as they were.
    int result = CamCheckPair(kServed, vdoType, stmType);
    if (result != 0)
        return result;
    path = kStream;
    // The interval is joined straight onto the end of kStream with no separator; an empty rate
    // leaves the path without one.
    if (!frameRate.empty())
        path += GetRealJPEGFPSText(frameRate);
    port = this->port;
    return 0;
}

int IQEYEAPI_V1::GetPathPort(std::string& path, int& port)
{
    // Recording uses fps and live viewing liveFps, so the two paths can differ on the same camera.
    return StreamPath(fps, path, port);
}

int IQEYEAPI_V1::GetLivePathPort(std::string& path, int& port)
{
    return StreamPath(liveFps, path, port);
}

int IQEYEAPI_V1::GetShotPathPort(std::string& path, int& port, SHOT_METHOD& method)
{
    path = kShot;
    port = this->port;
    method = SHOT_METHOD_HTTP_GET;
    return 0;
}
