/*
 * Describes this generation to the shared Sony driver as constant tables for three codecs, each
 * with its own quality scale.
 */
#include "drivers/camapi-sony-gen3.h"

#include "drivers/sonycamera.h"

namespace {

const CamWord kJpeg[] = {{"1", "2"}, {"2", "4"}, {"3", "6"}, {"4", "8"}, {"5", "10"}};
const CamWord kMp4[] = {{"1", "256"}, {"2", "512"}, {"3", "1024"}, {"4", "1536"}, {"5", "2048"}};
// Parts from the MPEG-4 scale at "3": quality "4" gives 1024 here but 1536 there.
const CamWord kH264[] = {{"1", "256"}, {"2", "512"}, {"3", "768"}, {"4", "1024"}, {"5", "1536"}};

// One recorder word can fill several keys: the resolution goes to three, the frame rate to two,
// with none for JPEG.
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

// The 8 and 3 must match the rows of kStreamKeys and kCodecs, so adding a row means raising its
// count.
const SonyGeneration kGeneration = {
    kJpeg, kMp4, kH264, kStreamKeys, 8, kCodecs, 3,
    false, false, true, false, "/media/video0", "15", false, true,
    true,  true,
};

} // namespace

SONYAPI_GEN3::SONYAPI_GEN3(std::string host, int port, std::string user, std::string password,
                           std::string channel, CameraCap& record)
    : SonyDriver(host, port, user, password, channel, record, kGeneration)
{
}

SONYAPI_GEN3::~SONYAPI_GEN3() {}
