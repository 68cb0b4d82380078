// SparkLAN cameras (driver key "sparklan"): one MJPEG stream over HTTP, the
// video configuration on the camera's web pages, pan and tilt steps. Made
// only by the factory.
#ifndef EKVANE_DRIVERS_CAMAPI_SPARKLAN_H
#define EKVANE_DRIVERS_CAMAPI_SPARKLAN_H

#include "platform/ekabi.h"

#include "driver/cameraapi.h"

#include <string>

class SparkLANAPI : public CameraAPI {
public:
    SparkLANAPI(std::string host, int port, std::string user, std::string password,
                std::string channel, CameraCap& record);
    ~SparkLANAPI() override;

    int SetStream(std::string resolution, std::string frameRate, std::string quality) override;
    int SetLiveStream(std::string resolution, std::string frameRate, std::string quality) override;
    int GetPathPort(std::string& path, int& port) override;
    int GetLivePathPort(std::string& path, int& port) override;
    int GetShotPathPort(std::string& path, int& port, SHOT_METHOD& method) override;
    int LensPTZ(PTZ_TYPE type) override;

    int GetParams(std::string page, CamParamMap& values);
    int SetParams(std::string page, CamParamMap values);
    std::string GetRealResoText(std::string resolution);
    std::string GetRealQualText(std::string quality);

private:
    int UpdateVideo(const std::string& resolution, const std::string& frameRate,
                    const std::string& quality);
};

#endif
