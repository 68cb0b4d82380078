/*
 * Hands the shared Mobotix driver an empty name list, and adds no behaviour beyond that.
 */
#include "drivers/camapi-mobotix.h"

MOBOTIXAPI::MOBOTIXAPI(std::string host, int port, std::string user, std::string password,
                       std::string channel, CameraCap& record)
    : MobotixDriver(host, port, user, password, channel, record, {})
{
}

MOBOTIXAPI::~MOBOTIXAPI() {}
