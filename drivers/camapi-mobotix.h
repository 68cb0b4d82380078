// Mobotix cameras (driver key "mobotix"). Made only by the factory.
#ifndef EKVANE_DRIVERS_CAMAPI_MOBOTIX_H
#define EKVANE_DRIVERS_CAMAPI_MOBOTIX_H

#include "platform/ekabi.h"

#include "drivers/mobotixdriver.h"

#include <string>

class MOBOTIXAPI : public MobotixDriver {
public:
    MOBOTIXAPI(std::string host, int port, std::string user, std::string password,
               std::string channel, CameraCap& record);
    ~MOBOTIXAPI() override;
};

#endif
