// Panasonic cameras of group 2 (driver key "panasonicgr2"). Made only by the factory.
#ifndef EKVANE_DRIVERS_CAMAPI_PANASONIC_GR2_H
#define EKVANE_DRIVERS_CAMAPI_PANASONIC_GR2_H

#include "driver/cameraapi.h"

#include <string>

class PanasonicGr2API : public CameraAPI {
public:
    PanasonicGr2API(std::string host, int port, std::string user, std::string password,
                    std::string channel, CameraCap& record);
    ~PanasonicGr2API() override;
};

#endif
