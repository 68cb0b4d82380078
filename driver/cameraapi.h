// The abstract camera driver. Every driver derives from CameraAPI, replaces
// the operations its camera supports and reaches the camera only through the
// base's HTTP operations. Drivers come from the factory (driver/camapifactory.h)
// and go back to releaseCameraAPI; callers use only the virtual operations.
//
// A vendor driver's parameter protocol is its paths plus two styles
// (driver/camparamstyle.h); GetParams and SetParams become one line each:
//
//   int MyAPI::GetParams(CamParamMap& params)
//   {
//       return ReadParamsAs(kRead, "/cgi-bin/admin/getparam.cgi", params);
//   }
//   int MyAPI::SetParams(const CamParamMap& params)
//   {
//       return WriteParamsAs(kWrite, "/cgi-bin/admin/setparam.cgi", params);
//   }
//
// Stream words and the channel are checked once at the top of a setter
// (CamCheckRecorderWords, driver/camparams.h); every request the helpers build
// refuses unsafe keys and values with 3 before anything is sent.
#ifndef EKVANE_DRIVER_CAMERAAPI_H
#define EKVANE_DRIVER_CAMERAAPI_H

#include "platform/ekabi.h"

#include "catalogue/cameracap.h"
#include "driver/camparams.h"
#include "driver/camparamstyle.h"
#include "foundation/camapienums.h"

#include <map>
#include <string>

class CameraAPI {
public:
    virtual ~CameraAPI();

    CameraAPI(const CameraAPI&) = delete;
    CameraAPI& operator=(const CameraAPI&) = delete;

    // The slots, in their fixed order. Every one returns a RET_CAMAPI value;
    // an empty stream word keeps the stored one.
    virtual int SetVdoStmType(VIDEO_TYPE video, STREAMING_TYPE streaming);
    virtual int SetDetVdoStmType(VIDEO_TYPE video, STREAMING_TYPE streaming);
    virtual int SetStream(std::string resolution, std::string frameRate, std::string quality);
    virtual int SetLiveStream(std::string resolution, std::string frameRate, std::string quality);
    virtual int SetDetStream();
    virtual int SetShotReso(std::string resolution);
    virtual int SetPreset(int number, std::string name);
    virtual int DelPreset(int number, std::string name);
    virtual int GetPresets(std::map<int, std::string>& presets);
    virtual int SetMotion();
    virtual int SetMDParam(int sensitivity, int threshold, int percentage, int objectSize);
    virtual int SetAudio(AUDIO_TYPE audio);
    virtual int GetPathPort(std::string& path, int& port);
    virtual int GetLivePathPort(std::string& path, int& port);
    virtual int GetDetPathPort(std::string& path, int& port);
    virtual int GetShotPathPort(std::string& path, int& port, SHOT_METHOD& method);
    virtual int GetMDParam(int& sensitivity, int& threshold, int& percentage, int& objectSize);
    virtual int LensPTZ(PTZ_TYPE type);
    virtual int LensPreset(int number, std::string name);

protected:
    // Only derived constructors call it; they then copy or build cap.
    CameraAPI(std::string host, int port, std::string user, std::string password,
              std::string channel);

    // One request each, with its own connection and a 10-second time-out.
    // With a reply: the body, at most 8192 bytes (the rest is cut); an empty
    // body gives 6 and leaves the reply unchanged.
    int SendHttpGet(std::string path);
    int SendHttpGet(std::string path, std::string& reply);
    // The path before its first "?" is the URL, the rest the form body. The
    // HTTP client keeps no POST body, so the form with a reply gives 6 after
    // an accepted POST.
    int SendHttpPost(std::string path);
    int SendHttpPost(std::string path, std::string& reply);

    // The driver's GET for the shared helpers of driver/camparams.h.
    CamGetFn HttpGetFn();
    // One GET of request, values of the map's keys taken from the reply in
    // map order (see CamReadParams).
    int ReadParams(const std::string& request, CamParamMap& params, const char* separators,
                   std::string* missing = nullptr);
    // One GET of request, the value of key taken from the reply: 0, the
    // request's result, or 8 when the reply lacks the key (value untouched).
    int ReadParam(const std::string& request, const std::string& key, std::string& value,
                  const char* separators);
    // One GET of path followed by every key=value of the map in its order.
    int WriteParams(const std::string& path, const CamParamMap& params);

    // The driver's requests by either method, for driver/camparamstyle.h.
    CamSendFn HttpSendFn();
    // A read or a write of the map in the protocol's style (CamStyleRead,
    // CamStyleWrite): the vendor's GetParams and SetParams in one line.
    int ReadParamsAs(const CamReadStyle& style, const std::string& path, CamParamMap& params,
                     std::string* missing = nullptr);
    int WriteParamsAs(const CamWriteStyle& style, const std::string& path,
                      const CamParamMap& params);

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

private:
    int SendHttp(bool post, const std::string& path, std::string* reply);
};

// Deletes a driver made by the factory; null is allowed.
void releaseCameraAPI(CameraAPI* driver);

#endif
