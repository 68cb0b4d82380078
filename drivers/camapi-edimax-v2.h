// Edimax cameras, version 2 interface (driver key "edimaxv2"): MJPEG over
// HTTP and MPEG-4 over RTSP, the image streams I0 and I1, the pixel mode of
// IC-3010 and IC-3010Wg, camera-side motion in window 1. Made only by the
// factory.
#ifndef EKVANE_DRIVERS_CAMAPI_EDIMAX_V2_H
#define EKVANE_DRIVERS_CAMAPI_EDIMAX_V2_H

#include "platform/ekabi.h"

#include "driver/cameraapi.h"

#include <string>

class EDIMAXAPI_V2 : public CameraAPI {
public:
    EDIMAXAPI_V2(std::string host, int port, std::string user, std::string password,
                 std::string channel, CameraCap& record);
    ~EDIMAXAPI_V2() override;

    int SetVdoStmType(VIDEO_TYPE video, STREAMING_TYPE streaming) override;
    int SetStream(std::string resolution, std::string frameRate, std::string quality) override;
    int SetLiveStream(std::string resolution, std::string frameRate, std::string quality) override;
    int SetMotion() override;
    int SetMDParam(int sensitivity, int threshold, int percentage, int objectSize) override;
    int GetPathPort(std::string& path, int& port) override;
    int GetLivePathPort(std::string& path, int& port) override;
    int GetDetPathPort(std::string& path, int& port) override;
    int GetShotPathPort(std::string& path, int& port, SHOT_METHOD& method) override;
    int GetMDParam(int& sensitivity, int& threshold, int& percentage, int& objectSize) override;
    int LensPTZ(PTZ_TYPE type) override;

    int GetParams(std::string group, CamParamMap& params);
    int SetParams(CamParamMap& params);
    int GetParam(std::string group, std::string key, std::string& value);
    int SetParam(std::string key, std::string value);
    std::string GetRealJpgQualText(std::string quality);
    std::string GetRealMp4QualText(std::string quality);
    int SwitchMode(bool on);
    // Whether window 1 is on: 0 with on set, or the failed read's result.
    int ChkMotionWin(bool& on);

private:
    int ReadMotion(std::string& config);
    int WriteWindow(const std::string& sensitivity);
};

#endif
