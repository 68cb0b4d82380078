// LevelOne cameras, group 2 (driver key "level1gr2"). Made only by the factory.
//
// A tree of "root." parameters that "/cgi-bin/admin/param" lists by group and
// updates by name (written without "root."); MJPEG over HTTP or MPEG-4 over
// RTSP with the camera's RTSP server switched to match; motion windows M0 to
// M2; named presets; pan, tilt and zoom; audio.
#ifndef EKVANE_DRIVERS_CAMAPI_LEVELONE_GR2_H
#define EKVANE_DRIVERS_CAMAPI_LEVELONE_GR2_H

#include "platform/ekabi.h"

#include "driver/cameraapi.h"

#include <list>
#include <map>
#include <string>

class LevelOneGr2API : public CameraAPI {
public:
    LevelOneGr2API(std::string host, int port, std::string user, std::string password,
                   std::string channel, CameraCap& record);
    ~LevelOneGr2API() override;

    int SetVdoStmType(VIDEO_TYPE video, STREAMING_TYPE streaming) override;
    int SetStream(std::string resolution, std::string frameRate, std::string quality) override;
    int SetLiveStream(std::string resolution, std::string frameRate, std::string quality) override;
    int SetPreset(int number, std::string name) override;
    int DelPreset(int number, std::string name) override;
    int GetPresets(std::map<int, std::string>& presets) override;
    int SetMotion() override;
    int SetMDParam(int sensitivity, int threshold, int percentage, int objectSize) override;
    int SetAudio(AUDIO_TYPE audio) override;
    int GetPathPort(std::string& path, int& port) override;
    int GetLivePathPort(std::string& path, int& port) override;
    int GetShotPathPort(std::string& path, int& port, SHOT_METHOD& method) override;
    int GetMDParam(int& sensitivity, int& threshold, int& percentage, int& objectSize) override;
    int LensPTZ(PTZ_TYPE type) override;
    int LensPreset(int number, std::string name) override;

    // Reads take full "root." names; writes the names without it.
    int GetParams(const std::string& group, CamParamMap& params);
    int SetParams(const CamParamMap& params);
    int GetParam(const std::string& name, std::string& value);
    int SetParam(const std::string& name, const std::string& value);
    static std::string GetRealJpgQualText(const std::string& quality);
    static std::string GetRealMp4QualText(const std::string& quality);
    // The camera's resolutions: the entries before each comma, CR or LF.
    int GetCamResoList(std::list<std::string>& resolutions);
    // "D1", "CIF" and "QCIF" as this camera's sizes; any other word as it is.
    std::string GetRealResoText(const std::string& resolution);
    // Whether one of the windows M0 to M2 is on.
    int ChkMotionWin(bool& on);
    // Window M0 on over the whole picture.
    int AddMaxMotionWin();

private:
    int UpdateStream(bool live, const std::string& resolution, const std::string& frameRate,
                     const std::string& quality);
    int PresetRequest(const std::string& path, const char* item, const std::string& name);
};

#endif
