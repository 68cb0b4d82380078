#include "drivers/camapi-acti-tcm.h"

ACTiAPI_TCM::ACTiAPI_TCM(std::string host, int port, std::string user, std::string password,
                         std::string channel, CameraCap& record)
    : CameraAPI(host, port, user, password, channel)
{
    cap = record;
}

ACTiAPI_TCM::~ACTiAPI_TCM() {}
