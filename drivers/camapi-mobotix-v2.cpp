#include "drivers/camapi-mobotix-v2.h"

MOBOTIXAPI_V2::MOBOTIXAPI_V2(std::string host, int port, std::string user, std::string password,
                             std::string channel, CameraCap& record)
    : CameraAPI(host, port, user, password, channel)
{
    cap = record;
}

MOBOTIXAPI_V2::~MOBOTIXAPI_V2() {}
