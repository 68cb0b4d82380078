// Panasonic cameras of firmware group 1 (driver key "panasonicfw1"). Made only by the factory.
#ifndef EKVANE_DRIVERS_CAMAPI_PANASONIC_FW1_H
#define EKVANE_DRIVERS_CAMAPI_PANASONIC_FW1_H

#include "driver/cameraapi.h"

#include <string>

class PanaFw1API : public CameraAPI {
public:
    PanaFw1API(std::string host, int port, std::string user, std::string password,
               std::string channel, CameraCap& record);
    ~PanaFw1API() override;
};

#endif
