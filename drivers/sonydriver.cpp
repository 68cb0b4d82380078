/*
 * Adapts the camera interface to the Sony protocol code: calls go to a SonyCamera built for that
 * one call from gen_, the request function and cap. The driver itself holds the lasting state, the
 * codec pair and the recording and live picture words, and hands it new values only when the
 * camera call succeeds. The path calls read the pair and a frame rate back, so the setters must
 * succeed before a path reflects new values. Operations that a generation does not offer fall
 * through to CameraAPI.
 */
#include "drivers/sonydriver.h"

#include "driver/camstreamwords.h"
#include "drivers/sonycamera.h"


// Only a reference to generation is kept, so the table must outlive the driver. cap is inherited
// and is therefore set in the body, not in the initialiser list.
SonyDriver::SonyDriver(std::string host, int port, std::string user, std::string password,
                       std::string channel, CameraCap& record, const SonyGeneration& generation)
    : CameraAPI(host, port, user, password, channel), gen_(generation)
{
    cap = record;
}

SonyDriver::~SonyDriver() {}

// The returned object refers to gen_ and cap rather than owning them, so it must not outlive this
// driver; the callers here use it within one expression.
SonyCamera SonyDriver::Camera()
{
    return SonyCamera(gen_, HttpSendFn(), cap);
}

int SonyDriver::GetParam(const std::string& group, const std::string& key, std::string& value)
{
    return Camera().GetParam(group, key, value);
}

int SonyDriver::GetParams(const std::string& group, CamParamMap& params)
{
    return Camera().GetParams(group, params);
}

int SonyDriver::SetParam(const std::string& cgi, const std::string& key, const std::string& value)
{
    return Camera().SetParam(cgi, key, value);
}

int SonyDriver::SetParams(const std::string& cgi, const CamParamMap& params)
{
    return Camera().SetParams(cgi, params);
}

std::string SonyDriver::GetRealResoText(const std::string& resolution)
{
    return Camera().ResoText(resolution);
}

std::string SonyDriver::GetVirtuelResoText(VIDEO_TYPE video, const std::string& text)
{
    return Camera().VirtuelResoText(video, text);
}

std::string SonyDriver::GetRealH264QualText(const std::string& quality)
{
    return Camera().H264QualText(quality);
}

std::string SonyDriver::GetRealMp4QualText(const std::string& quality)
{
    return Camera().Mp4QualText(quality);
}

std::string SonyDriver::GetRealJPEGQualText(const std::string& quality)
{
    return Camera().JpegQualText(quality);
}

// The pair is stored only after SelectCodec succeeds, so a refused switch leaves GetPathPort
// working with the previous pair.
int SonyDriver::SetVdoStmType(VIDEO_TYPE video, STREAMING_TYPE streaming)
{
    int result = Camera().SelectCodec(video);
    if (result == RET_CAMAPI_SUCCESS) {
        vdoType = video;
        stmType = streaming;
    }
    return result;
}

// Recording and live settings share this route and differ only in which stored strings they pass.
// On failure those strings are not touched.
int SonyDriver::SetPictureOf(const std::string& resolution, const std::string& frameRate,
                           const std::string& quality, std::string& storedResolution,
                           std::string& storedFrameRate, std::string& storedQuality)
{
    int result = Camera().SetPicture(resolution, frameRate, quality);
    if (result == RET_CAMAPI_SUCCESS)
        CamKeepStreamWords({storedResolution, storedFrameRate, storedQuality},
                           {resolution, frameRate, quality});
    return result;
}

int SonyDriver::SetStream(std::string resolution, std::string frameRate, std::string quality)
{
    return SetPictureOf(resolution, frameRate, quality, reso, fps, this->quality);
}

int SonyDriver::SetLiveStream(std::string resolution, std::string frameRate, std::string quality)
{
    return SetPictureOf(resolution, frameRate, quality, liveReso, liveFps, liveQuality);
}

int SonyDriver::GetPathPort(std::string& path, int& port)
{
    return Camera().PathPort(vdoType, stmType, fps, this->port, path, port);
}

// The live path uses the same codec pair as the recording path; only the frame rate comes from the
// live settings.
int SonyDriver::GetLivePathPort(std::string& path, int& port)
{
    return Camera().PathPort(vdoType, stmType, liveFps, this->port, path, port);
}

int SonyDriver::GetShotPathPort(std::string& path, int& port, SHOT_METHOD& method)
{
    // The path is the same for every generation, so no request is made and the call cannot fail.
    path = "/oneshotimage.jpg";
    port = this->port;
    method = SHOT_METHOD_HTTP_GET;
    return RET_CAMAPI_SUCCESS;
}

int SonyDriver::SetPreset(int number, std::string name)
{
    if (!gen_.presets)
        return CameraAPI::SetPreset(number, name);
    return Camera().SetPreset(number, name);
}

int SonyDriver::DelPreset(int number, std::string)
{
    if (!gen_.presets)
        return CameraAPI::DelPreset(number, std::string());
    return Camera().DelPreset(number);
}

int SonyDriver::GetPresets(std::map<int, std::string>& presets)
{
    if (!gen_.presets)
        return CameraAPI::GetPresets(presets);
    return Camera().GetPresets(presets);
}

int SonyDriver::LensPreset(int number, std::string)
{
    if (!gen_.presets)
        return CameraAPI::LensPreset(number, std::string());
    return Camera().LensPreset(number);
}

int SonyDriver::LensPTZ(PTZ_TYPE type)
{
    if (!gen_.presets)
        return CameraAPI::LensPTZ(type);
    return Camera().LensPTZ(type);
}

int SonyDriver::SetMotion()
{
    if (!gen_.motion)
        return CameraAPI::SetMotion();
    return Camera().SetMotion();
}

int SonyDriver::SetMDParam(int, int threshold, int percentage, int)
{
    // -1 stands in for sensitivity and object size, which this slot ignores in both branches.
    if (!gen_.motion)
        return CameraAPI::SetMDParam(-1, threshold, percentage, -1);
    return Camera().SetMotionParams(threshold, percentage);
}

int SonyDriver::GetMDParam(int& sensitivity, int& threshold, int& percentage, int& objectSize)
{
    if (!gen_.motion)
        return CameraAPI::GetMDParam(sensitivity, threshold, percentage, objectSize);
    return Camera().GetMotion(sensitivity, threshold, percentage, objectSize);
}

int SonyDriver::SetAudio(AUDIO_TYPE audio)
{
    // The motion flag also governs audio; there is no separate audio flag.
    if (!gen_.motion)
        return CameraAPI::SetAudio(audio);
    return Camera().SetAudio(audio);
}
