/*
 * Hands the shared Mobotix driver the names of both eyes, and adds no behaviour beyond that.
 */
#include "drivers/camapi-mobotix-v2.h"

MOBOTIXAPI_V2::MOBOTIXAPI_V2(std::string host, int port, std::string user, std::string password,
                       std::string channel, CameraCap& record)
    : MobotixDriver(host, port, user, password, channel, record, {"left", "right"})
{
}

MOBOTIXAPI_V2::~MOBOTIXAPI_V2() {}
