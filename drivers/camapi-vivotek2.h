// Vivotek cameras of function group 2 (driver key "vivotek2"). Made only by the factory.
// It sends no configuration: the stream paths carry the size and quality.
#ifndef EKVANE_DRIVERS_CAMAPI_VIVOTEK2_H
#define EKVANE_DRIVERS_CAMAPI_VIVOTEK2_H

#include "platform/ekabi.h"

#include "driver/cameraapi.h"

#include <string>

class Vivotek2API : public CameraAPI {
public:
    Vivotek2API(std::string host, int port, std::string user, std::string password,
                std::string channel, CameraCap& record);
    ~Vivotek2API() override;

    int GetPathPort(std::string& path, int& port) override;
    int GetLivePathPort(std::string& path, int& port) override;
    int GetDetPathPort(std::string& path, int& port) override;
    int GetShotPathPort(std::string& path, int& port, SHOT_METHOD& method) override;

    // The camera's "size=" value of a resolution word, or "".
    std::string GetRealResoText(std::string word);

private:
    int VideoPath(const std::string& resolution, const std::string& quality, std::string& path,
                  int& port);
};

#endif
