// A driver made by the factory from the camera catalogue that ships with the
// library, talking to the fixture's fake camera.
#ifndef EKVANE_TESTS_DRIVERS_SAMPLECATALOGUE_H
#define EKVANE_TESTS_DRIVERS_SAMPLECATALOGUE_H

#include "driver/camapifactory.h"
#include "platform/syspaths.h"
#include "support/catalogdriver.h"
#include "support/temproot.h"

#include <string>

// Puts the shipped camera support file where the catalogue reads it.
inline bool InstallSampleCatalogue()
{
    return WriteFile(EKSysPath(EK_PATH_CAMERA_SUPPORT_CONF),
                     ReadFile(EKVANE_SOURCE_DIR "/platform/catalogue/camera_support.conf"));
}

// Installs the shipped catalogue and makes the driver of vendor and model.
inline void UseSampleCatalogue(CatalogDriver& t, const std::string& vendor, const std::string& model)
{
    InstallSampleCatalogue();
    t.driver = CatalogDriverPtr(
        newCameraAPI("127.0.0.1", t.camera.port(), t.user, t.password, vendor, model, t.channel),
        releaseCameraAPI);
}

#endif
