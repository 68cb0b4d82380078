// What the three Sony drivers share: every slot over drivers/sonycamera.h; a
// driver names its SonyGeneration, and a slot its generation lacks keeps the
// CameraAPI default.
#ifndef EKVANE_DRIVERS_SONYDRIVER_H
#define EKVANE_DRIVERS_SONYDRIVER_H

#include "platform/ekabi.h"

#include "driver/cameraapi.h"

#include <map>
#include <string>

// Provides the CameraAPI slots for a concrete Sony driver, which derives from SonyDriver and hands
// its generation table to the protected constructor. Apart from the fixed snapshot path, the work
// is done through a SonyCamera made on demand by Camera(). Forward declarations are enough here
// because SonyCamera is named only as a return type and SonyGeneration only by reference; code
// that calls Camera() needs drivers/sonycamera.h.
class SonyCamera;
struct SonyGeneration;

class SonyDriver : public CameraAPI {
public:
    ~SonyDriver() override;

    int SetVdoStmType(VIDEO_TYPE video, STREAMING_TYPE streaming) override;
    int SetStream(std::string resolution, std::string frameRate, std::string quality) override;
    int SetLiveStream(std::string resolution, std::string frameRate, std::string quality) override;
    int SetPreset(int number, std::string name) override;
    int DelPreset(int number, std::string name) override;
    int GetPresets(std::map<int, std::string>& presets) override;
    int SetMotion() override;
    int SetMDParam(int sensitivity, int threshold, int percentage, int objectSize) override;
    int SetAudio(AUDIO_TYPE audio) override;
    int GetPathPort(std::string& path, int& port) override;
    int GetLivePathPort(std::string& path, int& port) override;
    int GetShotPathPort(std::string& path, int& port, SHOT_METHOD& method) override;
    int GetMDParam(int& sensitivity, int& threshold, int& percentage, int& objectSize) override;
    int LensPTZ(PTZ_TYPE type) override;
    int LensPreset(int number, std::string name) override;

    int GetParam(const std::string& group, const std::string& key, std::string& value);
    int GetParams(const std::string& group, CamParamMap& params);
    int SetParam(const std::string& cgi, const std::string& key, const std::string& value);
    int SetParams(const std::string& cgi, const CamParamMap& params);
    std::string GetRealResoText(const std::string& resolution);
    std::string GetVirtuelResoText(VIDEO_TYPE video, const std::string& text);
    std::string GetRealH264QualText(const std::string& quality);
    std::string GetRealMp4QualText(const std::string& quality);
    std::string GetRealJPEGQualText(const std::string& quality);

protected:
    // Protected, so a SonyDriver exists only as the base of a driver that chooses the generation.
    SonyDriver(std::string host, int port, std::string user, std::string password,
               std::string channel, CameraCap& record, const SonyGeneration& generation);

private:
    SonyCamera Camera();
    // Sends the three words as one picture change and, on success, passes them on for keeping in
    // the three stored strings, which are either the recording set or the live set.
    int SetPictureOf(const std::string& resolution, const std::string& frameRate,
                     const std::string& quality, std::string& storedResolution,
                     std::string& storedFrameRate, std::string& storedQuality);

    // Consulted by the preset, lens, motion and audio slots to choose between the Sony operation
    // and the CameraAPI default. Being a reference, it also rules out assigning one driver to
    // another.
    const SonyGeneration& gen_;
};

#endif
