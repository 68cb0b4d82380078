#include "drivers/camapi-panasonic-gr2.h"

PanasonicGr2API::PanasonicGr2API(std::string host, int port, std::string user, std::string password,
                                 std::string channel, CameraCap& record)
    : CameraAPI(host, port, user, password, channel)
{
    cap = record;
}

PanasonicGr2API::~PanasonicGr2API() {}
