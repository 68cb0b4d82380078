// Vivotek cameras of group 7, flat parameter names (driver key "vivotek7v1"). Made only by the factory.
#ifndef EKVANE_DRIVERS_CAMAPI_VIVOTEK7_V1_H
#define EKVANE_DRIVERS_CAMAPI_VIVOTEK7_V1_H

#include "driver/cameraapi.h"

#include <string>

class Vivotek7v1API : public CameraAPI {
public:
    Vivotek7v1API(std::string host, int port, std::string user, std::string password,
                  std::string channel, CameraCap& record);
    ~Vivotek7v1API() override;
};

#endif
