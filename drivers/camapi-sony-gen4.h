// Sony cameras of the fourth generation (driver key "sonygen4"). Made only by the factory.
#ifndef EKVANE_DRIVERS_CAMAPI_SONY_GEN4_H
#define EKVANE_DRIVERS_CAMAPI_SONY_GEN4_H

#include "platform/ekabi.h"

#include "drivers/sonydriver.h"

#include <string>

class SONYAPI_GEN4 : public SonyDriver {
public:
    SONYAPI_GEN4(std::string host, int port, std::string user, std::string password,
                 std::string channel, CameraCap& record);
    ~SONYAPI_GEN4() override;
};

#endif
