// AXIS video servers of the V5 firmware (driver key "axisv5s"). Made only by the factory.
#ifndef EKVANE_DRIVERS_CAMAPI_AXIS_V5S_H
#define EKVANE_DRIVERS_CAMAPI_AXIS_V5S_H

#include "driver/cameraapi.h"

#include <string>

class AXISAPI_V5S : public CameraAPI {
public:
    AXISAPI_V5S(std::string host, int port, std::string user, std::string password,
                std::string channel, CameraCap& record);
    ~AXISAPI_V5S() override;
};

#endif
