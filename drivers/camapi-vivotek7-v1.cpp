#include "drivers/camapi-vivotek7-v1.h"

Vivotek7v1API::Vivotek7v1API(std::string host, int port, std::string user, std::string password,
                             std::string channel, CameraCap& record)
    : CameraAPI(host, port, user, password, channel)
{
    cap = record;
}

Vivotek7v1API::~Vivotek7v1API() {}
