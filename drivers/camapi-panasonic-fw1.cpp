#include "drivers/camapi-panasonic-fw1.h"

#include "driver/campairs.h"
#include "driver/camstreamwords.h"
#include "drivers/panasonicfw.h"

namespace {

const PanaFwKind kKind = {"PresetName", 0, false};
const CamStreamPair kMjpeg[] = {{VIDEO_TYPE_MJPEG, STREAMING_TYPE_HTTP}};

} // namespace

PanaFw1API::PanaFw1API(std::string host, int port, std::string user, std::string password,
                     std::string channel, CameraCap& record)
    : CameraAPI(host, port, user, password, channel)
{
    cap = record;
}

PanaFw1API::~PanaFw1API() {}

int PanaFw1API::GetParam(const std::string& function, const std::string& name, std::string& value)
{
    return PanaGetParam(HttpGetFn(), function, name, value);
}

int PanaFw1API::SetParam(const std::string& function, const std::string& name,
                       const std::string& value)
{
    return PanaSetParam(HttpSendFn(), function, name, value);
}

int PanaFw1API::GetParams(const std::string& function, CamParamMap& params)
{
    return PanaGetParams(HttpGetFn(), function, params);
}

int PanaFw1API::SetParams(const std::string& function, const CamParamMap& params)
{
    return PanaSetParams(HttpSendFn(), function, params);
}

std::string PanaFw1API::GetRealJpgQualText(const std::string& quality)
{
    return PanaJpgQualText(quality);
}

int PanaFw1API::SetStreamOf(const std::string& resolution, const std::string& frameRate,
                          const std::string& quality, std::string& storedResolution,
                          std::string& storedFrameRate, std::string& storedQuality)
{
    if (CamCheckRecorderWords({resolution, frameRate, quality}) != 0 || !PanaQualityKnown(quality))
        return RET_CAMAPI_BAD_ARGUMENT;
    // The words go into the stream paths as they stand; nothing goes to the camera.
    CamKeepStreamWords({storedResolution, storedFrameRate, storedQuality},
                       {resolution, frameRate, quality});
    return RET_CAMAPI_SUCCESS;
}

int PanaFw1API::SetStream(std::string resolution, std::string frameRate, std::string quality)
{
    return SetStreamOf(resolution, frameRate, quality, reso, fps, this->quality);
}

int PanaFw1API::SetLiveStream(std::string resolution, std::string frameRate, std::string quality)
{
    return SetStreamOf(resolution, frameRate, quality, liveReso, liveFps, liveQuality);
}

int PanaFw1API::SetShotReso(std::string resolution)
{
    if (CamCheckRecorderWords({resolution}) != 0)
        return RET_CAMAPI_BAD_ARGUMENT;
    shotReso = resolution;
    return RET_CAMAPI_SUCCESS;
}

int PanaFw1API::StreamPath(const std::string& resolution, const std::string& frameRate,
                         const std::string& quality, std::string& path, int& port)
{
    if (CamCheckPair(kMjpeg, vdoType, stmType) != RET_CAMAPI_SUCCESS)
        return RET_CAMAPI_NOT_POSSIBLE;
    path = PanaMjpegPath(kKind, resolution, frameRate, quality);
    port = this->port;
    return RET_CAMAPI_SUCCESS;
}

int PanaFw1API::GetPathPort(std::string& path, int& port)
{
    return StreamPath(reso, fps, quality, path, port);
}

int PanaFw1API::GetLivePathPort(std::string& path, int& port)
{
    return StreamPath(liveReso, liveFps, liveQuality, path, port);
}

int PanaFw1API::GetDetPathPort(std::string& path, int& port)
{
    if (CamCheckPair(kMjpeg, detVdoType, detStmType) != RET_CAMAPI_SUCCESS)
        return RET_CAMAPI_NOT_POSSIBLE;
    path = PanaDetPath();
    port = this->port;
    return RET_CAMAPI_SUCCESS;
}

int PanaFw1API::GetShotPathPort(std::string& path, int& port, SHOT_METHOD& method)
{
    path = PanaShotPath(shotReso);
    port = this->port;
    method = SHOT_METHOD_HTTP_GET;
    return RET_CAMAPI_SUCCESS;
}

int PanaFw1API::SetPreset(int number, std::string name)
{
    return PanaSetPreset(HttpSendFn(), cap, kKind, number, name);
}

int PanaFw1API::DelPreset(int number, std::string)
{
    return PanaDelPreset(HttpSendFn(), cap, kKind, number);
}

int PanaFw1API::GetPresets(std::map<int, std::string>& presets)
{
    return PanaGetPresets(HttpSendFn(), cap, kKind, presets);
}

int PanaFw1API::LensPreset(int number, std::string)
{
    return PanaLensPreset(HttpSendFn(), cap, number);
}

int PanaFw1API::LensPTZ(PTZ_TYPE type)
{
    return PanaLensPTZ(HttpSendFn(), cap, type);
}

int PanaFw1API::SetMDParam(int sensitivity, int threshold, int, int)
{
    return PanaSetMotion(HttpSendFn(), kKind, sensitivity, threshold);
}

int PanaFw1API::GetMDParam(int& sensitivity, int& threshold, int& percentage, int& objectSize)
{
    return PanaGetMotion(HttpGetFn(), sensitivity, threshold, percentage, objectSize);
}

int PanaFw1API::SetAudio(AUDIO_TYPE)
{
    return PanaSetAudio(HttpSendFn(), cap);
}
