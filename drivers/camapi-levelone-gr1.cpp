#include "drivers/camapi-levelone-gr1.h"

LevelOneGr1API::LevelOneGr1API(std::string host, int port, std::string user, std::string password,
                               std::string channel, CameraCap& record)
    : CameraAPI(host, port, user, password, channel)
{
    cap = record;
}

LevelOneGr1API::~LevelOneGr1API() {}
