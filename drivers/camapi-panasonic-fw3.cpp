#include "drivers/camapi-panasonic-fw3.h"

#include "driver/campairs.h"
#include "driver/camstreamwords.h"
#include "drivers/panasonicfw.h"

namespace {

const PanaFwKind kKind = {"PresetNamePos", 20, true};
const CamStreamPair kMjpeg[] = {{VIDEO_TYPE_MJPEG, STREAMING_TYPE_HTTP}};
const CamStreamPair kMpeg4[] = {{VIDEO_TYPE_MPEG4, STREAMING_TYPE_RTSP}};

} // namespace

PanaFw3API::PanaFw3API(std::string host, int port, std::string user, std::string password,
                     std::string channel, CameraCap& record)
    : CameraAPI(host, port, user, password, channel)
{
    cap = record;
}

PanaFw3API::~PanaFw3API() {}

int PanaFw3API::GetParam(const std::string& function, const std::string& name, std::string& value)
{
    return PanaGetParam(HttpGetFn(), function, name, value);
}

int PanaFw3API::SetParam(const std::string& function, const std::string& name,
                       const std::string& value)
{
    return PanaSetParam(HttpSendFn(), function, name, value);
}

int PanaFw3API::GetParams(const std::string& function, CamParamMap& params)
{
    return PanaGetParams(HttpGetFn(), function, params);
}

int PanaFw3API::SetParams(const std::string& function, const CamParamMap& params)
{
    return PanaSetParams(HttpSendFn(), function, params);
}

std::string PanaFw3API::GetRealJpgQualText(const std::string& quality)
{
    return PanaJpgQualText(quality);
}

std::string PanaFw3API::GetReal192QualText(const std::string& quality)
{
    return Pana192QualText(quality);
}

std::string PanaFw3API::GetReal320QualText(const std::string& quality)
{
    return Pana320QualText(quality);
}

std::string PanaFw3API::GetReal640QualText(const std::string& quality)
{
    return Pana640QualText(quality);
}

int PanaFw3API::SetStreamOf(const std::string& resolution, const std::string& frameRate,
                          const std::string& quality, std::string& storedResolution,
                          std::string& storedFrameRate, std::string& storedQuality)
{
    if (CamCheckRecorderWords({resolution, frameRate, quality}) != 0 || !PanaQualityKnown(quality))
        return RET_CAMAPI_BAD_ARGUMENT;
    if (stmType != STREAMING_TYPE_HTTP) {
        int result = PanaSetDelivery(HttpSendFn(), frameRate, quality);
        if (result != RET_CAMAPI_SUCCESS)
            return result;
    }
    CamKeepStreamWords({storedResolution, storedFrameRate, storedQuality},
                       {resolution, frameRate, quality});
    return RET_CAMAPI_SUCCESS;
}

int PanaFw3API::SetStream(std::string resolution, std::string frameRate, std::string quality)
{
    return SetStreamOf(resolution, frameRate, quality, reso, fps, this->quality);
}

int PanaFw3API::SetLiveStream(std::string resolution, std::string frameRate, std::string quality)
{
    return SetStreamOf(resolution, frameRate, quality, liveReso, liveFps, liveQuality);
}

int PanaFw3API::SetShotReso(std::string resolution)
{
    if (CamCheckRecorderWords({resolution}) != 0)
        return RET_CAMAPI_BAD_ARGUMENT;
    shotReso = resolution;
    return RET_CAMAPI_SUCCESS;
}

int PanaFw3API::StreamPath(const std::string& resolution, const std::string& frameRate,
                         const std::string& quality, std::string& path, int& port)
{
    if (CamCheckPair(kMpeg4, vdoType, stmType) == RET_CAMAPI_SUCCESS)
        return PanaMpeg4PathPort(HttpGetFn(), resolution, path, port);
    if (CamCheckPair(kMjpeg, vdoType, stmType) != RET_CAMAPI_SUCCESS)
        return RET_CAMAPI_NOT_POSSIBLE;
    path = PanaMjpegPath(kKind, resolution, frameRate, quality);
    port = this->port;
    return RET_CAMAPI_SUCCESS;
}

int PanaFw3API::GetPathPort(std::string& path, int& port)
{
    return StreamPath(reso, fps, quality, path, port);
}

int PanaFw3API::GetLivePathPort(std::string& path, int& port)
{
    return StreamPath(liveReso, liveFps, liveQuality, path, port);
}

int PanaFw3API::GetDetPathPort(std::string& path, int& port)
{
    if (CamCheckPair(kMjpeg, detVdoType, detStmType) != RET_CAMAPI_SUCCESS)
        return RET_CAMAPI_NOT_POSSIBLE;
    path = PanaDetPath();
    port = this->port;
    return RET_CAMAPI_SUCCESS;
}

int PanaFw3API::GetShotPathPort(std::string& path, int& port, SHOT_METHOD& method)
{
    path = PanaShotPath(shotReso);
    port = this->port;
    method = SHOT_METHOD_HTTP_GET;
    return RET_CAMAPI_SUCCESS;
}

int PanaFw3API::SetPreset(int number, std::string name)
{
    return PanaSetPreset(HttpSendFn(), cap, kKind, number, name);
}

int PanaFw3API::DelPreset(int number, std::string)
{
    return PanaDelPreset(HttpSendFn(), cap, kKind, number);
}

int PanaFw3API::GetPresets(std::map<int, std::string>& presets)
{
    return PanaGetPresets(HttpSendFn(), cap, kKind, presets);
}

int PanaFw3API::LensPreset(int number, std::string)
{
    return PanaLensPreset(HttpSendFn(), cap, number);
}

int PanaFw3API::LensPTZ(PTZ_TYPE type)
{
    return PanaLensPTZ(HttpSendFn(), cap, type);
}

int PanaFw3API::SetMDParam(int sensitivity, int threshold, int, int)
{
    return PanaSetMotion(HttpSendFn(), kKind, sensitivity, threshold);
}

int PanaFw3API::GetMDParam(int& sensitivity, int& threshold, int& percentage, int& objectSize)
{
    return PanaGetMotion(HttpGetFn(), sensitivity, threshold, percentage, objectSize);
}

int PanaFw3API::SetAudio(AUDIO_TYPE)
{
    return PanaSetAudio(HttpSendFn(), cap);
}
