/*
 * Fits the section requests of mobotixcontrol to the CameraAPI slots, using the HTTP functions of
 * the base class. Stream settings pass through SetImage, which checks the words and updates the
 * camera, and are remembered only after that succeeded. The path methods send no request; they
 * build their answers from the remembered words, so a setting must be made before it can show in a
 * path.
 */
#include "drivers/mobotixdriver.h"

#include "driver/campairs.h"
#include "driver/camstreamwords.h"
#include "drivers/mobotixcontrol.h"

namespace {

// MJPEG over HTTP is the one combination StreamPath accepts; others end with the result of
// CamCheckPair.
const CamStreamPair kServed[] = {{VIDEO_TYPE_MJPEG, STREAMING_TYPE_HTTP}};

} // namespace

MobotixDriver::MobotixDriver(std::string host, int port, std::string user, std::string password,
                             std::string channel, CameraCap& record, std::vector<std::string> eyes)
    : CameraAPI(host, port, user, password, channel), eyes_(std::move(eyes))
{
    // SetMotion later takes the resolution list for its window from this record.
    cap = record;
}

MobotixDriver::~MobotixDriver() {}

int MobotixDriver::GetParam(const std::string& section, const std::string& key, std::string& value)
{
    return MobotixGetParam(HttpGetFn(), section, key, value);
}

int MobotixDriver::GetParams(const std::string& section, CamParamMap& params)
{
    return MobotixGetParams(HttpGetFn(), section, params);
}

int MobotixDriver::SetParams(const std::string& section, const CamParamMap& params)
{
    return MobotixSetParams(HttpSendFn(), section, params);
}

std::string MobotixDriver::GetRealQualText(const std::string& quality)
{
    return MobotixQualText(quality);
}

int MobotixDriver::SetImage(const std::string& resolution, const std::string& frameRate,
                        const std::string& quality, const char* operation)
{
    // The frame rate is checked along with the others although it is not sent to the camera here:
    // it is later appended to the stream path as it stands.
    if (CamCheckRecorderWords({resolution, frameRate, quality}) != 0)
        return RET_CAMAPI_BAD_ARGUMENT;
    return MobotixSetImage(HttpGetFn(), HttpSendFn(), resolution, quality, eyes_, operation);
}

int MobotixDriver::SetStream(std::string resolution, std::string frameRate, std::string quality)
{
    int result = SetImage(resolution, frameRate, quality, "SetStream");
    // A failed update leaves the old words in place, so GetPathPort keeps describing the last
    // accepted setting. this-> is needed because the parameter hides the member of the same name.
    if (result == RET_CAMAPI_SUCCESS)
        CamKeepStreamWords({reso, fps, this->quality}, {resolution, frameRate, quality});
    return result;
}

int MobotixDriver::SetLiveStream(std::string resolution, std::string frameRate, std::string quality)
{
    int result = SetImage(resolution, frameRate, quality, "SetLiveStream");
    if (result == RET_CAMAPI_SUCCESS)
        CamKeepStreamWords({liveReso, liveFps, liveQuality}, {resolution, frameRate, quality});
    return result;
}

int MobotixDriver::StreamPath(const std::string& frameRate, std::string& path, int& port)
{
    // The pair is checked first, so path and port stay untouched when it is refused.
    int result = CamCheckPair(kServed, vdoType, stmType);
    if (result != RET_CAMAPI_SUCCESS)
        return result;
    path = MobotixStreamPath(frameRate);
    port = this->port;
    return RET_CAMAPI_SUCCESS;
}

int MobotixDriver::GetPathPort(std::string& path, int& port)
{
    return StreamPath(fps, path, port);
}

int MobotixDriver::GetLivePathPort(std::string& path, int& port)
{
    // Live view shares the path with recording and differs only in the frame rate: liveFps here,
    // fps in GetPathPort.
    return StreamPath(liveFps, path, port);
}

int MobotixDriver::SetShotReso(std::string resolution)
{
    // It goes into the snapshot path as it stands.
    if (CamCheckRecorderWords({resolution}) != 0)
        return RET_CAMAPI_BAD_ARGUMENT;
    shotReso = resolution;
    return RET_CAMAPI_SUCCESS;
}

int MobotixDriver::GetShotPathPort(std::string& path, int& port, SHOT_METHOD& method)
{
    path = MobotixShotPath(shotReso);
    port = this->port;
    method = SHOT_METHOD_HTTP_GET;
    return RET_CAMAPI_SUCCESS;
}

int MobotixDriver::SetMotion()
{
    // Reads the sensitivity and percentage now on the camera so that setting the full window keeps
    // them. Threshold and object size are fetched only because GetMDParam returns all four.
    int sensitivity = 0, threshold = 0, percentage = 0, objectSize = 0;
    int result = GetMDParam(sensitivity, threshold, percentage, objectSize);
    if (result != RET_CAMAPI_SUCCESS)
        return result;
    return MobotixSetMotionWindow(HttpSendFn(), cap, sensitivity, percentage);
}

// Threshold and object size are ignored, matching GetMDParam, which reports both as -1. A negative
// sensitivity or percentage keeps the camera's value.
int MobotixDriver::SetMDParam(int sensitivity, int, int percentage, int)
{
    return MobotixSetMotionParams(HttpGetFn(), HttpSendFn(), sensitivity, percentage);
}

int MobotixDriver::GetMDParam(int& sensitivity, int& threshold, int& percentage, int& objectSize)
{
    return MobotixGetMotion(HttpGetFn(), sensitivity, threshold, percentage, objectSize);
}
