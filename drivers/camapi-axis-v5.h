// AXIS cameras of the V5 firmware (driver key "axisv5"). Made only by the factory.
#ifndef EKVANE_DRIVERS_CAMAPI_AXIS_V5_H
#define EKVANE_DRIVERS_CAMAPI_AXIS_V5_H

#include "driver/cameraapi.h"

#include <string>

class AXISAPI_V5 : public CameraAPI {
public:
    AXISAPI_V5(std::string host, int port, std::string user, std::string password,
               std::string channel, CameraCap& record);
    ~AXISAPI_V5() override;
};

#endif
