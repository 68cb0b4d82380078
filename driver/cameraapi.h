// The abstract camera driver. Every driver derives from CameraAPI and
// replaces only what its camera supports; the base gives every operation a
// default. Drivers are made by newCameraAPI and go back to releaseCameraAPI.
#ifndef EKVANE_DRIVER_CAMERAAPI_H
#define EKVANE_DRIVER_CAMERAAPI_H

#include "catalogue/cameracap.h"
#include "driver/camapienums.h"

#include <map>
#include <string>

class CameraAPI {
public:
    virtual ~CameraAPI();

    virtual int SetVdoStmType(VIDEO_TYPE vdo, STREAMING_TYPE stm);
    virtual int SetDetVdoStmType(VIDEO_TYPE vdo, STREAMING_TYPE stm);
    virtual int SetStream(std::string resolution, std::string frameRate, std::string imageQuality);
    virtual int SetLiveStream(std::string resolution, std::string frameRate,
                              std::string imageQuality);
    virtual int SetDetStream();
    virtual int SetShotReso(std::string resolution);
    virtual int SetPreset(int number, std::string name);
    virtual int DelPreset(int number, std::string name);
    virtual int GetPresets(std::map<int, std::string>& presets);
    virtual int SetMotion();
    virtual int SetMDParam(int sensitivity, int threshold, int percentage, int objectSize);
    virtual int SetAudio(AUDIO_TYPE type);
    virtual int GetPathPort(std::string& path, int& streamPort);
    virtual int GetLivePathPort(std::string& path, int& streamPort);
    virtual int GetDetPathPort(std::string& path, int& streamPort);
    virtual int GetShotPathPort(std::string& path, int& streamPort, SHOT_METHOD& method);
    virtual int GetMDParam(int& sensitivity, int& threshold, int& percentage, int& objectSize);
    virtual int LensPTZ(PTZ_TYPE type);
    virtual int LensPreset(int number, std::string name);

protected:
    CameraAPI(std::string host, int port, std::string user, std::string password,
              std::string channel);

    int port;
    std::string host;
    std::string user;
    std::string password;
    std::string channel;
    CameraCap cap;
    VIDEO_TYPE vdoType;
    VIDEO_TYPE detVdoType;
    STREAMING_TYPE stmType;
    STREAMING_TYPE detStmType;
    std::string liveReso;
    std::string reso;
    std::string shotReso;
    std::string liveFps;
    std::string fps;
    std::string liveQuality;
    std::string quality;
};

// Deletes a driver through its virtual destructor; null does nothing.
void releaseCameraAPI(CameraAPI* api);

#endif
