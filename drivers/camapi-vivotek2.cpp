#include "drivers/camapi-vivotek2.h"

Vivotek2API::Vivotek2API(std::string host, int port, std::string user, std::string password,
                         std::string channel, CameraCap& record)
    : CameraAPI(host, port, user, password, channel)
{
    cap = record;
}

Vivotek2API::~Vivotek2API() {}
