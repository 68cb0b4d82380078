/*
 * Controls a camera whose codecs and picture sizes each have a numbered stream, mostly through a
 * parameter CGI that is read before it is written. The stream setters share UpdateStream, which
 * picks the stream from the codec and resolution, writes only what differs and then passes the
 * words to CameraAPI. The path getters build their answers from the same resolution words. Motion
 * settings all live in window M0, which SetMotion creates or takes over. Because vdoType and
 * stmType steer the stream and path lookups, they must be set first.
 */
#include "drivers/camapi-avipc-v2.h"

#include "driver/campairs.h"
#include "driver/camparamcgi.h"
#include "driver/camwords.h"
#include "drivers/avipcprotocol.h"
#include "foundation/ekdiag.h"

#include <algorithm>

namespace {

const char kShot[] = "/cgi-bin/jpg/image.cgi";
const char kMotionData[] = "/motion/motiondata.cgi";
const char kWindowName[] = "ek_md_win";
const char kSensitivity[] = "Motion.M0.Sensitivity";
const char kObjectSize[] = "Motion.M0.ObjectSize";

const CamWord kResolution[] = {{"160x128", "qqvga"}, {"320x240", "qvga"}, {"640x480", "vga"}};
const CamWord kMjpegVgaQuality[] = {
    {"1", "15"}, {"2", "35"}, {"3", "55"}, {"4", "75"}, {"5", "95"},
};

// Camera stream numbers per codec for "vga", "qvga", "qqvga".
struct StreamRow {
    int video;
    int vga, qvga, qqvga;
};
const StreamRow kStreams[] = {
    {VIDEO_TYPE_MJPEG, 9, 10, 11},
    {VIDEO_TYPE_MPEG4, 5, 6, 7},
    {VIDEO_TYPE_H264, 2, 3, 4},
};
// Must equal the vga entry of the MJPEG row above. No number occurs twice in kStreams, so this one
// alone tells UpdateStream that it has MJPEG at full size.
const int kMjpegVgaStream = 9;

// rtsp decides both the tail of the path and which port is returned.
struct PathRow {
    int video;
    int streaming;
    const char* prefix;
    bool rtsp;
};
const PathRow kPaths[] = {
    {VIDEO_TYPE_MJPEG, STREAMING_TYPE_HTTP, "/mjpg/", false},
    {VIDEO_TYPE_MPEG4, STREAMING_TYPE_RTSP, "/mpeg4/", true},
    {VIDEO_TYPE_H264, STREAMING_TYPE_RTSP, "/h264/", true},
};

const int kSettleSeconds = 1;

// The operation is an argument so that the shared UpdateStream can log under the name of the
// setter that called it.
#define AVIPC2_LOG(operation, ...) EKDiagLine(LOG_ERR, __FILE__, __LINE__, (operation), __VA_ARGS__)

} // namespace

AVIPCAPI_V2::AVIPCAPI_V2(std::string host, int port, std::string user, std::string password,
                         std::string channel, CameraCap& record)
    : CameraAPI(host, port, user, password, channel)
{
    cap = record;
}

AVIPCAPI_V2::~AVIPCAPI_V2() {}

int AVIPCAPI_V2::GetParams(const std::string& group, CamParamMap& params)
{
    std::string missing;
    // The map's keys say what to look for and their values are filled in from the reply; the first
    // key not found is named in missing for the log.
    int result = CamParamCgiRead(HttpGetFn(), kAvipcScript, group, params, &missing);
    if (result == RET_CAMAPI_KEY_MISSING)
        EKLOGERR("Find [%s] key faild.", missing.c_str());
    return result;
}

int AVIPCAPI_V2::GetParam(const std::string& key, std::string& value)
{
    // Logs nothing here, which suits ChkMotionWin, where a missing window is an ordinary outcome.
    return CamParamCgiReadKey(HttpGetFn(), kAvipcScript, key, value);
}

int AVIPCAPI_V2::SetParams(const CamParamMap& params)
{
    return CamParamCgiUpdate(HttpSendFn(), kAvipcScript, params);
}

int AVIPCAPI_V2::SetParam(const std::string& key, const std::string& value)
{
    return SetParams({{key, value}});
}

std::string AVIPCAPI_V2::GetRealResoText(const std::string& resolution)
{
    return CamWordFind(kResolution, resolution);
}

std::string AVIPCAPI_V2::GetRealQualText(const std::string& quality)
{
    return AvipcQualityText(quality);
}

std::string AVIPCAPI_V2::GetRealMjpegVGAQualText(const std::string& quality)
{
    return CamWordFind(kMjpegVgaQuality, quality);
}

// Turns the resolution into a word and looks it up in the row of the current codec: with H.264,
// "320x240" becomes "qvga" and gives stream 3. A resolution or codec outside the tables gives 0.
int AVIPCAPI_V2::GetRealStream(const std::string& resolution)
{
    const std::string word = GetRealResoText(resolution);
    for (const StreamRow& row : kStreams) {
        if (row.video != vdoType)
            continue;
        if (word == "vga")
            return row.vga;
        if (word == "qvga")
            return row.qvga;
        if (word == "qqvga")
            return row.qqvga;
    }
    return 0;
}

// Shared body of both stream setters. An empty frame rate or quality leaves that camera setting
// alone, and the words are checked before any request is sent.
int AVIPCAPI_V2::UpdateStream(const char* operation, bool live, const std::string& resolution,
                              const std::string& frameRate, const std::string& quality)
{
    if (CamCheckRecorderWords({resolution, frameRate, quality}) != 0)
        return RET_CAMAPI_BAD_ARGUMENT;
    const int stream = GetRealStream(resolution);
    // MJPEG at 640x480 has its own scale: grade "3" there becomes "55", while other streams use
    // the common table.
    const std::string compression = stream == kMjpegVgaStream ? GetRealMjpegVGAQualText(quality)
                                                              : GetRealQualText(quality);
    // A grade was given but has no compression value, so it is refused; an empty grade passes.
    if (!quality.empty() && compression.empty())
        return RET_CAMAPI_BAD_ARGUMENT;

    const std::string n = std::to_string(stream);
    const std::string fpsKey = "Image.I0.Stream" + n + ".FPS";
    const std::string compressionKey = "Image.I0.Appearance" + n + ".Compression";
    CamParamMap fpsEntry = {{fpsKey, ""}};
    CamParamMap compressionEntry = {{compressionKey, ""}};
    int result = GetParams("Image.I0.Stream" + n, fpsEntry);
    if (result == 0)
        result = GetParams("Image.I0.Appearance" + n, compressionEntry);
    if (result != 0) {
        AVIPC2_LOG(operation, "Get Parameter faild (%d)", result);
        return result;
    }
    // Frame rate and compression go in requests of their own, each given a
    // second to take.
    CamParamMap* writes[2] = {nullptr, nullptr};
    // Compared as text, so an equal rate costs neither a request nor the wait after it.
    if (!frameRate.empty() && fpsEntry[fpsKey] != frameRate) {
        fpsEntry[fpsKey] = frameRate;
        writes[0] = &fpsEntry;
    }
    if (!quality.empty() && compressionEntry[compressionKey] != compression) {
        compressionEntry[compressionKey] = compression;
        writes[1] = &compressionEntry;
    }
    for (CamParamMap* entry : writes) {
        if (entry == nullptr)
            continue;
        result = SetParams(*entry);
        // If the second write fails, the frame rate may already be changed at the camera, but the
        // base class is not told the new words.
        if (result != 0) {
            AVIPC2_LOG(operation, "Set Parameter faild (%d)", result);
            return result;
        }
        CamSettle(kSettleSeconds);
    }
    // The explicit CameraAPI:: is needed: a plain call would come back to this class's own setter
    // and recurse.
    return live ? CameraAPI::SetLiveStream(resolution, frameRate, quality)
                : CameraAPI::SetStream(resolution, frameRate, quality);
}

int AVIPCAPI_V2::SetStream(std::string resolution, std::string frameRate, std::string quality)
{
    return UpdateStream("SetStream", false, resolution, frameRate, quality);
}

int AVIPCAPI_V2::SetLiveStream(std::string resolution, std::string frameRate, std::string quality)
{
    return UpdateStream("SetLiveStream", true, resolution, frameRate, quality);
}

// Builds the path for the current codec and streaming type. H.264 over RTSP on channel "1" at
// "640x480" gives "/h264/1/media.amp?resolution=vga"; an empty resolution leaves the query off.
int AVIPCAPI_V2::StreamPath(const std::string& resolution, std::string& path, int& port)
{
    const PathRow* row = nullptr;
    for (const PathRow& candidate : kPaths) {
        if (candidate.video == vdoType && candidate.streaming == stmType)
            row = &candidate;
    }
    if (row == nullptr)
        return RET_CAMAPI_NOT_POSSIBLE;
    // The channel becomes part of the path, so it is checked before use.
    if (CamCheckRecorderWords({channel}) != 0)
        return RET_CAMAPI_BAD_ARGUMENT;
    path = row->prefix + channel + (row->rtsp ? "/media.amp" : "/video.cgi");
    if (!resolution.empty())
        path += "?resolution=" + GetRealResoText(resolution);
    if (!row->rtsp) {
        port = this->port;
        return 0;
    }
    // The RTSP port is looked up on each call, and path is already filled if that lookup fails.
    return AvipcRtspPort(HttpGetFn(), port);
}

int AVIPCAPI_V2::GetPathPort(std::string& path, int& port)
{
    return StreamPath(reso, path, port);
}

int AVIPCAPI_V2::GetLivePathPort(std::string& path, int& port)
{
    // The MJPEG stream serves live view at the recording size.
    const bool mjpeg = vdoType == VIDEO_TYPE_MJPEG;
    return StreamPath(mjpeg ? reso : liveReso, path, port);
}

int AVIPCAPI_V2::GetDetPathPort(std::string& path, int& port)
{
    path = kMotionData;
    port = this->port;
    return 0;
}

int AVIPCAPI_V2::GetShotPathPort(std::string& path, int& port, SHOT_METHOD& method)
{
    path = kShot;
    if (!shotReso.empty())
        path += "?resolution=" + GetRealResoText(shotReso);
    port = this->port;
    method = SHOT_METHOD_HTTP_GET;
    return 0;
}

// Returns 0 when the recorder's window is in place, 1 when M0 has another name and 2 when the name
// cannot be read, whatever the reason.
int AVIPCAPI_V2::ChkMotionWin()
{
    std::string name;
    if (GetParam("Motion.M0.Name", name) != 0)
        return 2;
    return name == kWindowName ? 0 : 1;
}

int AVIPCAPI_V2::SetMotion()
{
    // State 1 overwrites the window in the slot with "update", state 2 creates one with "add".
    const int window = ChkMotionWin();
    if (window == 0)
        return 0;
    // The whole picture on image source 0, in the camera's own item order.
    return SendHttpGet(std::string(kAvipcScript) + "?action=" + (window == 1 ? "update" : "add") +
                       "&group=Motion&template=motion&Motion.M0.Name=" + kWindowName +
                       "&Motion.M0.Top=0&Motion.M0.Left=0&Motion.M0.Bottom=9999"
                       "&Motion.M0.Right=9999&Motion.M0.ImageSource=0");
}

int AVIPCAPI_V2::GetMDParam(int& sensitivity, int& threshold, int& percentage, int& objectSize)
{
    CamParamMap motion = {{kSensitivity, ""}, {kObjectSize, ""}};
    int result = GetParams("Motion.M0", motion);
    if (result != 0)
        return result;
    // Readings above 100 are cut to 100, so 120 is reported as 100. The two values set to -1 have
    // no counterpart read here, and a failed read leaves all four outputs untouched.
    sensitivity = std::min(CamDecimal(motion[kSensitivity]), 100);
    threshold = -1;
    percentage = std::min(CamDecimal(motion[kObjectSize]), 100);
    objectSize = -1;
    return 0;
}

int AVIPCAPI_V2::SetMDParam(int sensitivity, int, int percentage, int)
{
    CamParamMap motion = {{kSensitivity, ""}, {kObjectSize, ""}};
    int result = GetParams("Motion.M0", motion);
    if (result != 0)
        return result;
    // Negative arguments mean no change and stay out of wanted. With 50 and 10 at the camera, a
    // call with 70 and -1 asks only for sensitivity 70.
    CamParamMap wanted;
    if (sensitivity >= 0)
        wanted[kSensitivity] = std::to_string(sensitivity);
    if (percentage >= 0)
        wanted[kObjectSize] = std::to_string(percentage);
    if (!CamParamsMerge(motion, wanted))
        return 0;
    // Both keys go out together, so a value that was not asked for is sent back as it was read.
    return SetParams(motion);
}

int AVIPCAPI_V2::SetAudio(AUDIO_TYPE audio)
{
    AVIPC_STEP failed = AVIPC_STEP_NONE;
    // failed reports which step went wrong and only chooses the log text; the result is returned
    // either way.
    int result = AvipcSetAudio(HttpGetFn(), HttpSendFn(), cap, audio, kSettleSeconds, &failed);
    if (failed == AVIPC_STEP_GET)
        EKLOGERR("Get Parameter faild (%d)", result);
    else if (failed == AVIPC_STEP_SET)
        EKLOGERR("Set Parameter faild (%d)", result);
    return result;
}
