// AXIS M7 video encoders of the V5 firmware (driver key "axisv5m7"). Made only by the factory.
#ifndef EKVANE_DRIVERS_CAMAPI_AXIS_V5_M7_H
#define EKVANE_DRIVERS_CAMAPI_AXIS_V5_M7_H

#include "driver/cameraapi.h"

#include <string>

class AXISAPI_V5_M7 : public CameraAPI {
public:
    AXISAPI_V5_M7(std::string host, int port, std::string user, std::string password,
                  std::string channel, CameraCap& record);
    ~AXISAPI_V5_M7() override;
};

#endif
