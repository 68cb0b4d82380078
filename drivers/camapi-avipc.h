// AVIPC cameras, first generation (driver key "avipc"). Made only by the factory.
//
// One parameter script lists and updates dotted keys; presets are kept on the
// camera by name; MJPEG over HTTP and MPEG-4 over RTSP.
#ifndef EKVANE_DRIVERS_CAMAPI_AVIPC_H
#define EKVANE_DRIVERS_CAMAPI_AVIPC_H

#include "platform/ekabi.h"

#include "driver/cameraapi.h"

#include <map>
#include <string>

class AVIPCAPI : public CameraAPI {
public:
    AVIPCAPI(std::string host, int port, std::string user, std::string password,
             std::string channel, CameraCap& record);
    ~AVIPCAPI() override;

    int SetStream(std::string resolution, std::string frameRate, std::string quality) override;
    int SetLiveStream(std::string resolution, std::string frameRate, std::string quality) override;
    int SetPreset(int number, std::string name) override;
    int DelPreset(int number, std::string name) override;
    int GetPresets(std::map<int, std::string>& presets) override;
    int SetAudio(AUDIO_TYPE audio) override;
    int GetPathPort(std::string& path, int& port) override;
    int GetLivePathPort(std::string& path, int& port) override;
    int GetShotPathPort(std::string& path, int& port, SHOT_METHOD& method) override;
    int LensPTZ(PTZ_TYPE type) override;
    int LensPreset(int number, std::string name) override;

    // The key itself names the group.
    int GetParam(const std::string& key, std::string& value);
    int SetParam(const std::string& key, const std::string& value);
    int GetParams(const std::string& group, CamParamMap& params);
    int SetParams(const CamParamMap& params);
    static std::string GetRealQualText(const std::string& quality);
    // The preset's name: the listed value before its last "~".
    static std::string ParsePresetName(const std::string& value);

private:
    int UpdateStream(bool live, const std::string& resolution, const std::string& frameRate,
                     const std::string& quality);
    int StreamPath(const std::string& resolution, std::string& path, int& port);
    // A named-preset request ("?" + item + "=" + the encoded name); 6 counts as done.
    int PresetRequest(const char* path, const char* item, int number, const std::string& name);
};

#endif
