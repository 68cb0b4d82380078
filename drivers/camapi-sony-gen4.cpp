#include "drivers/camapi-sony-gen4.h"

SONYAPI_GEN4::SONYAPI_GEN4(std::string host, int port, std::string user, std::string password,
                           std::string channel, CameraCap& record)
    : CameraAPI(host, port, user, password, channel)
{
    cap = record;
}

SONYAPI_GEN4::~SONYAPI_GEN4() {}
