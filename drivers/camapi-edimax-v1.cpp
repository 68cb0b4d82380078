#include "drivers/camapi-edimax-v1.h"

EDIMAXAPI_V1::EDIMAXAPI_V1(std::string host, int port, std::string user, std::string password,
                           std::string channel, CameraCap& record)
    : CameraAPI(host, port, user, password, channel)
{
    cap = record;
}

EDIMAXAPI_V1::~EDIMAXAPI_V1() {}
