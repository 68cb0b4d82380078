#include "drivers/camapi-mobotix-v2.h"

#include "driver/campairs.h"
#include "driver/camstreamwords.h"
#include "drivers/mobotixcontrol.h"

namespace {

const CamStreamPair kServed[] = {{VIDEO_TYPE_MJPEG, STREAMING_TYPE_HTTP}};

} // namespace

MOBOTIXAPI_V2::MOBOTIXAPI_V2(std::string host, int port, std::string user, std::string password,
                       std::string channel, CameraCap& record)
    : CameraAPI(host, port, user, password, channel)
{
    cap = record;
}

MOBOTIXAPI_V2::~MOBOTIXAPI_V2() {}

int MOBOTIXAPI_V2::GetParam(const std::string& section, const std::string& key, std::string& value)
{
    return MobotixGetParam(HttpGetFn(), section, key, value);
}

int MOBOTIXAPI_V2::GetParams(const std::string& section, CamParamMap& params)
{
    return MobotixGetParams(HttpGetFn(), section, params);
}

int MOBOTIXAPI_V2::SetParams(const std::string& section, const CamParamMap& params)
{
    return MobotixSetParams(HttpSendFn(), section, params);
}

std::string MOBOTIXAPI_V2::GetRealQualText(const std::string& quality)
{
    return MobotixQualText(quality);
}

int MOBOTIXAPI_V2::SetImage(const std::string& resolution, const std::string& frameRate,
                        const std::string& quality, const char* operation)
{
    if (CamCheckRecorderWords({resolution, frameRate, quality}) != 0)
        return RET_CAMAPI_BAD_ARGUMENT;
    return MobotixSetImage(HttpGetFn(), HttpSendFn(), resolution, quality, {"left", "right"}, operation);
}

int MOBOTIXAPI_V2::SetStream(std::string resolution, std::string frameRate, std::string quality)
{
    int result = SetImage(resolution, frameRate, quality, "SetStream");
    if (result == RET_CAMAPI_SUCCESS)
        CamKeepStreamWords({reso, fps, this->quality}, {resolution, frameRate, quality});
    return result;
}

int MOBOTIXAPI_V2::SetLiveStream(std::string resolution, std::string frameRate, std::string quality)
{
    int result = SetImage(resolution, frameRate, quality, "SetLiveStream");
    if (result == RET_CAMAPI_SUCCESS)
        CamKeepStreamWords({liveReso, liveFps, liveQuality}, {resolution, frameRate, quality});
    return result;
}

int MOBOTIXAPI_V2::StreamPath(const std::string& frameRate, std::string& path, int& port)
{
    int result = CamCheckPair(kServed, vdoType, stmType);
    if (result != RET_CAMAPI_SUCCESS)
        return result;
    path = MobotixStreamPath(frameRate);
    port = this->port;
    return RET_CAMAPI_SUCCESS;
}

int MOBOTIXAPI_V2::GetPathPort(std::string& path, int& port)
{
    return StreamPath(fps, path, port);
}

int MOBOTIXAPI_V2::GetLivePathPort(std::string& path, int& port)
{
    return StreamPath(liveFps, path, port);
}

int MOBOTIXAPI_V2::GetShotPathPort(std::string& path, int& port, SHOT_METHOD& method)
{
    path = MobotixShotPath(shotReso);
    port = this->port;
    method = SHOT_METHOD_HTTP_GET;
    return RET_CAMAPI_SUCCESS;
}

int MOBOTIXAPI_V2::SetMotion()
{
    int sensitivity = 0, threshold = 0, percentage = 0, objectSize = 0;
    int result = GetMDParam(sensitivity, threshold, percentage, objectSize);
    if (result != RET_CAMAPI_SUCCESS)
        return result;
    return MobotixSetMotionWindow(HttpSendFn(), cap, sensitivity, percentage);
}

int MOBOTIXAPI_V2::SetMDParam(int sensitivity, int, int percentage, int)
{
    return MobotixSetMotionParams(HttpGetFn(), HttpSendFn(), sensitivity, percentage);
}

int MOBOTIXAPI_V2::GetMDParam(int& sensitivity, int& threshold, int& percentage, int& objectSize)
{
    return MobotixGetMotion(HttpGetFn(), sensitivity, threshold, percentage, objectSize);
}
