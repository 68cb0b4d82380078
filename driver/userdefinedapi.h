// The driver of a camera that the user entered by hand with one MJPEG path:
// that path serves recording, live view and snapshots; everything else keeps
// the base defaults.
#ifndef EKVANE_DRIVER_USERDEFINEDAPI_H
#define EKVANE_DRIVER_USERDEFINEDAPI_H

#include "platform/ekabi.h"

#include "driver/cameraapi.h"

#include <string>

class UserDefinedCameraAPI : public CameraAPI {
public:
    // Note the order: channel before path (the factory takes path first).
    UserDefinedCameraAPI(std::string host, int port, std::string user, std::string password,
                         std::string channel, std::string path);
    ~UserDefinedCameraAPI() override;

    int GetPathPort(std::string& path, int& port) override;
    int GetLivePathPort(std::string& path, int& port) override;
    int GetShotPathPort(std::string& path, int& port, SHOT_METHOD& method) override;

private:
    std::string streamPath;   // always begins with "/"
};

#endif
