// AXIS video servers with several image sources (driver key "axisv3s"). Made only by the factory.
#ifndef EKVANE_DRIVERS_CAMAPI_AXIS_V3S_H
#define EKVANE_DRIVERS_CAMAPI_AXIS_V3S_H

#include "driver/cameraapi.h"

#include <string>

class AXISAPI_V3S : public CameraAPI {
public:
    AXISAPI_V3S(std::string host, int port, std::string user, std::string password,
                std::string channel, CameraCap& record);
    ~AXISAPI_V3S() override;
};

#endif
