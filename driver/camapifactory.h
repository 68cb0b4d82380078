// The driver factory: the one place where camera drivers are made. A model's
// driver key picks a vendor driver; a model that only the model file
// describes gets the model-driven driver; any other model gets none.
#ifndef EKVANE_DRIVER_CAMAPIFACTORY_H
#define EKVANE_DRIVER_CAMAPIFACTORY_H

#include "platform/ekabi.h"

#include "driver/cameraapi.h"

#include <string>

// A new driver that the caller hands back to releaseCameraAPI, or null when
// neither the support file nor the model file knows the model. It connects
// to nothing.
CameraAPI* newCameraAPI(std::string host, int port, std::string user, std::string password,
                        std::string vendor, std::string model, std::string channel);

// The test seam of the factory: while a maker is installed, newCameraAPI
// hands back whatever it makes (null included). Null restores the factory.
typedef CameraAPI* (*CameraAPIMaker)(std::string host, int port, std::string user,
                                     std::string password, std::string vendor, std::string model,
                                     std::string channel);
void CamApiInstallMaker(CameraAPIMaker maker);

// A new UserDefinedCameraAPI serving path (a camera entered by hand). Note
// the order: path before channel.
CameraAPI* newUserDefinedAPI(std::string host, int port, std::string user, std::string password,
                             std::string path, std::string channel);

// The driver keys of the vendor drivers, in the order they are compared.
// (null outside 0 to CamApiDriverKeyCount() - 1).
const char* CamApiDriverKey(int index);
int CamApiDriverKeyCount();

#endif
