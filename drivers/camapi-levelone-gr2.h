// LevelOne cameras of model group 2 (driver key "level1gr2"). Made only by the factory.
#ifndef EKVANE_DRIVERS_CAMAPI_LEVELONE_GR2_H
#define EKVANE_DRIVERS_CAMAPI_LEVELONE_GR2_H

#include "driver/cameraapi.h"

#include <string>

class LevelOneGr2API : public CameraAPI {
public:
    LevelOneGr2API(std::string host, int port, std::string user, std::string password,
                   std::string channel, CameraCap& record);
    ~LevelOneGr2API() override;
};

#endif
