// Edimax cameras, version 2 interface (driver key "edimaxv2"). Made only by the factory.
#ifndef EKVANE_DRIVERS_CAMAPI_EDIMAX_V2_H
#define EKVANE_DRIVERS_CAMAPI_EDIMAX_V2_H

#include "driver/cameraapi.h"

#include <string>

class EDIMAXAPI_V2 : public CameraAPI {
public:
    EDIMAXAPI_V2(std::string host, int port, std::string user, std::string password,
                 std::string channel, CameraCap& record);
    ~EDIMAXAPI_V2() override;
};

#endif
