// JVC cameras (driver key "jvc"). Made only by the factory.
#ifndef EKVANE_DRIVERS_CAMAPI_JVC_H
#define EKVANE_DRIVERS_CAMAPI_JVC_H

#include "driver/cameraapi.h"

#include <string>

class JVCAPI : public CameraAPI {
public:
    JVCAPI(std::string host, int port, std::string user, std::string password,
           std::string channel, CameraCap& record);
    ~JVCAPI() override;
};

#endif
