// ACTi cameras (MJPEG and MPEG-4 over RTSP) (driver key "acti"). Made only by the factory.
#ifndef EKVANE_DRIVERS_CAMAPI_ACTI_H
#define EKVANE_DRIVERS_CAMAPI_ACTI_H

#include "driver/cameraapi.h"

#include <string>

class ACTiAPI : public CameraAPI {
public:
    ACTiAPI(std::string host, int port, std::string user, std::string password,
            std::string channel, CameraCap& record);
    ~ACTiAPI() override;
};

#endif
