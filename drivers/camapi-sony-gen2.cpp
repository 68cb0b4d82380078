#include "drivers/camapi-sony-gen2.h"

SONYAPI_GEN2::SONYAPI_GEN2(std::string host, int port, std::string user, std::string password,
                           std::string channel, CameraCap& record)
    : CameraAPI(host, port, user, password, channel)
{
    cap = record;
}

SONYAPI_GEN2::~SONYAPI_GEN2() {}
