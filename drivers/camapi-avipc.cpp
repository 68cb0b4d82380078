#include "drivers/camapi-avipc.h"

AVIPCAPI::AVIPCAPI(std::string host, int port, std::string user, std::string password,
                   std::string channel, CameraCap& record)
    : CameraAPI(host, port, user, password, channel)
{
    cap = record;
}

AVIPCAPI::~AVIPCAPI() {}
