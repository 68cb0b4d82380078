// Y-cam cameras (driver key "ycam"): the "/form/" pages, recording and live
// streams (form numbers 1 and 2), audio, motion windows 1 to 4. Made only by
// the factory.
#ifndef EKVANE_DRIVERS_CAMAPI_YCAM_H
#define EKVANE_DRIVERS_CAMAPI_YCAM_H

#include "platform/ekabi.h"

#include "driver/cameraapi.h"

#include <string>

class YCAMAPI : public CameraAPI {
public:
    YCAMAPI(std::string host, int port, std::string user, std::string password,
            std::string channel, CameraCap& record);
    ~YCAMAPI() override;

    int SetStream(std::string resolution, std::string frameRate, std::string quality) override;
    int SetLiveStream(std::string resolution, std::string frameRate, std::string quality) override;
    int SetMotion() override;
    int SetMDParam(int sensitivity, int threshold, int percentage, int objectSize) override;
    int SetAudio(AUDIO_TYPE audio) override;
    int GetPathPort(std::string& path, int& port) override;
    int GetLivePathPort(std::string& path, int& port) override;
    int GetShotPathPort(std::string& path, int& port, SHOT_METHOD& method) override;
    int GetMDParam(int& sensitivity, int& threshold, int& percentage, int& objectSize) override;

    int GetParam(std::string form, std::string key, std::string& value);
    int GetParams(std::string form, CamParamMap& values);
    int SetParam(std::string form, std::string key, std::string value);
    int SetParams(std::string form, CamParamMap& values);
    std::string GetRealResoText(std::string word);
    std::string GetRealJpgQualText(std::string word);
    std::string GetRealMp4QualText(std::string word);
    // Whether one of the four windows is on, read in order until one is (a
    // window the camera does not list ends it: off): 0 with on set, or the
    // failed read's result.
    int ChkMotionWin(bool& on);

private:
    int UpdateStream(int type, const std::string& resolution, const std::string& frameRate,
                     const std::string& quality);
    int StreamPath(const char* mjpeg, const char* mpeg4, std::string& path, int& port);
    int ReadWindow(CamParamMap& window);
};

#endif
