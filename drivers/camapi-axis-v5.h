// AXIS cameras of the V5 firmware (driver key "axisv5"); the stream words travel in the stream paths. Made only by the factory.
#ifndef EKVANE_DRIVERS_CAMAPI_AXIS_V5_H
#define EKVANE_DRIVERS_CAMAPI_AXIS_V5_H

#include "platform/ekabi.h"

#include "driver/cameraapi.h"
#include "drivers/axisprotocol.h"

#include <map>
#include <string>

class AXISAPI_V5 : public CameraAPI, public AxisProtocol {
public:
    AXISAPI_V5(std::string host, int port, std::string user, std::string password,
               std::string channel, CameraCap& record);
    ~AXISAPI_V5() override;

    int SetPreset(int number, std::string name) override;
    int DelPreset(int number, std::string name) override;
    int GetPresets(std::map<int, std::string>& presets) override;
    int SetMotion() override;
    int SetMDParam(int sensitivity, int threshold, int percentage, int objectSize) override;
    int SetAudio(AUDIO_TYPE audio) override;
    int GetPathPort(std::string& path, int& port) override;
    int GetLivePathPort(std::string& path, int& port) override;
    int GetDetPathPort(std::string& path, int& port) override;
    int GetShotPathPort(std::string& path, int& port, SHOT_METHOD& method) override;
    int GetMDParam(int& sensitivity, int& threshold, int& percentage, int& objectSize) override;
    int LensPTZ(PTZ_TYPE type) override;
    int LensPreset(int number, std::string name) override;

    // The state of window 0: 0 the recorder's, 1 another, 2 unreadable.
    int ChkMotionWin();
};

#endif
