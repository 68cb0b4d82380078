// AXIS cameras of the first parameter generation (driver key "axis"). Made only by the factory.
#ifndef EKVANE_DRIVERS_CAMAPI_AXIS_H
#define EKVANE_DRIVERS_CAMAPI_AXIS_H

#include "driver/cameraapi.h"

#include <string>

class AXISAPI : public CameraAPI {
public:
    AXISAPI(std::string host, int port, std::string user, std::string password,
            std::string channel, CameraCap& record);
    ~AXISAPI() override;
};

#endif
