// IQeye cameras, version 1 interface (driver key "iqeyev1"). Made only by the factory.
#ifndef EKVANE_DRIVERS_CAMAPI_IQEYE_V1_H
#define EKVANE_DRIVERS_CAMAPI_IQEYE_V1_H

#include "driver/cameraapi.h"

#include <string>

class IQEYEAPI_V1 : public CameraAPI {
public:
    IQEYEAPI_V1(std::string host, int port, std::string user, std::string password,
                std::string channel, CameraCap& record);
    ~IQEYEAPI_V1() override;
};

#endif
