// Sony cameras of the second generation (driver key "sonygen2"). Made only by the factory.
#ifndef EKVANE_DRIVERS_CAMAPI_SONY_GEN2_H
#define EKVANE_DRIVERS_CAMAPI_SONY_GEN2_H

#include "driver/cameraapi.h"

#include <map>
#include <string>

class SonyCamera;

class SONYAPI_GEN2 : public CameraAPI {
public:
    SONYAPI_GEN2(std::string host, int port, std::string user, std::string password,
                 std::string channel, CameraCap& record);
    ~SONYAPI_GEN2() override;

    int SetVdoStmType(VIDEO_TYPE video, STREAMING_TYPE streaming) override;
    int SetStream(std::string resolution, std::string frameRate, std::string quality) override;
    int SetLiveStream(std::string resolution, std::string frameRate, std::string quality) override;
    int SetPreset(int number, std::string name) override;
    int DelPreset(int number, std::string name) override;
    int GetPresets(std::map<int, std::string>& presets) override;
    int GetPathPort(std::string& path, int& port) override;
    int GetLivePathPort(std::string& path, int& port) override;
    int GetShotPathPort(std::string& path, int& port, SHOT_METHOD& method) override;
    int LensPTZ(PTZ_TYPE type) override;
    int LensPreset(int number, std::string name) override;

    int GetParam(const std::string& group, const std::string& key, std::string& value);
    int GetParams(const std::string& group, CamParamMap& params);
    int SetParam(const std::string& cgi, const std::string& key, const std::string& value);
    int SetParams(const std::string& cgi, const CamParamMap& params);
    std::string GetRealResoText(const std::string& resolution);
    std::string GetRealJPEGQualText(const std::string& quality);

private:
    SonyCamera Camera();
    int SetPictureOf(const std::string& resolution, const std::string& frameRate,
                     const std::string& quality, std::string& storedResolution,
                     std::string& storedFrameRate, std::string& storedQuality);
};

#endif
