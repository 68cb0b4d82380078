#include "drivers/camapi-sony-gen3.h"

SONYAPI_GEN3::SONYAPI_GEN3(std::string host, int port, std::string user, std::string password,
                           std::string channel, CameraCap& record)
    : CameraAPI(host, port, user, password, channel)
{
    cap = record;
}

SONYAPI_GEN3::~SONYAPI_GEN3() {}
