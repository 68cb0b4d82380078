// SparkLAN cameras (driver key "sparklan"). Made only by the factory.
#ifndef EKVANE_DRIVERS_CAMAPI_SPARKLAN_H
#define EKVANE_DRIVERS_CAMAPI_SPARKLAN_H

#include "driver/cameraapi.h"

#include <string>

class SparkLANAPI : public CameraAPI {
public:
    SparkLANAPI(std::string host, int port, std::string user, std::string password,
                std::string channel, CameraCap& record);
    ~SparkLANAPI() override;
};

#endif
