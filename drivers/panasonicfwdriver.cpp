/*
 * Turns a driver's calls into the free Pana functions, handing them HttpGetFn or HttpSendFn
 * together with the capability record and the kind. Streams work in two steps: a setter checks and
 * keeps the words, and a path getter later builds the path from the kept words and the current
 * video and streaming types. The main stream, the live stream and the shot keep words of their
 * own, so each setter has to run before its own getter. Motion, audio, presets and lens moves keep
 * nothing here and go straight to the camera.
 */
#include "drivers/panasonicfwdriver.h"

#include "driver/campairs.h"
#include "driver/camstreamwords.h"

namespace {

const CamStreamPair kMjpeg[] = {{VIDEO_TYPE_MJPEG, STREAMING_TYPE_HTTP}};
const CamStreamPair kMpeg4[] = {{VIDEO_TYPE_MPEG4, STREAMING_TYPE_RTSP}};

} // namespace

// The base class takes the connection data; only the kind is held by this class itself, as a
// reference and not a copy.
PanaFwDriver::PanaFwDriver(std::string host, int port, std::string user, std::string password,
                           std::string channel, CameraCap& record, const PanaFwKind& kind)
    : CameraAPI(host, port, user, password, channel), kind_(kind)
{
    cap = record;
}

PanaFwDriver::~PanaFwDriver() {}

int PanaFwDriver::GetParam(const std::string& function, const std::string& name, std::string& value)
{
    return PanaGetParam(HttpGetFn(), function, name, value);
}

int PanaFwDriver::SetParam(const std::string& function, const std::string& name,
                       const std::string& value)
{
    return PanaSetParam(HttpSendFn(), function, name, value);
}

int PanaFwDriver::GetParams(const std::string& function, CamParamMap& params)
{
    return PanaGetParams(HttpGetFn(), function, params);
}

int PanaFwDriver::SetParams(const std::string& function, const CamParamMap& params)
{
    return PanaSetParams(HttpSendFn(), function, params);
}

std::string PanaFwDriver::GetRealJpgQualText(const std::string& quality)
{
    return PanaJpgQualText(quality);
}

int PanaFwDriver::SetStreamOf(const std::string& resolution, const std::string& frameRate,
                          const std::string& quality, std::string& storedResolution,
                          std::string& storedFrameRate, std::string& storedQuality)
{
    // Both checks come before any request, so a bad word neither reaches the camera nor replaces a
    // kept one.
    if (CamCheckRecorderWords({resolution, frameRate, quality}) != 0 || !PanaQualityKnown(quality))
        return RET_CAMAPI_BAD_ARGUMENT;
    // Over HTTP the wanted settings travel in the MJPEG path, so nothing is written to the camera.
    // For other streaming types a kind with writesDelivery has to store them there first.
    if (kind_.writesDelivery && stmType != STREAMING_TYPE_HTTP) {
        int result = PanaSetDelivery(HttpSendFn(), frameRate, quality);
        if (result != RET_CAMAPI_SUCCESS)
            return result;
    }
    // Kept only after the delivery write succeeded; after a failure the path getters go on using
    // the previous words.
    CamKeepStreamWords({storedResolution, storedFrameRate, storedQuality},
                       {resolution, frameRate, quality});
    return RET_CAMAPI_SUCCESS;
}

int PanaFwDriver::SetStream(std::string resolution, std::string frameRate, std::string quality)
{
    // The parameter hides the member of the same name, hence this->quality for the place to store
    // it.
    return SetStreamOf(resolution, frameRate, quality, reso, fps, this->quality);
}

int PanaFwDriver::SetLiveStream(std::string resolution, std::string frameRate, std::string quality)
{
    return SetStreamOf(resolution, frameRate, quality, liveReso, liveFps, liveQuality);
}

int PanaFwDriver::SetShotReso(std::string resolution)
{
    if (CamCheckRecorderWords({resolution}) != 0)
        return RET_CAMAPI_BAD_ARGUMENT;
    shotReso = resolution;
    return RET_CAMAPI_SUCCESS;
}

int PanaFwDriver::StreamPath(const std::string& resolution, const std::string& frameRate,
                         const std::string& quality, std::string& path, int& port)
{
    // Tried first because its port is read from the camera. A kind without MPEG-4 falls through to
    // the MJPEG check, which refuses the pair.
    if (kind_.mpeg4Stream && CamCheckPair(kMpeg4, vdoType, stmType) == RET_CAMAPI_SUCCESS)
        return PanaMpeg4PathPort(HttpGetFn(), resolution, path, port);
    if (CamCheckPair(kMjpeg, vdoType, stmType) != RET_CAMAPI_SUCCESS)
        return RET_CAMAPI_NOT_POSSIBLE;
    path = PanaMjpegPath(kind_, resolution, frameRate, quality);
    // MJPEG is served on the port the driver was made with; the plain name here is the output
    // parameter.
    port = this->port;
    return RET_CAMAPI_SUCCESS;
}

int PanaFwDriver::GetPathPort(std::string& path, int& port)
{
    return StreamPath(reso, fps, quality, path, port);
}

int PanaFwDriver::GetLivePathPort(std::string& path, int& port)
{
    return StreamPath(liveReso, liveFps, liveQuality, path, port);
}

int PanaFwDriver::GetDetPathPort(std::string& path, int& port)
{
    // Detection has its own type pair and accepts only MJPEG over HTTP, whatever the main stream
    // uses.
    if (CamCheckPair(kMjpeg, detVdoType, detStmType) != RET_CAMAPI_SUCCESS)
        return RET_CAMAPI_NOT_POSSIBLE;
    path = PanaDetPath();
    port = this->port;
    return RET_CAMAPI_SUCCESS;
}

int PanaFwDriver::GetShotPathPort(std::string& path, int& port, SHOT_METHOD& method)
{
    path = PanaShotPath(shotReso);
    port = this->port;
    method = SHOT_METHOD_HTTP_GET;
    return RET_CAMAPI_SUCCESS;
}

int PanaFwDriver::SetPreset(int number, std::string name)
{
    return PanaSetPreset(HttpSendFn(), cap, kind_, number, name);
}

int PanaFwDriver::DelPreset(int number, std::string)
{
    return PanaDelPreset(HttpSendFn(), cap, kind_, number);
}

int PanaFwDriver::GetPresets(std::map<int, std::string>& presets)
{
    // Takes the send function although it reads, because names that are not the recorder's are
    // cleared in the same call.
    return PanaGetPresets(HttpSendFn(), cap, kind_, presets);
}

int PanaFwDriver::LensPreset(int number, std::string)
{
    return PanaLensPreset(HttpSendFn(), cap, number);
}

int PanaFwDriver::LensPTZ(PTZ_TYPE type)
{
    return PanaLensPTZ(HttpSendFn(), cap, type);
}

int PanaFwDriver::SetMDParam(int sensitivity, int threshold, int, int)
{
    // The camera has no use for percentage and object size here, so both are dropped.
    return PanaSetMotion(HttpSendFn(), kind_, sensitivity, threshold);
}

int PanaFwDriver::GetMDParam(int& sensitivity, int& threshold, int& percentage, int& objectSize)
{
    return PanaGetMotion(HttpGetFn(), sensitivity, threshold, percentage, objectSize);
}

int PanaFwDriver::SetAudio(AUDIO_TYPE)
{
    return PanaSetAudio(HttpSendFn(), cap);
}
