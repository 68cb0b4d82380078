// Panasonic cameras of the Fw1 firmware family (driver key "panasonicfw1"). Made only
// by the factory.
#ifndef EKVANE_DRIVERS_CAMAPI_PANASONIC_FW1_H
#define EKVANE_DRIVERS_CAMAPI_PANASONIC_FW1_H

#include "platform/ekabi.h"

#include "drivers/panasonicfwdriver.h"

#include <string>

class PanaFw1API : public PanaFwDriver {
public:
    PanaFw1API(std::string host, int port, std::string user, std::string password,
               std::string channel, CameraCap& record);
    ~PanaFw1API() override;
};

#endif
