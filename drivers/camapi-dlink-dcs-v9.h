// D-Link DCS cameras (driver key "dlinkdcsv9"). Made only by the factory.
#ifndef EKVANE_DRIVERS_CAMAPI_DLINK_DCS_V9_H
#define EKVANE_DRIVERS_CAMAPI_DLINK_DCS_V9_H

#include "driver/cameraapi.h"

#include <string>

class DLinkDCSV9API : public CameraAPI {
public:
    DLinkDCSV9API(std::string host, int port, std::string user, std::string password,
                  std::string channel, CameraCap& record);
    ~DLinkDCSV9API() override;
};

#endif
