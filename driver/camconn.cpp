#include "driver/camconn.h"

#include "camera/camera.h"
#include "catalogue/cameracatalogue.h"
#include "foundation/camapienums.h"
#include "foundation/ekdiag.h"
#include "foundation/hostcheck.h"

#include <cctype>

namespace {

std::string FullPath(int streaming, const std::string& host, int port, const std::string& stored,
                     const std::string& user, const std::string& password)
{
    // The path comes from the model file or the camera record: run into the
    // host it could name another one ("@host:port/x", ":port/x"), so it always
    // starts the path part.
    std::string path = stored.empty() || stored[0] == '/' ? stored : "/" + stored;
    if (streaming == STREAMING_TYPE_RTSP) {
        // A player keeps the port's low 16 bits: 70000 would reach port 4464.
        if (!IsValidPort(port)) {
            EKLOGERR("Refused an RTSP URL with port %d", port);
            return std::string();
        }
        return "rtsp://" + host + ":" + std::to_string(port) + path;
    }
    if (streaming != STREAMING_TYPE_HTTP)
        return std::string();
    // Only the user name decides whether credentials go in.
    if (user.empty())
        return "http://" + host + path;
    return "http://" + CamConnEncodeUserInfo(user) + ":" + CamConnEncodeUserInfo(password) + "@" +
           host + path;
}

} // namespace

std::string CamConnEncodeUserInfo(const std::string& text)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

std::string CamConn_GenRecFullPath(Camera& camera)
{
    return FullPath(camera.GetStmType(), camera.GetHost(), camera.GetMediaPort(), camera.GetPath(),
                    camera.GetUsername(), camera.GetPassword());
}

std::string CamConn_GenLiveFullPath(Camera& camera)
{
    return FullPath(camera.GetStmType(), camera.GetHost(), camera.GetLiveMediaPort(),
                    camera.GetLivePath(), camera.GetUsername(), camera.GetPassword());
}

bool CamConn_WithKeepAlivedOPt(Camera& camera)
{
    CameraCap cap;
    GetCameraCap(camera.GetVendor(), camera.GetModel(), cap);
    return !cap.IsNoRTSPKeepalive();
}

CAM_CONN_STATUS RetCamVerToConnStatus(int result)
{
    switch (result) {
    case 0: return CAM_CONN_OK;
    case 4:     // connection failure
    case 5:     // HTTP error status
    case 10:    // stream path not found
    case 12:    // RTSP session not created
    case 13:    // stream setup failed
    case 14:    // no video stream
    case 15:    // too little data
        return CAM_CONN_FAILED;
    case 6: return CAM_CONN_AUTH;
    case 7:     // not a multipart stream
    case 8:     // not a JPEG picture
    case 11:    // unsupported video and streaming combination
        return CAM_CONN_BAD_REPLY;
    case 9: return CAM_CONN_SIZE_CHANGED;
    default: return CAM_CONN_UNKNOWN;
    }
}

CAM_CONN_STATUS RetCamApiToConnStatus(int result)
{
    switch (result) {
    case RET_CAMAPI_SUCCESS: return CAM_CONN_OK;
    case RET_CAMAPI_CONNECTION: return CAM_CONN_FAILED;
    case RET_CAMAPI_AUTH: return CAM_CONN_AUTH;
    case RET_CAMAPI_HTTP_ERROR: return CAM_CONN_BAD_REPLY;
    default: return CAM_CONN_UNKNOWN;
    }
}

int RetCamApiToRetCV(int result)
{
    switch (result) {
    case RET_CAMAPI_SUCCESS: return 0;
    case RET_CAMAPI_CONNECTION: return 4;
    case RET_CAMAPI_AUTH: return 6;
    default: return 1;
    }
}
