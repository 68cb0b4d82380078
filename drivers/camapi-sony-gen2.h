// Sony cameras of the second generation (driver key "sonygen2"). Made only by the factory.
#ifndef EKVANE_DRIVERS_CAMAPI_SONY_GEN2_H
#define EKVANE_DRIVERS_CAMAPI_SONY_GEN2_H

#include "platform/ekabi.h"

#include "drivers/sonydriver.h"

#include <string>

class SONYAPI_GEN2 : public SonyDriver {
public:
    SONYAPI_GEN2(std::string host, int port, std::string user, std::string password,
                 std::string channel, CameraCap& record);
    ~SONYAPI_GEN2() override;
};

#endif
