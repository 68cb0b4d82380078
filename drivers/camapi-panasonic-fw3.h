// Panasonic cameras of firmware group 3 (driver key "panasonicfw3"). Made only by the factory.
#ifndef EKVANE_DRIVERS_CAMAPI_PANASONIC_FW3_H
#define EKVANE_DRIVERS_CAMAPI_PANASONIC_FW3_H

#include "driver/cameraapi.h"

#include <string>

class PanaFw3API : public CameraAPI {
public:
    PanaFw3API(std::string host, int port, std::string user, std::string password,
               std::string channel, CameraCap& record);
    ~PanaFw3API() override;
};

#endif
