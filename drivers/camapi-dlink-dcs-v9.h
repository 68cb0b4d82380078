// D-Link DCS cameras (driver key "dlinkdcsv9"). Made only by the factory.
//
// The image page "image.cgi" is read whole and posted back to "NULLCAM.HTM"
// with the changed settings and their Sel keys; pan and tilt go by single
// steps. One stream: MJPEG over HTTP.
#ifndef EKVANE_DRIVERS_CAMAPI_DLINK_DCS_V9_H
#define EKVANE_DRIVERS_CAMAPI_DLINK_DCS_V9_H

#include "platform/ekabi.h"

#include "driver/cameraapi.h"

#include <string>

class DLinkDCSV9API : public CameraAPI {
public:
    DLinkDCSV9API(std::string host, int port, std::string user, std::string password,
                  std::string channel, CameraCap& record);
    ~DLinkDCSV9API() override;

    int SetStream(std::string resolution, std::string frameRate, std::string quality) override;
    int SetLiveStream(std::string resolution, std::string frameRate, std::string quality) override;
    int GetPathPort(std::string& path, int& port) override;
    int GetLivePathPort(std::string& path, int& port) override;
    int GetShotPathPort(std::string& path, int& port, SHOT_METHOD& method) override;
    int LensPTZ(PTZ_TYPE type) override;

    // One page read into the map's keys; one page written (a POST for the
    // two form pages, else a GET).
    int GetParams(const std::string& page, CamParamMap& params);
    int SetParams(const std::string& page, const CamParamMap& params);
    static std::string GetRealQualText(const std::string& quality);
    static std::string GetRealResoText(const std::string& resolution);

private:
    int UpdateStream(bool live, const std::string& resolution, const std::string& frameRate,
                     const std::string& quality);
};

#endif
