// Y-cam cameras (driver key "ycam"). Made only by the factory.
#ifndef EKVANE_DRIVERS_CAMAPI_YCAM_H
#define EKVANE_DRIVERS_CAMAPI_YCAM_H

#include "driver/cameraapi.h"

#include <string>

class YCAMAPI : public CameraAPI {
public:
    YCAMAPI(std::string host, int port, std::string user, std::string password,
            std::string channel, CameraCap& record);
    ~YCAMAPI() override;
};

#endif
