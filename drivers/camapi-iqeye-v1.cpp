#include "drivers/camapi-iqeye-v1.h"

IQEYEAPI_V1::IQEYEAPI_V1(std::string host, int port, std::string user, std::string password,
                         std::string channel, CameraCap& record)
    : CameraAPI(host, port, user, password, channel)
{
    cap = record;
}

IQEYEAPI_V1::~IQEYEAPI_V1() {}
