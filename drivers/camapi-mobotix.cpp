#include "drivers/camapi-mobotix.h"

#include "driver/campairs.h"
#include "driver/camstreamwords.h"
#include "drivers/mobotixcontrol.h"

namespace {

const CamStreamPair kServed[] = {{VIDEO_TYPE_MJPEG, STREAMING_TYPE_HTTP}};

} // namespace

MOBOTIXAPI::MOBOTIXAPI(std::string host, int port, std::string user, std::string password,
                       std::string channel, CameraCap& record)
    : CameraAPI(host, port, user, password, channel)
{
    cap = record;
}

MOBOTIXAPI::~MOBOTIXAPI() {}

int MOBOTIXAPI::GetParam(const std::string& section, const std::string& key, std::string& value)
{
    return MobotixGetParam(HttpGetFn(), section, key, value);
}

int MOBOTIXAPI::GetParams(const std::string& section, CamParamMap& params)
{
    return MobotixGetParams(HttpGetFn(), section, params);
}

int MOBOTIXAPI::SetParams(const std::string& section, const CamParamMap& params)
{
    return MobotixSetParams(HttpSendFn(), section, params);
}

std::string MOBOTIXAPI::GetRealQualText(const std::string& quality)
{
    return MobotixQualText(quality);
}

int MOBOTIXAPI::SetImage(const std::string& resolution, const std::string& frameRate,
                        const std::string& quality, const char* operation)
{
    if (CamCheckRecorderWords({resolution, frameRate, quality}) != 0)
        return RET_CAMAPI_BAD_ARGUMENT;
    return MobotixSetImage(HttpGetFn(), HttpSendFn(), resolution, quality, {}, operation);
}

int MOBOTIXAPI::SetStream(std::string resolution, std::string frameRate, std::string quality)
{
    int result = SetImage(resolution, frameRate, quality, "SetStream");
    if (result == RET_CAMAPI_SUCCESS)
        CamKeepStreamWords({reso, fps, this->quality}, {resolution, frameRate, quality});
    return result;
}

int MOBOTIXAPI::SetLiveStream(std::string resolution, std::string frameRate, std::string quality)
{
    int result = SetImage(resolution, frameRate, quality, "SetLiveStream");
    if (result == RET_CAMAPI_SUCCESS)
        CamKeepStreamWords({liveReso, liveFps, liveQuality}, {resolution, frameRate, quality});
    return result;
}

int MOBOTIXAPI::StreamPath(const std::string& frameRate, std::string& path, int& port)
{
    int result = CamCheckPair(kServed, vdoType, stmType);
    if (result != RET_CAMAPI_SUCCESS)
        return result;
    path = MobotixStreamPath(frameRate);
    port = this->port;
    return RET_CAMAPI_SUCCESS;
}

int MOBOTIXAPI::GetPathPort(std::string& path, int& port)
{
    return StreamPath(fps, path, port);
}

int MOBOTIXAPI::GetLivePathPort(std::string& path, int& port)
{
    return StreamPath(liveFps, path, port);
}

int MOBOTIXAPI::GetShotPathPort(std::string& path, int& port, SHOT_METHOD& method)
{
    path = MobotixShotPath(shotReso);
    port = this->port;
    method = SHOT_METHOD_HTTP_GET;
    return RET_CAMAPI_SUCCESS;
}

int MOBOTIXAPI::SetMotion()
{
    int sensitivity = 0, threshold = 0, percentage = 0, objectSize = 0;
    int result = GetMDParam(sensitivity, threshold, percentage, objectSize);
    if (result != RET_CAMAPI_SUCCESS)
        return result;
    return MobotixSetMotionWindow(HttpSendFn(), cap, sensitivity, percentage);
}

int MOBOTIXAPI::SetMDParam(int sensitivity, int, int percentage, int)
{
    return MobotixSetMotionParams(HttpGetFn(), HttpSendFn(), sensitivity, percentage);
}

int MOBOTIXAPI::GetMDParam(int& sensitivity, int& threshold, int& percentage, int& objectSize)
{
    return MobotixGetMotion(HttpGetFn(), sensitivity, threshold, percentage, objectSize);
}
