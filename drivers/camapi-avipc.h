// AVIPC cameras (driver key "avipc"). Made only by the factory.
#ifndef EKVANE_DRIVERS_CAMAPI_AVIPC_H
#define EKVANE_DRIVERS_CAMAPI_AVIPC_H

#include "driver/cameraapi.h"

#include <string>

class AVIPCAPI : public CameraAPI {
public:
    AVIPCAPI(std::string host, int port, std::string user, std::string password,
             std::string channel, CameraCap& record);
    ~AVIPCAPI() override;
};

#endif
