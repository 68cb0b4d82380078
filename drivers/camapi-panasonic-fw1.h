// Panasonic cameras of the Fw1 firmware family (driver key "panasonicfw1"). Made only
// by the factory.
#ifndef EKVANE_DRIVERS_CAMAPI_PANASONIC_FW1_H
#define EKVANE_DRIVERS_CAMAPI_PANASONIC_FW1_H

#include "driver/cameraapi.h"

#include <map>
#include <string>

class PanaFw1API : public CameraAPI {
public:
    PanaFw1API(std::string host, int port, std::string user, std::string password,
               std::string channel, CameraCap& record);
    ~PanaFw1API() override;

    int SetStream(std::string resolution, std::string frameRate, std::string quality) override;
    int SetLiveStream(std::string resolution, std::string frameRate, std::string quality) override;
    int SetShotReso(std::string resolution) override;
    int SetPreset(int number, std::string name) override;
    int DelPreset(int number, std::string name) override;
    int GetPresets(std::map<int, std::string>& presets) override;
    int SetMDParam(int sensitivity, int threshold, int percentage, int objectSize) override;
    int SetAudio(AUDIO_TYPE audio) override;
    int GetPathPort(std::string& path, int& port) override;
    int GetLivePathPort(std::string& path, int& port) override;
    int GetDetPathPort(std::string& path, int& port) override;
    int GetShotPathPort(std::string& path, int& port, SHOT_METHOD& method) override;
    int GetMDParam(int& sensitivity, int& threshold, int& percentage, int& objectSize) override;
    int LensPTZ(PTZ_TYPE type) override;
    int LensPreset(int number, std::string name) override;

    int GetParam(const std::string& function, const std::string& name, std::string& value);
    int SetParam(const std::string& function, const std::string& name, const std::string& value);
    int GetParams(const std::string& function, CamParamMap& params);
    int SetParams(const std::string& function, const CamParamMap& params);
    std::string GetRealJpgQualText(const std::string& quality);

private:
    int SetStreamOf(const std::string& resolution, const std::string& frameRate,
                    const std::string& quality, std::string& storedResolution,
                    std::string& storedFrameRate, std::string& storedQuality);
    int StreamPath(const std::string& resolution, const std::string& frameRate,
                   const std::string& quality, std::string& path, int& port);
};

#endif
