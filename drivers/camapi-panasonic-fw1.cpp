#include "drivers/camapi-panasonic-fw1.h"

PanaFw1API::PanaFw1API(std::string host, int port, std::string user, std::string password,
                       std::string channel, CameraCap& record)
    : CameraAPI(host, port, user, password, channel)
{
    cap = record;
}

PanaFw1API::~PanaFw1API() {}
