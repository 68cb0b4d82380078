#include "drivers/camapi-sony-gen3.h"

#include "driver/camstreamwords.h"
#include "drivers/sonycamera.h"

namespace {

const CamWord kJpeg[] = {{"1", "2"}, {"2", "4"}, {"3", "6"}, {"4", "8"}, {"5", "10"}};
const CamWord kMp4[] = {{"1", "256"}, {"2", "512"}, {"3", "1024"}, {"4", "1536"}, {"5", "2048"}};
const CamWord kH264[] = {{"1", "256"}, {"2", "512"}, {"3", "768"}, {"4", "1024"}, {"5", "1536"}};

const SonyStreamKey kStreamKeys[] = {
    {"JpImageSize", SONY_FROM_RESOLUTION},   {"M4ImageSize", SONY_FROM_RESOLUTION},
    {"H264ImageSize", SONY_FROM_RESOLUTION}, {"JpQuality", SONY_FROM_JPEG_QUALITY},
    {"M4BitRate", SONY_FROM_MP4_QUALITY},    {"H264BitRate", SONY_FROM_H264_QUALITY},
    {"M4FrameRate", SONY_FROM_FRAME_RATE},   {"H264FrameRate", SONY_FROM_FRAME_RATE},
};

const SonyCodec kCodecs[] = {
    {VIDEO_TYPE_MJPEG, {{"ImageCodec", "jpeg"}, {"JpAreaSelect", "off"}, {"JpBandwidth", "0.0"}}},
    {VIDEO_TYPE_MPEG4, {{"ImageCodec", "mpeg4"}, {"RtpExpire", "60000"}, {nullptr, nullptr}}},
    {VIDEO_TYPE_H264, {{"ImageCodec", "h264"}, {"RtpExpire", "60000"}, {nullptr, nullptr}}},
};

const SonyGeneration kGeneration = {
    kJpeg, kMp4, kH264, kStreamKeys, 8, kCodecs, 3,
    false, false, true, false, "/media/video0", "15", false, true,
};

} // namespace

SONYAPI_GEN3::SONYAPI_GEN3(std::string host, int port, std::string user, std::string password,
                           std::string channel, CameraCap& record)
    : CameraAPI(host, port, user, password, channel)
{
    cap = record;
}

SONYAPI_GEN3::~SONYAPI_GEN3() {}

SonyCamera SONYAPI_GEN3::Camera()
{
    return SonyCamera(kGeneration, HttpSendFn(), cap);
}

int SONYAPI_GEN3::GetParam(const std::string& group, const std::string& key, std::string& value)
{
    return Camera().GetParam(group, key, value);
}

int SONYAPI_GEN3::GetParams(const std::string& group, CamParamMap& params)
{
    return Camera().GetParams(group, params);
}

int SONYAPI_GEN3::SetParam(const std::string& cgi, const std::string& key, const std::string& value)
{
    return Camera().SetParam(cgi, key, value);
}

int SONYAPI_GEN3::SetParams(const std::string& cgi, const CamParamMap& params)
{
    return Camera().SetParams(cgi, params);
}

std::string SONYAPI_GEN3::GetRealResoText(const std::string& resolution)
{
    return Camera().ResoText(resolution);
}

std::string SONYAPI_GEN3::GetVirtuelResoText(VIDEO_TYPE video, const std::string& text)
{
    return Camera().VirtuelResoText(video, text);
}

std::string SONYAPI_GEN3::GetRealH264QualText(const std::string& quality)
{
    return Camera().H264QualText(quality);
}

std::string SONYAPI_GEN3::GetRealMp4QualText(const std::string& quality)
{
    return Camera().Mp4QualText(quality);
}

std::string SONYAPI_GEN3::GetRealJPEGQualText(const std::string& quality)
{
    return Camera().JpegQualText(quality);
}

int SONYAPI_GEN3::SetVdoStmType(VIDEO_TYPE video, STREAMING_TYPE streaming)
{
    int result = Camera().SelectCodec(video);
    if (result == RET_CAMAPI_SUCCESS) {
        vdoType = video;
        stmType = streaming;
    }
    return result;
}

int SONYAPI_GEN3::SetPictureOf(const std::string& resolution, const std::string& frameRate,
                           const std::string& quality, std::string& storedResolution,
                           std::string& storedFrameRate, std::string& storedQuality)
{
    int result = Camera().SetPicture(resolution, frameRate, quality);
    if (result == RET_CAMAPI_SUCCESS)
        CamKeepStreamWords({storedResolution, storedFrameRate, storedQuality},
                           {resolution, frameRate, quality});
    return result;
}

int SONYAPI_GEN3::SetStream(std::string resolution, std::string frameRate, std::string quality)
{
    return SetPictureOf(resolution, frameRate, quality, reso, fps, this->quality);
}

int SONYAPI_GEN3::SetLiveStream(std::string resolution, std::string frameRate, std::string quality)
{
    return SetPictureOf(resolution, frameRate, quality, liveReso, liveFps, liveQuality);
}

int SONYAPI_GEN3::GetPathPort(std::string& path, int& port)
{
    return Camera().PathPort(vdoType, stmType, fps, this->port, path, port);
}

int SONYAPI_GEN3::GetLivePathPort(std::string& path, int& port)
{
    return Camera().PathPort(vdoType, stmType, liveFps, this->port, path, port);
}

int SONYAPI_GEN3::GetShotPathPort(std::string& path, int& port, SHOT_METHOD& method)
{
    path = "/oneshotimage.jpg";
    port = this->port;
    method = SHOT_METHOD_HTTP_GET;
    return RET_CAMAPI_SUCCESS;
}

int SONYAPI_GEN3::SetPreset(int number, std::string name)
{
    return Camera().SetPreset(number, name);
}

int SONYAPI_GEN3::DelPreset(int number, std::string)
{
    return Camera().DelPreset(number);
}

int SONYAPI_GEN3::GetPresets(std::map<int, std::string>& presets)
{
    return Camera().GetPresets(presets);
}

int SONYAPI_GEN3::LensPreset(int number, std::string)
{
    return Camera().LensPreset(number);
}

int SONYAPI_GEN3::LensPTZ(PTZ_TYPE type)
{
    return Camera().LensPTZ(type);
}

int SONYAPI_GEN3::SetMotion()
{
    return Camera().SetMotion();
}

int SONYAPI_GEN3::SetMDParam(int, int threshold, int percentage, int)
{
    return Camera().SetMotionParams(threshold, percentage);
}

int SONYAPI_GEN3::GetMDParam(int& sensitivity, int& threshold, int& percentage, int& objectSize)
{
    return Camera().GetMotion(sensitivity, threshold, percentage, objectSize);
}

int SONYAPI_GEN3::SetAudio(AUDIO_TYPE audio)
{
    return Camera().SetAudio(audio);
}
