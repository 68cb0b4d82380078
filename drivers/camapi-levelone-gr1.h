// LevelOne cameras of model group 1 (driver key "level1gr1"). Made only by the factory.
#ifndef EKVANE_DRIVERS_CAMAPI_LEVELONE_GR1_H
#define EKVANE_DRIVERS_CAMAPI_LEVELONE_GR1_H

#include "driver/cameraapi.h"

#include <string>

class LevelOneGr1API : public CameraAPI {
public:
    LevelOneGr1API(std::string host, int port, std::string user, std::string password,
                   std::string channel, CameraCap& record);
    ~LevelOneGr1API() override;
};

#endif
