// Vivotek cameras of function group 2 (driver key "vivotek2"). Made only by the factory.
#ifndef EKVANE_DRIVERS_CAMAPI_VIVOTEK2_H
#define EKVANE_DRIVERS_CAMAPI_VIVOTEK2_H

#include "driver/cameraapi.h"

#include <string>

class Vivotek2API : public CameraAPI {
public:
    Vivotek2API(std::string host, int port, std::string user, std::string password,
                std::string channel, CameraCap& record);
    ~Vivotek2API() override;
};

#endif
