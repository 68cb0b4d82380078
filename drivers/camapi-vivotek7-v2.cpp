#include "drivers/camapi-vivotek7-v2.h"

Vivotek7v2API::Vivotek7v2API(std::string host, int port, std::string user, std::string password,
                             std::string channel, CameraCap& record)
    : CameraAPI(host, port, user, password, channel)
{
    cap = record;
}

Vivotek7v2API::~Vivotek7v2API() {}
