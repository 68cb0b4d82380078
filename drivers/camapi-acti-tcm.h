// ACTi TCM cameras (also H.264) (driver key "actitcm"). Made only by the factory.
#ifndef EKVANE_DRIVERS_CAMAPI_ACTI_TCM_H
#define EKVANE_DRIVERS_CAMAPI_ACTI_TCM_H

#include "driver/cameraapi.h"

#include <string>

class ACTiAPI_TCM : public CameraAPI {
public:
    ACTiAPI_TCM(std::string host, int port, std::string user, std::string password,
                std::string channel, CameraCap& record);
    ~ACTiAPI_TCM() override;
};

#endif
