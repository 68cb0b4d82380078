// Vivotek cameras of group 7 with indexed parameter names, a recording and a live stream (driver key "vivotek7v2"). Made only by the factory; its operations are the
// shared Vivotek parameter protocol over this class's keys (drivers/vivotekconfig.h).
#ifndef EKVANE_DRIVERS_CAMAPI_VIVOTEK7_V2_H
#define EKVANE_DRIVERS_CAMAPI_VIVOTEK7_V2_H

#include "platform/ekabi.h"

#include "driver/cameraapi.h"
#include "drivers/vivotekconfig.h"

#include <map>
#include <string>

class Vivotek7v2API : public CameraAPI {
    VIVOTEK_CONFIGURING_DECLARE(Vivotek7v2API)
};

#endif
