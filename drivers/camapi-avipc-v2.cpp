#include "drivers/camapi-avipc-v2.h"

AVIPCAPI_V2::AVIPCAPI_V2(std::string host, int port, std::string user, std::string password,
                         std::string channel, CameraCap& record)
    : CameraAPI(host, port, user, password, channel)
{
    cap = record;
}

AVIPCAPI_V2::~AVIPCAPI_V2() {}
