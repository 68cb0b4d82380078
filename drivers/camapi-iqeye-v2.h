// IQeye cameras, version 2 interface (driver key "iqeyev2"). Made only by the factory.
#ifndef EKVANE_DRIVERS_CAMAPI_IQEYE_V2_H
#define EKVANE_DRIVERS_CAMAPI_IQEYE_V2_H

#include "driver/cameraapi.h"

#include <string>

class IQEYEAPI_V2 : public CameraAPI {
public:
    IQEYEAPI_V2(std::string host, int port, std::string user, std::string password,
                std::string channel, CameraCap& record);
    ~IQEYEAPI_V2() override;

protected:
    // Full-picture width and height (decimal text), fixed at construction.
    std::string width;
    std::string height;
};

#endif
