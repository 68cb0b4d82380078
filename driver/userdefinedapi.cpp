/*
 * Keeps one MJPEG path and hands it out for every use. The constructor fixes the video type, the
 * capability and the path; the three getters then only copy the path and port, so they send no
 * request.
 */
#include "driver/userdefinedapi.h"

UserDefinedCameraAPI::UserDefinedCameraAPI(std::string host, int port, std::string user,
                                           std::string password, std::string channel,
                                           std::string path)
    : CameraAPI(host, port, user, password, channel)
{
    vdoType = VIDEO_TYPE_MJPEG;
    stmType = STREAMING_TYPE_HTTP;
    CameraDescMap capability;
    capability["api"] = "userdefined";
    capability["mjpeg"] = "http";
    cap = CameraCap(capability);
    // Testing for empty first keeps path[0] from being read without a character: "video.cgi"
    // becomes "/video.cgi" and "" becomes "/".
    streamPath = !path.empty() && path[0] == '/' ? path : "/" + path;
}

UserDefinedCameraAPI::~UserDefinedCameraAPI() {}

int UserDefinedCameraAPI::GetPathPort(std::string& path, int& port_)
{
    path = streamPath;
    port_ = port;
    return RET_CAMAPI_SUCCESS;
}

int UserDefinedCameraAPI::GetLivePathPort(std::string& path, int& port_)
{
    path = streamPath;
    port_ = port;
    return RET_CAMAPI_SUCCESS;
}

int UserDefinedCameraAPI::GetShotPathPort(std::string& path, int& port_, SHOT_METHOD& method)
{
    path = streamPath;
    port_ = port;
    method = SHOT_METHOD_MJPEG;
    return RET_CAMAPI_SUCCESS;
}
