// What the Panasonic Fw1 and Fw3 drivers share: their slots over the function
// protocol of drivers/panasonicfw.h; a driver names its PanaFwKind.
#ifndef EKVANE_DRIVERS_PANASONICFWDRIVER_H
#define EKVANE_DRIVERS_PANASONICFWDRIVER_H

#include "platform/ekabi.h"

#include "driver/cameraapi.h"
#include "drivers/panasonicfw.h"

#include <map>
#include <string>

// Base for drivers that differ only in their PanaFwKind: it fills the CameraAPI slots once and
// consults the kind where the cameras part. The stream setters share one private helper and the
// stream path getters another, each told which set of words to work on. The parameter methods give
// direct access to a camera function by name, beside the slots.
class PanaFwDriver : public CameraAPI {
public:
    ~PanaFwDriver() override;

    int SetStream(std::string resolution, std::string frameRate, std::string quality) override;
    int SetLiveStream(std::string resolution, std::string frameRate, std::string quality) override;
    int SetShotReso(std::string resolution) override;
    int SetPreset(int number, std::string name) override;
    int DelPreset(int number, std::string name) override;
    int GetPresets(std::map<int, std::string>& presets) override;
    int SetMDParam(int sensitivity, int threshold, int percentage, int objectSize) override;
    int SetAudio(AUDIO_TYPE audio) override;
    int GetPathPort(std::string& path, int& port) override;
    int GetLivePathPort(std::string& path, int& port) override;
    int GetDetPathPort(std::string& path, int& port) override;
    int GetShotPathPort(std::string& path, int& port, SHOT_METHOD& method) override;
    int GetMDParam(int& sensitivity, int& threshold, int& percentage, int& objectSize) override;
    int LensPTZ(PTZ_TYPE type) override;
    int LensPreset(int number, std::string name) override;

    int GetParam(const std::string& function, const std::string& name, std::string& value);
    int SetParam(const std::string& function, const std::string& name, const std::string& value);
    // The map's keys say what to read and its values receive the answers; on a missing name the
    // ones before it are already filled.
    int GetParams(const std::string& function, CamParamMap& params);
    int SetParams(const std::string& function, const CamParamMap& params);
    std::string GetRealJpgQualText(const std::string& quality);

protected:
    // Protected, so an object can only be made through a derived driver, which supplies the kind.
    PanaFwDriver(std::string host, int port, std::string user, std::string password,
                 std::string channel, CameraCap& record, const PanaFwKind& kind);

private:
    // The last three arguments are the members to overwrite, and they change only on success.
    int SetStreamOf(const std::string& resolution, const std::string& frameRate,
                    const std::string& quality, std::string& storedResolution,
                    std::string& storedFrameRate, std::string& storedQuality);
    int StreamPath(const std::string& resolution, const std::string& frameRate,
                   const std::string& quality, std::string& path, int& port);

    // A reference, so the kind must outlive the driver; a constant with static lifetime fits, a
    // temporary does not.
    const PanaFwKind& kind_;
};

#endif
