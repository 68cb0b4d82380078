#include "driver/cameraapi.h"

CameraAPI::CameraAPI(std::string hostName, int httpPort, std::string userName,
                     std::string pass, std::string channelText)
    : port(httpPort), host(hostName), user(userName), password(pass), channel(channelText),
      vdoType(VIDEO_TYPE_NONE), detVdoType(VIDEO_TYPE_NONE), stmType(STREAMING_TYPE_NONE),
      detStmType(STREAMING_TYPE_NONE)
{
}

CameraAPI::~CameraAPI() {}

int CameraAPI::SetVdoStmType(VIDEO_TYPE vdo, STREAMING_TYPE stm)
{
    vdoType = vdo;
    stmType = stm;
    return RET_CAMAPI_SUCCESS;
}

int CameraAPI::SetDetVdoStmType(VIDEO_TYPE vdo, STREAMING_TYPE stm)
{
    detVdoType = vdo;
    detStmType = stm;
    return RET_CAMAPI_SUCCESS;
}

int CameraAPI::SetStream(std::string resolution, std::string frameRate, std::string imageQuality)
{
    if (!resolution.empty())
        reso = resolution;
    if (!frameRate.empty())
        fps = frameRate;
    if (!imageQuality.empty())
        quality = imageQuality;
    return RET_CAMAPI_SUCCESS;
}

int CameraAPI::SetLiveStream(std::string resolution, std::string frameRate,
                             std::string imageQuality)
{
    if (!resolution.empty())
        liveReso = resolution;
    if (!frameRate.empty())
        liveFps = frameRate;
    if (!imageQuality.empty())
        liveQuality = imageQuality;
    return RET_CAMAPI_SUCCESS;
}

int CameraAPI::SetDetStream()
{
    return RET_CAMAPI_SUCCESS;
}

int CameraAPI::SetShotReso(std::string resolution)
{
    shotReso = resolution;
    return RET_CAMAPI_SUCCESS;
}

int CameraAPI::SetPreset(int, std::string)
{
    return RET_CAMAPI_NOT_SUPPORT;
}

int CameraAPI::DelPreset(int, std::string)
{
    return RET_CAMAPI_NOT_SUPPORT;
}

int CameraAPI::GetPresets(std::map<int, std::string>& presets)
{
    presets.clear();
    return RET_CAMAPI_NOT_SUPPORT;
}

int CameraAPI::SetMotion()
{
    return RET_CAMAPI_SUCCESS;
}

int CameraAPI::SetMDParam(int, int, int, int)
{
    return RET_CAMAPI_SUCCESS;
}

int CameraAPI::SetAudio(AUDIO_TYPE)
{
    return RET_CAMAPI_SUCCESS;
}

int CameraAPI::GetPathPort(std::string& path, int& streamPort)
{
    path.clear();
    streamPort = 0;
    return RET_CAMAPI_NOT_SUPPORT;
}

int CameraAPI::GetLivePathPort(std::string& path, int& streamPort)
{
    path.clear();
    streamPort = 0;
    return RET_CAMAPI_NOT_SUPPORT;
}

int CameraAPI::GetDetPathPort(std::string& path, int& streamPort)
{
    path.clear();
    streamPort = 0;
    return RET_CAMAPI_NOT_SUPPORT;
}

int CameraAPI::GetShotPathPort(std::string& path, int& streamPort, SHOT_METHOD& method)
{
    path.clear();
    streamPort = 0;
    method = SHOT_METHOD_NONE;
    return RET_CAMAPI_NOT_SUPPORT;
}

int CameraAPI::GetMDParam(int& sensitivity, int& threshold, int& percentage, int& objectSize)
{
    sensitivity = -1;
    threshold = -1;
    percentage = -1;
    objectSize = -1;
    return RET_CAMAPI_NOT_SUPPORT;
}

int CameraAPI::LensPTZ(PTZ_TYPE)
{
    return RET_CAMAPI_SUCCESS;
}

int CameraAPI::LensPreset(int, std::string)
{
    return RET_CAMAPI_NOT_SUPPORT;
}

void releaseCameraAPI(CameraAPI* api)
{
    delete api;
}
