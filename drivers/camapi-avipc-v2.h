// AVIPC cameras of the second generation (driver key "avipcv2"). Made only by the factory.
//
// The first generation's parameter script; nine numbered camera streams, one
// per codec and size, whose frame rate and compression are written apart;
// one camera-side motion window "ek_md_win" over the whole picture.
#ifndef EKVANE_DRIVERS_CAMAPI_AVIPC_V2_H
#define EKVANE_DRIVERS_CAMAPI_AVIPC_V2_H

#include "platform/ekabi.h"

#include "driver/cameraapi.h"

#include <string>

class AVIPCAPI_V2 : public CameraAPI {
public:
    AVIPCAPI_V2(std::string host, int port, std::string user, std::string password,
                std::string channel, CameraCap& record);
    ~AVIPCAPI_V2() override;

    int SetStream(std::string resolution, std::string frameRate, std::string quality) override;
    int SetLiveStream(std::string resolution, std::string frameRate, std::string quality) override;
    int SetMotion() override;
    int SetMDParam(int sensitivity, int threshold, int percentage, int objectSize) override;
    int SetAudio(AUDIO_TYPE audio) override;
    int GetPathPort(std::string& path, int& port) override;
    int GetLivePathPort(std::string& path, int& port) override;
    int GetDetPathPort(std::string& path, int& port) override;
    int GetShotPathPort(std::string& path, int& port, SHOT_METHOD& method) override;
    int GetMDParam(int& sensitivity, int& threshold, int& percentage, int& objectSize) override;

    int GetParams(const std::string& group, CamParamMap& params);
    int GetParam(const std::string& key, std::string& value);
    int SetParams(const CamParamMap& params);
    int SetParam(const std::string& key, const std::string& value);
    static std::string GetRealResoText(const std::string& resolution);
    static std::string GetRealQualText(const std::string& quality);
    static std::string GetRealMjpegVGAQualText(const std::string& quality);
    // The camera stream of the resolution under the recording video type; 0 for none.
    int GetRealStream(const std::string& resolution);
    // 0: the first window is "ek_md_win"; 1: it has another name; 2: unreadable.
    int ChkMotionWin();

private:
    int UpdateStream(const char* operation, bool live, const std::string& resolution,
                     const std::string& frameRate, const std::string& quality);
    int StreamPath(const std::string& resolution, std::string& path, int& port);
};

#endif
