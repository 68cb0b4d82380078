#include "drivers/camapi-edimax-v2.h"

EDIMAXAPI_V2::EDIMAXAPI_V2(std::string host, int port, std::string user, std::string password,
                           std::string channel, CameraCap& record)
    : CameraAPI(host, port, user, password, channel)
{
    cap = record;
}

EDIMAXAPI_V2::~EDIMAXAPI_V2() {}
