// Vivotek megapixel cameras (driver key "vivotek2mp"). Made only by the factory.
#ifndef EKVANE_DRIVERS_CAMAPI_VIVOTEK2_MP_H
#define EKVANE_DRIVERS_CAMAPI_VIVOTEK2_MP_H

#include "driver/cameraapi.h"

#include <string>

class Vivotek2MPAPI : public CameraAPI {
public:
    Vivotek2MPAPI(std::string host, int port, std::string user, std::string password,
                  std::string channel, CameraCap& record);
    ~Vivotek2MPAPI() override;
};

#endif
