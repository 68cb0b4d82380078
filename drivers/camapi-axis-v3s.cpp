#include "drivers/camapi-axis-v3s.h"

AXISAPI_V3S::AXISAPI_V3S(std::string host, int port, std::string user, std::string password,
                         std::string channel, CameraCap& record)
    : CameraAPI(host, port, user, password, channel)
{
    cap = record;
}

AXISAPI_V3S::~AXISAPI_V3S() {}
