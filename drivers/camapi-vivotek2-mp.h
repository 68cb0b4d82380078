// Vivotek megapixel cameras: indexed names, H.264 and a detection stream (driver key "vivotek2mp"). Made only by the factory; its operations are the
// shared Vivotek parameter protocol over this class's keys (drivers/vivotekconfig.h).
#ifndef EKVANE_DRIVERS_CAMAPI_VIVOTEK2_MP_H
#define EKVANE_DRIVERS_CAMAPI_VIVOTEK2_MP_H

#include "platform/ekabi.h"

#include "driver/cameraapi.h"
#include "drivers/vivotekconfig.h"

#include <map>
#include <string>

class Vivotek2MPAPI : public CameraAPI {
    VIVOTEK_CONFIGURING_DECLARE(Vivotek2MPAPI)
};

#endif
