#include "drivers/camapi-iqeye-v2.h"

#include "drivers/iqeyeprotocol.h"

#include <list>

IQEYEAPI_V2::IQEYEAPI_V2(std::string host, int port, std::string user, std::string password,
                         std::string channel, CameraCap& record)
    : CameraAPI(host, port, user, password, channel)
{
    cap = record;
    // The largest picture, which the models list last; without an MJPEG
    // list the camera's VGA default.
    std::list<std::string> resolutions;
    if (cap.GetResoList(resolutions, VIDEO_TYPE_MJPEG) == 0 && !resolutions.empty()) {
        IqeyeSplitSize(resolutions.back(), width, height);
    } else {
        width = "640";
        height = "480";
    }
}

IQEYEAPI_V2::~IQEYEAPI_V2() {}
