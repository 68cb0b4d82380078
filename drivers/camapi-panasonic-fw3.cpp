#include "drivers/camapi-panasonic-fw3.h"

PanaFw3API::PanaFw3API(std::string host, int port, std::string user, std::string password,
                       std::string channel, CameraCap& record)
    : CameraAPI(host, port, user, password, channel)
{
    cap = record;
}

PanaFw3API::~PanaFw3API() {}
