// Mobotix cameras with two image sensors, the left and the right eye (driver
// key "mobotixv2"); a picture setting goes to both eyes. Made only by the factory.
#ifndef EKVANE_DRIVERS_CAMAPI_MOBOTIX_V2_H
#define EKVANE_DRIVERS_CAMAPI_MOBOTIX_V2_H

#include "platform/ekabi.h"

#include "drivers/mobotixdriver.h"

#include <string>

class MOBOTIXAPI_V2 : public MobotixDriver {
public:
    MOBOTIXAPI_V2(std::string host, int port, std::string user, std::string password,
               std::string channel, CameraCap& record);
    ~MOBOTIXAPI_V2() override;
};

#endif
