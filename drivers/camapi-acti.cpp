#include "drivers/camapi-acti.h"

ACTiAPI::ACTiAPI(std::string host, int port, std::string user, std::string password,
                 std::string channel, CameraCap& record)
    : CameraAPI(host, port, user, password, channel)
{
    cap = record;
}

ACTiAPI::~ACTiAPI() {}
