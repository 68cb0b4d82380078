// Mobotix cameras of the second generation (driver key "mobotixv2"). Made only by the factory.
#ifndef EKVANE_DRIVERS_CAMAPI_MOBOTIX_V2_H
#define EKVANE_DRIVERS_CAMAPI_MOBOTIX_V2_H

#include "driver/cameraapi.h"

#include <string>

class MOBOTIXAPI_V2 : public CameraAPI {
public:
    MOBOTIXAPI_V2(std::string host, int port, std::string user, std::string password,
                  std::string channel, CameraCap& record);
    ~MOBOTIXAPI_V2() override;
};

#endif
