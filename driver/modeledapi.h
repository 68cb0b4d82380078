// The driver of a camera that has no driver class but a description in the
// platform's model file: MJPEG over HTTP at the description's video source,
// snapshots from its snapshot path or else from the stream, lens moves by
// requesting the move's path. Everything else keeps the base defaults.
#ifndef EKVANE_DRIVER_MODELEDAPI_H
#define EKVANE_DRIVER_MODELEDAPI_H

#include "platform/ekabi.h"

#include "driver/cameraapi.h"

#include <map>
#include <string>

class ModeledAPI : public CameraAPI {
public:
    // description: the map that loadCameraModel filled; a missing key reads
    // as the empty text.
    ModeledAPI(std::string host, int port, std::string user, std::string password,
               std::string channel, std::map<std::string, std::string>& description);
    ~ModeledAPI() override;

    int GetPathPort(std::string& path, int& port) override;
    int GetLivePathPort(std::string& path, int& port) override;
    int GetShotPathPort(std::string& path, int& port, SHOT_METHOD& method) override;
    int LensPTZ(PTZ_TYPE type) override;

private:
    const std::string& MovePath(int type) const;

    // Paths on the camera's HTTP port, as the description gives them.
    std::string videoSource;
    std::string snapshot;
    std::string panLeft;
    std::string panRight;
    std::string tiltUp;
    std::string tiltDown;
    std::string zoomIn;
    std::string zoomOut;
    std::string home;
    std::string stop;
};

#endif
