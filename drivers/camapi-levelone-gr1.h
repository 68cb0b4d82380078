// LevelOne cameras, group 1 (driver key "level1gr1"). Made only by the factory.
//
// Settings live in named groups that "/adm/get_group.cgi" lists and
// "/adm/set_group.cgi" writes; both encoders (MPEG4 and JPEG) take the same
// stream words. MJPEG over HTTP, MPEG-4 over RTSP, pan and tilt steps.
#ifndef EKVANE_DRIVERS_CAMAPI_LEVELONE_GR1_H
#define EKVANE_DRIVERS_CAMAPI_LEVELONE_GR1_H

#include "platform/ekabi.h"

#include "driver/cameraapi.h"

#include <string>

class LevelOneGr1API : public CameraAPI {
public:
    LevelOneGr1API(std::string host, int port, std::string user, std::string password,
                   std::string channel, CameraCap& record);
    ~LevelOneGr1API() override;

    int SetStream(std::string resolution, std::string frameRate, std::string quality) override;
    int SetLiveStream(std::string resolution, std::string frameRate, std::string quality) override;
    int SetAudio(AUDIO_TYPE audio) override;
    int GetPathPort(std::string& path, int& port) override;
    int GetLivePathPort(std::string& path, int& port) override;
    int GetShotPathPort(std::string& path, int& port, SHOT_METHOD& method) override;
    int LensPTZ(PTZ_TYPE type) override;

    int GetParams(const std::string& group, CamParamMap& params);
    int GetParam(const std::string& group, const std::string& key, std::string& value);
    int SetParams(const std::string& group, const CamParamMap& params);
    static std::string GetRealResoText(const std::string& resolution);
    static std::string GetRealQualText(const std::string& quality);

private:
    int UpdateStream(bool live, const std::string& resolution, const std::string& frameRate,
                     const std::string& quality);
};

#endif
