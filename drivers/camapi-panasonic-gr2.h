// Panasonic cameras of group 2 (driver key "panasonicgr2"): settings from
// "/cgi-bin/getdata" as "NAME,value" lines, a fresh stream UID for every
// stream path, the JPEG quality, a fixed motion area, presets 1 to the
// model's count. Made only by the factory.
#ifndef EKVANE_DRIVERS_CAMAPI_PANASONIC_GR2_H
#define EKVANE_DRIVERS_CAMAPI_PANASONIC_GR2_H

#include "platform/ekabi.h"

#include "driver/cameraapi.h"

#include <string>

class PanasonicGr2API : public CameraAPI {
public:
    PanasonicGr2API(std::string host, int port, std::string user, std::string password,
                    std::string channel, CameraCap& record);
    ~PanasonicGr2API() override;

    int SetStream(std::string resolution, std::string frameRate, std::string quality) override;
    int SetLiveStream(std::string resolution, std::string frameRate, std::string quality) override;
    int SetShotReso(std::string resolution) override;
    int SetPreset(int number, std::string name) override;
    int DelPreset(int number, std::string name) override;
    int SetMotion() override;
    int SetMDParam(int sensitivity, int threshold, int percentage, int objectSize) override;
    int GetPathPort(std::string& path, int& port) override;
    int GetLivePathPort(std::string& path, int& port) override;
    int GetShotPathPort(std::string& path, int& port, SHOT_METHOD& method) override;
    int GetMDParam(int& sensitivity, int& threshold, int& percentage, int& objectSize) override;
    int LensPTZ(PTZ_TYPE type) override;
    int LensPreset(int number, std::string name) override;

    // One setting of the list without its lead character ("" for an empty value).
    int GetParam(const std::string& key, std::string& value);
    int GetUid(VIDEO_TYPE video, std::string& uid);
    std::string GetRealResoText(const std::string& resolution);
    std::string GetRealQualText(const std::string& quality);
    std::string SenIntToStrText(int sensitivity);
    int SenStrToIntText(const std::string& word);

private:
    int SetStreamOf(const std::string& resolution, const std::string& frameRate,
                    const std::string& quality, std::string& storedResolution,
                    std::string& storedFrameRate, std::string& storedQuality);
    int StreamPath(const std::string& resolution, const std::string& frameRate, std::string& path,
                   int& port);
    int ReadSense(std::string& word);
    int CheckPresetNumber(int number, bool zeroOnly);
};

#endif
