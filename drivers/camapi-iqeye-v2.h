// IQeye cameras, version 2 interface (driver key "iqeyev2"). Made only by the factory.
//
// The object-id protocol of version 1 (drivers/iqeyeprotocol.h), with an
// H.264 stream over RTSP, MJPEG scaled down by a factor from the model's
// list, one motion window over the whole picture and numeric motion values.
#ifndef EKVANE_DRIVERS_CAMAPI_IQEYE_V2_H
#define EKVANE_DRIVERS_CAMAPI_IQEYE_V2_H

#include "platform/ekabi.h"

#include "driver/cameraapi.h"

#include <string>

class IQEYEAPI_V2 : public CameraAPI {
public:
    IQEYEAPI_V2(std::string host, int port, std::string user, std::string password,
                std::string channel, CameraCap& record);
    ~IQEYEAPI_V2() override;

    int SetVdoStmType(VIDEO_TYPE video, STREAMING_TYPE streaming) override;
    int SetStream(std::string resolution, std::string frameRate, std::string quality) override;
    int SetLiveStream(std::string resolution, std::string frameRate, std::string quality) override;
    int SetMotion() override;
    int SetMDParam(int sensitivity, int threshold, int percentage, int objectSize) override;
    int GetPathPort(std::string& path, int& port) override;
    int GetLivePathPort(std::string& path, int& port) override;
    int GetShotPathPort(std::string& path, int& port, SHOT_METHOD& method) override;
    int GetMDParam(int& sensitivity, int& threshold, int& percentage, int& objectSize) override;

    int GetParam(const std::string& id, std::string& value);
    int SetParam(const std::string& id, const std::string& value);
    int GetParams(CamParamMap& ids);
    int SetParams(const CamParamMap& ids);
    static std::string GetRealJPEGFPSText(const std::string& frameRate);
    static std::string GetRealJPEGQualText(const std::string& quality);
    static std::string GetRealH264QualText(const std::string& quality);
    // The downscale factor of a resolution of the model's MJPEG list.
    std::string GetRealJPEGResoText(const std::string& resolution);
    // Whether the camera's detection and one of its eight windows are on.
    bool ChkMotionWin();

    // The motion conversions, recorder scale 0 to 100 against the camera's.
    static std::string SensitivityToCamera(int sensitivity);
    static int SensitivityFromCamera(const std::string& value);
    static std::string ObjectSizeToCamera(int objectSize);
    static int ObjectSizeFromCamera(const std::string& value);

protected:
    // Full-picture width and height (decimal text), fixed at construction.
    std::string width;
    std::string height;

private:
    int UpdateStream(const char* operation, bool live, const std::string& resolution,
                     const std::string& frameRate, const std::string& quality);
    int StreamPath(const char* operation, const std::string& resolution,
                   const std::string& frameRate, std::string& path, int& port);
};

#endif
