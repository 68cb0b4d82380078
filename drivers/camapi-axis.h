// AXIS cameras of the first parameter generation (driver key "axis"). Made only by the factory.
#ifndef EKVANE_DRIVERS_CAMAPI_AXIS_H
#define EKVANE_DRIVERS_CAMAPI_AXIS_H

#include "platform/ekabi.h"

#include "driver/cameraapi.h"
#include "drivers/axisprotocol.h"

#include <map>
#include <string>

// Joins the common camera interface to the shared AXIS protocol code: the overrides pick the
// arguments from CameraAPI's members and AxisProtocol does the work. CameraAPI must stay the first
// base, because its channel, cap and send function are handed to AxisProtocol's constructor and
// have to exist by then.
class AXISAPI : public CameraAPI, public AxisProtocol {
public:
    AXISAPI(std::string host, int port, std::string user, std::string password,
            std::string channel, CameraCap& record);
    ~AXISAPI() override;

    int SetStream(std::string resolution, std::string frameRate, std::string quality) override;
    int SetLiveStream(std::string resolution, std::string frameRate, std::string quality) override;
    int SetPreset(int number, std::string name) override;
    // The name is ignored; the number alone selects the preset.
    int DelPreset(int number, std::string name) override;
    int GetPresets(std::map<int, std::string>& presets) override;
    int SetMotion() override;
    // The threshold and objectSize arguments have no effect.
    int SetMDParam(int sensitivity, int threshold, int percentage, int objectSize) override;
    int SetAudio(AUDIO_TYPE audio) override;
    int GetPathPort(std::string& path, int& port) override;
    // Shares the video and streaming type with GetPathPort, so live cannot use another codec than
    // recording.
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
