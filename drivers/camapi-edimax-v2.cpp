/*
 * Adapts the CameraAPI calls to the shared Edimax functions with their version flag set to true,
 * and adds MPEG-4 and motion detection. Motion state lives in one comma-separated camera
 * parameter, which is read afresh for each operation; the first field tells whether the window is
 * on and the last is its sensitivity. SetMotion and SetMDParam both read that text and, where
 * needed, replace it through WriteWindow. Stream and type changes go to the camera first, and
 * CameraAPI is called only when that succeeded.
 */
#include "drivers/camapi-edimax-v2.h"

#include "drivers/edimaxprotocol.h"

#include <algorithm>

namespace {

// The two codecs run in opposite directions: from "1" to "5" the JPEG number rises from 0 to 4,
// while the MPEG-4 number falls from 13 to 5.
const CamWord kJpgQuality[] = {{"1", "0"}, {"2", "1"}, {"3", "2"}, {"4", "3"}, {"5", "4"}};
const CamWord kMp4Quality[] = {{"1", "13"}, {"2", "11"}, {"3", "9"}, {"4", "7"}, {"5", "5"}};
// One count, taken from the JPEG table, goes with both tables, so they must stay the same length.
const EdimaxStreams kStreams = {kJpgQuality, kMp4Quality, sizeof kJpgQuality / sizeof kJpgQuality[0]};

const char kMotion[] = "MD1.Config";
// The leading "1" is the on state ChkMotionWin looks for, and the trailing comma lets the
// sensitivity be appended as the last field: "1,0,0,640,480,60".
const char kWindow[] = "1,0,0,640,480,";

std::string BeforeFirstComma(const std::string& text)
{
    // Without a comma find gives npos, and substr then returns the whole text.
    return text.substr(0, text.find(','));
}

std::string AfterLastComma(const std::string& text)
{
    size_t comma = text.rfind(',');
    return comma == std::string::npos ? text : text.substr(comma + 1);
}

} // namespace

EDIMAXAPI_V2::EDIMAXAPI_V2(std::string host, int port, std::string user, std::string password,
                           std::string channel, CameraCap& record)
    : CameraAPI(host, port, user, password, channel)
{
    cap = record;
}

EDIMAXAPI_V2::~EDIMAXAPI_V2() {}

int EDIMAXAPI_V2::GetParams(std::string group, CamParamMap& params)
{
    return EdimaxGetParams(HttpGetFn(), true, group, params);
}

int EDIMAXAPI_V2::SetParams(CamParamMap& params)
{
    return EdimaxSetParams(HttpSendFn(), true, params);
}

int EDIMAXAPI_V2::GetParam(std::string group, std::string key, std::string& value)
{
    return EdimaxGetParam(HttpGetFn(), group, key, value);
}

int EDIMAXAPI_V2::SetParam(std::string key, std::string value)
{
    return EdimaxSetParams(HttpSendFn(), true, {{key, value}});
}

std::string EDIMAXAPI_V2::GetRealJpgQualText(std::string quality)
{
    return CamWordFind(kJpgQuality, quality);
}

std::string EDIMAXAPI_V2::GetRealMp4QualText(std::string quality)
{
    return CamWordFind(kMp4Quality, quality);
}

int EDIMAXAPI_V2::SwitchMode(bool on)
{
    return EdimaxForm(HttpGetFn(), "avs.asp", {{"enet_avs_pixel_mode", on ? "1" : "0"}});
}

int EDIMAXAPI_V2::SetVdoStmType(VIDEO_TYPE video, STREAMING_TYPE streaming)
{
    // MPEG-4 is accepted only over RTSP, which is switched on in the camera before the type is
    // recorded. MJPEG needs no camera write here, and every other choice is refused.
    if (video == VIDEO_TYPE_MPEG4 && streaming == STREAMING_TYPE_RTSP) {
        // Fixed RTSP models are set up through the lan.asp form, which also names the stream path;
        // the rest take a single parameter.
        int result = EdimaxIsFixedRtspModel(cap)
                         ? EdimaxForm(HttpGetFn(), "lan.asp",
                                      {{"enet_rtspEnable", "Yes"}, {"enet_rtspPath", "KyvoStream"}})
                         : SetParam("Network.RTSP.Enable", "1");
        if (result != 0)
            return result;
    } else if (video != VIDEO_TYPE_MJPEG) {
        return RET_CAMAPI_NOT_POSSIBLE;
    }
    return CameraAPI::SetVdoStmType(video, streaming);
}

int EDIMAXAPI_V2::SetStream(std::string resolution, std::string frameRate, std::string quality)
{
    int result = EdimaxSetStreams(HttpGetFn(), HttpSendFn(), cap, kStreams, false, resolution,
                                  frameRate, quality);
    return result != 0 ? result : CameraAPI::SetStream(resolution, frameRate, quality);
}

int EDIMAXAPI_V2::SetLiveStream(std::string resolution, std::string frameRate, std::string quality)
{
    int result = EdimaxSetStreams(HttpGetFn(), HttpSendFn(), cap, kStreams, true, resolution,
                                  frameRate, quality);
    return result != 0 ? result : CameraAPI::SetLiveStream(resolution, frameRate, quality);
}

int EDIMAXAPI_V2::GetPathPort(std::string& path, int& port)
{
    return EdimaxStreamPath(HttpGetFn(), cap, true, vdoType, stmType, this->port, path, port);
}

int EDIMAXAPI_V2::GetLivePathPort(std::string& path, int& port)
{
    return GetPathPort(path, port);
}

int EDIMAXAPI_V2::GetDetPathPort(std::string& path, int& port)
{
    path = "/mjpg/video.mjpg";
    port = this->port;
    return RET_CAMAPI_SUCCESS;
}

int EDIMAXAPI_V2::GetShotPathPort(std::string& path, int& port, SHOT_METHOD& method)
{
    return EdimaxShotPath(this->port, path, port, method);
}

int EDIMAXAPI_V2::LensPTZ(PTZ_TYPE type)
{
    return EdimaxLensPTZ(HttpGetFn(), cap, type);
}

int EDIMAXAPI_V2::ReadMotion(std::string& config)
{
    // The same name serves as the group to read and the key to pick from it.
    return GetParam(kMotion, kMotion, config);
}

int EDIMAXAPI_V2::WriteWindow(const std::string& sensitivity)
{
    // Replaces the whole parameter, so the window's earlier position and size are lost and the
    // window ends up on.
    int result = SetParam(kMotion, kWindow + sensitivity);
    // The wait follows only a successful write, as a failed one leaves nothing to settle.
    if (result == 0)
        CamSettle(2);
    return result;
}

int EDIMAXAPI_V2::ChkMotionWin(bool& on)
{
    std::string config;
    int result = ReadMotion(config);
    // On a failed read the caller's value is not touched.
    if (result == 0)
        on = BeforeFirstComma(config) == "1";
    return result;
}

int EDIMAXAPI_V2::SetMotion()
{
    std::string config;
    int result = ReadMotion(config);
    if (result != 0)
        return result;
    // Kept from before the form is posted, so a window written below gets the sensitivity the
    // camera had at the start.
    const std::string sensitivity = AfterLastComma(config);
    result = EdimaxSendForm(HttpSendFn(), CAM_METHOD_POST,
                            "/form/enet?enet_source=md.asp&enet_avs_md_enable=Yes&enet_avs_md_delay=0");
    if (result != 0)
        return result;
    // The state is read again after the form; a window that is already on keeps its own area.
    bool on = false;
    result = ChkMotionWin(on);
    if (result != 0 || on)
        return result;
    return WriteWindow(sensitivity);
}

int EDIMAXAPI_V2::SetMDParam(int sensitivity, int, int, int)
{
    std::string config;
    int result = ReadMotion(config);
    if (result != 0)
        return result;
    // A negative sensitivity means no change, but the read above has already run, so its failure
    // is still reported.
    if (sensitivity < 0)
        return RET_CAMAPI_SUCCESS;
    // Values above 100 are cut: 150 is compared and written as "100".
    const std::string wanted = std::to_string(std::min(sensitivity, 100));
    if (AfterLastComma(config) == wanted)
        return RET_CAMAPI_SUCCESS;
    return WriteWindow(wanted);
}

int EDIMAXAPI_V2::GetMDParam(int& sensitivity, int& threshold, int& percentage, int& objectSize)
{
    std::string config;
    int result = ReadMotion(config);
    if (result != 0)
        return result;
    // The other three outputs are -1 because only the sensitivity is taken from the camera's text.
    // If the read fails, none of the four is set.
    sensitivity = std::min(CamDecimal(AfterLastComma(config)), 100);
    threshold = -1;
    percentage = -1;
    objectSize = -1;
    return RET_CAMAPI_SUCCESS;
}
