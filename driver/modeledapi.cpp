#include "driver/modeledapi.h"

#include "driver/camlens.h"

namespace {

std::string Described(const std::map<std::string, std::string>& description, const char* key)
{
    auto it = description.find(key);
    return it == description.end() ? std::string() : it->second;
}

// The key of each move's path in the model file.
const CamLensMove kMoves[] = {
    {PTZ_PAN_LEFT, "pan left", ""},   {PTZ_PAN_RIGHT, "pan right", ""},
    {PTZ_TILT_UP, "tilt up", ""},     {PTZ_TILT_DOWN, "tilt down", ""},
    {PTZ_ZOOM_IN, "zoom in", ""},     {PTZ_ZOOM_OUT, "zoom out", ""},
    {PTZ_HOME, "home pos", ""},
};

} // namespace

ModeledAPI::ModeledAPI(std::string host, int port, std::string user, std::string password,
                       std::string channel, std::map<std::string, std::string>& description)
    : CameraAPI(host, port, user, password, channel)
{
    vdoType = VIDEO_TYPE_MJPEG;
    stmType = STREAMING_TYPE_HTTP;

    // Only the first direction of each axis tells the capability.
    CameraDescMap capability;
    if (!Described(description, "pan left").empty())
        capability["pan"] = "yes";
    if (!Described(description, "tilt up").empty())
        capability["tilt"] = "yes";
    if (!Described(description, "zoom in").empty())
        capability["zoom"] = "yes";
    capability["mjpeg"] = "http";
    capability["api"] = "modeled";
    cap = CameraCap(capability);

    videoSource = Described(description, "video source");
    snapshot = Described(description, "snapshot");
    panLeft = Described(description, "pan left");
    panRight = Described(description, "pan right");
    tiltUp = Described(description, "tilt up");
    tiltDown = Described(description, "tilt down");
    zoomIn = Described(description, "zoom in");
    zoomOut = Described(description, "zoom out");
    home = Described(description, "home pos");
    stop = Described(description, "stop ptz");
}

ModeledAPI::~ModeledAPI() {}

int ModeledAPI::GetPathPort(std::string& path, int& port_)
{
    path = videoSource;
    port_ = port;
    return RET_CAMAPI_SUCCESS;
}

int ModeledAPI::GetLivePathPort(std::string& path, int& port_)
{
    path = videoSource;
    port_ = port;
    return RET_CAMAPI_SUCCESS;
}

int ModeledAPI::GetShotPathPort(std::string& path, int& port_, SHOT_METHOD& method)
{
    port_ = port;
    if (!snapshot.empty()) {
        path = snapshot;
        method = SHOT_METHOD_HTTP_GET;
    } else {
        path = videoSource;
        method = SHOT_METHOD_MJPEG;
    }
    return RET_CAMAPI_SUCCESS;
}

const std::string& ModeledAPI::MovePath(int type) const
{
    switch (type) {
    case PTZ_PAN_LEFT: return panLeft;
    case PTZ_PAN_RIGHT: return panRight;
    case PTZ_TILT_UP: return tiltUp;
    case PTZ_TILT_DOWN: return tiltDown;
    case PTZ_ZOOM_IN: return zoomIn;
    case PTZ_ZOOM_OUT: return zoomOut;
    default: return home;
    }
}

int ModeledAPI::LensPTZ(PTZ_TYPE type)
{
    // A move whose own path is empty passes the axis check and requests the
    // server root, as the description asks for nothing better. The stop goes
    // out right after the move, even after a failed one; a failed move is
    // the result whatever the stop gave.
    int moved = 0;
    int result = CamLensPTZ(
        cap, type, kMoves,
        [this, &moved](const CamLensMove& move) {
            moved = SendHttpGet(MovePath(move.type));
            return moved;
        },
        [this]() { return SendHttpGet(stop); },
        stop.empty() ? CAM_LENS_STOP_NEVER : CAM_LENS_STOP_ALWAYS);
    return moved != 0 ? moved : result;
}
