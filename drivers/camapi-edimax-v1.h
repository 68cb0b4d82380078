// Edimax cameras, version 1 interface (driver key "edimaxv1"): MJPEG over
// HTTP, the image stream I0, pan and tilt. Made only by the factory.
#ifndef EKVANE_DRIVERS_CAMAPI_EDIMAX_V1_H
#define EKVANE_DRIVERS_CAMAPI_EDIMAX_V1_H

#include "platform/ekabi.h"

#include "driver/cameraapi.h"

#include <string>

class EDIMAXAPI_V1 : public CameraAPI {
public:
    EDIMAXAPI_V1(std::string host, int port, std::string user, std::string password,
                 std::string channel, CameraCap& record);
    ~EDIMAXAPI_V1() override;

    int SetStream(std::string resolution, std::string frameRate, std::string quality) override;
    int SetLiveStream(std::string resolution, std::string frameRate, std::string quality) override;
    int GetPathPort(std::string& path, int& port) override;
    int GetLivePathPort(std::string& path, int& port) override;
    int GetShotPathPort(std::string& path, int& port, SHOT_METHOD& method) override;
    int LensPTZ(PTZ_TYPE type) override;

    int GetParams(std::string group, CamParamMap& params);
    int SetParams(CamParamMap& params);
    int GetParam(std::string group, std::string key, std::string& value);
    // One "key=value" text; the empty text sends nothing.
    int SetParam(std::string assignment);
    std::string GetRealQualText(std::string quality);
};

#endif
