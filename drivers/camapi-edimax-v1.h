// Edimax cameras, version 1 interface (driver key "edimaxv1"). Made only by the factory.
#ifndef EKVANE_DRIVERS_CAMAPI_EDIMAX_V1_H
#define EKVANE_DRIVERS_CAMAPI_EDIMAX_V1_H

#include "driver/cameraapi.h"

#include <string>

class EDIMAXAPI_V1 : public CameraAPI {
public:
    EDIMAXAPI_V1(std::string host, int port, std::string user, std::string password,
                 std::string channel, CameraCap& record);
    ~EDIMAXAPI_V1() override;
};

#endif
