// What both Mobotix drivers share: their slots over "/control/control"
// (drivers/mobotixcontrol.h); a driver names the eyes it writes.
#ifndef EKVANE_DRIVERS_MOBOTIXDRIVER_H
#define EKVANE_DRIVERS_MOBOTIXDRIVER_H

#include "platform/ekabi.h"

#include "driver/cameraapi.h"

#include <string>
#include <vector>

// Implements the camera slots for streams, snapshots and motion detection on top of section reads
// and writes. The constructor is protected, so a concrete driver derives from it and fixes the
// list of eyes at construction. Setting a stream updates the camera first and then the words kept
// in the base class, from which the path methods later answer.
class MobotixDriver : public CameraAPI {
public:
    ~MobotixDriver() override;

    int SetStream(std::string resolution, std::string frameRate, std::string quality) override;
    int SetLiveStream(std::string resolution, std::string frameRate, std::string quality) override;
    int SetShotReso(std::string resolution) override;
    int SetMotion() override;
    int SetMDParam(int sensitivity, int threshold, int percentage, int objectSize) override;
    int GetPathPort(std::string& path, int& port) override;
    int GetLivePathPort(std::string& path, int& port) override;
    int GetShotPathPort(std::string& path, int& port, SHOT_METHOD& method) override;
    int GetMDParam(int& sensitivity, int& threshold, int& percentage, int& objectSize) override;

    int GetParam(const std::string& section, const std::string& key, std::string& value);
    int GetParams(const std::string& section, CamParamMap& params);
    int SetParams(const std::string& section, const CamParamMap& params);
    std::string GetRealQualText(const std::string& quality);

protected:
    // eyes: the values of "camera" a picture setting goes to (none: one sensor).
    MobotixDriver(std::string host, int port, std::string user, std::string password,
                  std::string channel, CameraCap& record, std::vector<std::string> eyes);

private:
    // Common part of SetStream and SetLiveStream; operation only names the caller in the log.
    int SetImage(const std::string& resolution, const std::string& frameRate,
                 const std::string& quality, const char* operation);
    // Common part of the two path slots, which each pass their own frame rate.
    int StreamPath(const std::string& frameRate, std::string& path, int& port);

    // Handed to MobotixSetImage with each picture change, where an empty list means one write
    // without a "camera" key.
    std::vector<std::string> eyes_;
};

#endif
