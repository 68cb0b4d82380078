#include "drivers/camapi-axis-v5s.h"

AXISAPI_V5S::AXISAPI_V5S(std::string host, int port, std::string user, std::string password,
                         std::string channel, CameraCap& record)
    : CameraAPI(host, port, user, password, channel)
{
    cap = record;
}

AXISAPI_V5S::~AXISAPI_V5S() {}
