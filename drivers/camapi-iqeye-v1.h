// IQeye cameras, version 1 interface (driver key "iqeyev1"). Made only by the factory.
//
// Object ids read and written in batches (drivers/iqeyeprotocol.h); a
// server-push MJPEG stream whose frame interval is in its path; motion
// sensitivity and object size in three steps.
#ifndef EKVANE_DRIVERS_CAMAPI_IQEYE_V1_H
#define EKVANE_DRIVERS_CAMAPI_IQEYE_V1_H

#include "platform/ekabi.h"

#include "driver/cameraapi.h"

#include <string>

class IQEYEAPI_V1 : public CameraAPI {
public:
    IQEYEAPI_V1(std::string host, int port, std::string user, std::string password,
                std::string channel, CameraCap& record);
    ~IQEYEAPI_V1() override;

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

private:
    int UpdateStream(bool live, const std::string& resolution, const std::string& frameRate,
                     const std::string& quality);
    int StreamPath(const std::string& frameRate, std::string& path, int& port);
};

#endif
