#include "drivers/camapi-vivotek2-mp.h"

Vivotek2MPAPI::Vivotek2MPAPI(std::string host, int port, std::string user, std::string password,
                             std::string channel, CameraCap& record)
    : CameraAPI(host, port, user, password, channel)
{
    cap = record;
}

Vivotek2MPAPI::~Vivotek2MPAPI() {}
