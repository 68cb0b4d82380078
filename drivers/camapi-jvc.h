// JVC cameras (driver key "jvc"). Made only by the factory.
//
// Named keys under "/api/param", MJPEG under "/api/video" with the frame rate
// in the stream path; the camera's own motion detection and its level.
#ifndef EKVANE_DRIVERS_CAMAPI_JVC_H
#define EKVANE_DRIVERS_CAMAPI_JVC_H

#include "platform/ekabi.h"

#include "driver/cameraapi.h"

#include <string>

class JVCAPI : public CameraAPI {
public:
    JVCAPI(std::string host, int port, std::string user, std::string password,
           std::string channel, CameraCap& record);
    ~JVCAPI() override;

    int SetStream(std::string resolution, std::string frameRate, std::string quality) override;
    int SetLiveStream(std::string resolution, std::string frameRate, std::string quality) override;
    int SetMotion() override;
    int SetMDParam(int sensitivity, int threshold, int percentage, int objectSize) override;
    int GetPathPort(std::string& path, int& port) override;
    int GetLivePathPort(std::string& path, int& port) override;
    int GetDetPathPort(std::string& path, int& port) override;
    int GetShotPathPort(std::string& path, int& port, SHOT_METHOD& method) override;
    int GetMDParam(int& sensitivity, int& threshold, int& percentage, int& objectSize) override;
    // The camera has no lens control: every move is refused, never reported
    // as made.
    int LensPTZ(PTZ_TYPE type) override;

    // Every key of the map in one read (values cut at their first "&").
    int GetParams(CamParamMap& params);
    int SetParams(const CamParamMap& params);
    int GetParam(const std::string& key, std::string& value);
    int SetParam(const std::string& key, const std::string& value);
    // The encoder's quality word; the "vga" column for the resolution "vga".
    static std::string GetRealQualText(const std::string& quality, const std::string& resolution);
    static std::string StringToLower(const std::string& text);
    // Whether the camera's detection is on (a status the camera does not
    // list is off): 0 with on set, or the failed read's result.
    int ChkMotionWin(bool& on);

private:
    int UpdateStream(bool live, const std::string& resolution, const std::string& frameRate,
                     const std::string& quality);
    int StreamPath(const std::string& frameRate, std::string& path, int& port);
};

#endif
