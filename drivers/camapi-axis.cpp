#include "drivers/camapi-axis.h"

AXISAPI::AXISAPI(std::string host, int port, std::string user, std::string password,
                 std::string channel, CameraCap& record)
    : CameraAPI(host, port, user, password, channel)
{
    cap = record;
}

AXISAPI::~AXISAPI() {}
