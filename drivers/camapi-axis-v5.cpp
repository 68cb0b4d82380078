#include "drivers/camapi-axis-v5.h"

AXISAPI_V5::AXISAPI_V5(std::string host, int port, std::string user, std::string password,
                       std::string channel, CameraCap& record)
    : CameraAPI(host, port, user, password, channel)
{
    cap = record;
}

AXISAPI_V5::~AXISAPI_V5() {}
