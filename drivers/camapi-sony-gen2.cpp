#include "drivers/camapi-sony-gen2.h"

#include "driver/camstreamwords.h"
#include "drivers/sonycamera.h"

namespace {

const CamWord kJpeg[] = {{"1", "1"}, {"2", "2"}, {"3", "3"}, {"4", "4"}, {"5", "5"}};

const SonyStreamKey kStreamKeys[] = {
    {"ImageSize", SONY_FROM_RESOLUTION},
    {"JpQuality", SONY_FROM_JPEG_QUALITY},
};

const SonyCodec kCodecs[] = {
    {VIDEO_TYPE_MJPEG, {{"ImageCodec", "jpeg"}, {"JpBandwidth", "0.0"}, {nullptr, nullptr}}},
};

const SonyGeneration kGeneration = {
    kJpeg, nullptr, nullptr, kStreamKeys, 2, kCodecs, 1,
    true,  true, false, false, "", "3", true, false,
};

} // namespace

SONYAPI_GEN2::SONYAPI_GEN2(std::string host, int port, std::string user, std::string password,
                           std::string channel, CameraCap& record)
    : CameraAPI(host, port, user, password, channel)
{
    cap = record;
}

SONYAPI_GEN2::~SONYAPI_GEN2() {}

SonyCamera SONYAPI_GEN2::Camera()
{
    return SonyCamera(kGeneration, HttpSendFn(), cap);
}

int SONYAPI_GEN2::GetParam(const std::string& group, const std::string& key, std::string& value)
{
    return Camera().GetParam(group, key, value);
}

int SONYAPI_GEN2::GetParams(const std::string& group, CamParamMap& params)
{
    return Camera().GetParams(group, params);
}

int SONYAPI_GEN2::SetParam(const std::string& cgi, const std::string& key, const std::string& value)
{
    return Camera().SetParam(cgi, key, value);
}

int SONYAPI_GEN2::SetParams(const std::string& cgi, const CamParamMap& params)
{
    return Camera().SetParams(cgi, params);
}

std::string SONYAPI_GEN2::GetRealResoText(const std::string& resolution)
{
    return Camera().ResoText(resolution);
}

std::string SONYAPI_GEN2::GetRealJPEGQualText(const std::string& quality)
{
    return Camera().JpegQualText(quality);
}

int SONYAPI_GEN2::SetVdoStmType(VIDEO_TYPE video, STREAMING_TYPE streaming)
{
    int result = Camera().SelectCodec(video);
    if (result == RET_CAMAPI_SUCCESS) {
        vdoType = video;
        stmType = streaming;
    }
    return result;
}

int SONYAPI_GEN2::SetPictureOf(const std::string& resolution, const std::string& frameRate,
                           const std::string& quality, std::string& storedResolution,
                           std::string& storedFrameRate, std::string& storedQuality)
{
    int result = Camera().SetPicture(resolution, frameRate, quality);
    if (result == RET_CAMAPI_SUCCESS)
        CamKeepStreamWords({storedResolution, storedFrameRate, storedQuality},
                           {resolution, frameRate, quality});
    return result;
}

int SONYAPI_GEN2::SetStream(std::string resolution, std::string frameRate, std::string quality)
{
    return SetPictureOf(resolution, frameRate, quality, reso, fps, this->quality);
}

int SONYAPI_GEN2::SetLiveStream(std::string resolution, std::string frameRate, std::string quality)
{
    return SetPictureOf(resolution, frameRate, quality, liveReso, liveFps, liveQuality);
}

int SONYAPI_GEN2::GetPathPort(std::string& path, int& port)
{
    return Camera().PathPort(vdoType, stmType, fps, this->port, path, port);
}

int SONYAPI_GEN2::GetLivePathPort(std::string& path, int& port)
{
    return Camera().PathPort(vdoType, stmType, liveFps, this->port, path, port);
}

int SONYAPI_GEN2::GetShotPathPort(std::string& path, int& port, SHOT_METHOD& method)
{
    path = "/oneshotimage.jpg";
    port = this->port;
    method = SHOT_METHOD_HTTP_GET;
    return RET_CAMAPI_SUCCESS;
}

int SONYAPI_GEN2::SetPreset(int number, std::string name)
{
    return Camera().SetPreset(number, name);
}

int SONYAPI_GEN2::DelPreset(int number, std::string)
{
    return Camera().DelPreset(number);
}

int SONYAPI_GEN2::GetPresets(std::map<int, std::string>& presets)
{
    return Camera().GetPresets(presets);
}

int SONYAPI_GEN2::LensPreset(int number, std::string)
{
    return Camera().LensPreset(number);
}

int SONYAPI_GEN2::LensPTZ(PTZ_TYPE type)
{
    return Camera().LensPTZ(type);
}
