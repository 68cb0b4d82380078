// AVIPC cameras of the second generation (driver key "avipcv2"). Made only by the factory.
#ifndef EKVANE_DRIVERS_CAMAPI_AVIPC_V2_H
#define EKVANE_DRIVERS_CAMAPI_AVIPC_V2_H

#include "driver/cameraapi.h"

#include <string>

class AVIPCAPI_V2 : public CameraAPI {
public:
    AVIPCAPI_V2(std::string host, int port, std::string user, std::string password,
                std::string channel, CameraCap& record);
    ~AVIPCAPI_V2() override;
};

#endif
