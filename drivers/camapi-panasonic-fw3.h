// Panasonic cameras of the Fw3 firmware family (driver key "panasonicfw3"). Made only
// by the factory.
#ifndef EKVANE_DRIVERS_CAMAPI_PANASONIC_FW3_H
#define EKVANE_DRIVERS_CAMAPI_PANASONIC_FW3_H

#include "platform/ekabi.h"

#include "drivers/panasonicfwdriver.h"

#include <string>

class PanaFw3API : public PanaFwDriver {
public:
    PanaFw3API(std::string host, int port, std::string user, std::string password,
               std::string channel, CameraCap& record);
    ~PanaFw3API() override;
    std::string GetReal192QualText(const std::string& quality);
    std::string GetReal320QualText(const std::string& quality);
    std::string GetReal640QualText(const std::string& quality);
};

#endif
