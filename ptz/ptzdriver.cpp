/*
 * Loads the camera's row on every call and hands its address, login, vendor and model to the
 * driver factory; a failed load returns null before the factory is asked.
 */
#include "ptz/ptzdriver.h"

#include "camera/camera.h"
#include "driver/camapifactory.h"
#include "foundation/ekdiag.h"

CameraAPI* PtzNewCameraDriver(int camId)
{
    Camera camera;
    if (camera.Load(camId, 0) != 0) {
        EKLOGERR("Get camera info. [%d] failed.", camId);
        return nullptr;
    }
    CameraAPI* driver = newCameraAPI(camera.GetHost(), camera.GetPort(), camera.GetUsername(),
                                     camera.GetPassword(), camera.GetVendor(), camera.GetModel(),
                                     camera.GetCH());
    if (!driver)
        EKLOGERR("Get camera API failed.");
    return driver;
}
