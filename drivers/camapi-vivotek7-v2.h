// Vivotek cameras of group 7, indexed parameter names (driver key "vivotek7v2"). Made only by the factory.
#ifndef EKVANE_DRIVERS_CAMAPI_VIVOTEK7_V2_H
#define EKVANE_DRIVERS_CAMAPI_VIVOTEK7_V2_H

#include "driver/cameraapi.h"

#include <string>

class Vivotek7v2API : public CameraAPI {
public:
    Vivotek7v2API(std::string host, int port, std::string user, std::string password,
                  std::string channel, CameraCap& record);
    ~Vivotek7v2API() override;
};

#endif
