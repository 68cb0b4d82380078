// Sony cameras of the third generation (driver key "sonygen3"). Made only by the factory.
#ifndef EKVANE_DRIVERS_CAMAPI_SONY_GEN3_H
#define EKVANE_DRIVERS_CAMAPI_SONY_GEN3_H

#include "platform/ekabi.h"

#include "drivers/sonydriver.h"

#include <string>

class SONYAPI_GEN3 : public SonyDriver {
public:
    SONYAPI_GEN3(std::string host, int port, std::string user, std::string password,
                 std::string channel, CameraCap& record);
    ~SONYAPI_GEN3() override;
};

#endif
