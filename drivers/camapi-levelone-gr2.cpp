#include "drivers/camapi-levelone-gr2.h"

LevelOneGr2API::LevelOneGr2API(std::string host, int port, std::string user, std::string password,
                               std::string channel, CameraCap& record)
    : CameraAPI(host, port, user, password, channel)
{
    cap = record;
}

LevelOneGr2API::~LevelOneGr2API() {}
