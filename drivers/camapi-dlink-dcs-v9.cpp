#include "drivers/camapi-dlink-dcs-v9.h"

DLinkDCSV9API::DLinkDCSV9API(std::string host, int port, std::string user, std::string password,
                             std::string channel, CameraCap& record)
    : CameraAPI(host, port, user, password, channel)
{
    cap = record;
}

DLinkDCSV9API::~DLinkDCSV9API() {}
