/*
 * Supplies the constant tables that describe one camera generation to SonyDriver: quality words,
 * stream keys and codec settings. kGeneration gathers them, and the constructor does nothing but
 * hand it to the base class with its own arguments.
 */
#include "drivers/camapi-sony-gen4.h"

#include "drivers/sonycamera.h"

namespace {

const CamWord kJpeg[] = {{"1", "2"}, {"2", "4"}, {"3", "6"}, {"4", "8"}, {"5", "10"}};
const CamWord kMp4[] = {{"1", "256"}, {"2", "512"}, {"3", "1024"}, {"4", "1536"}, {"5", "2048"}};

const SonyStreamKey kStreamKeys[] = {
    {"JpImageSize", SONY_FROM_RESOLUTION}, {"M4ImageSize", SONY_FROM_RESOLUTION},
    {"JpQuality", SONY_FROM_JPEG_QUALITY}, {"M4BitRate", SONY_FROM_MP4_QUALITY},
    {"M4FrameRate", SONY_FROM_FRAME_RATE},
};

const SonyCodec kCodecs[] = {
    {VIDEO_TYPE_MJPEG, {{"ImageCodec", "jpeg"}, {"JpAreaSelect", "off"}, {"JpBandwidth", "0.0"}}},
    {VIDEO_TYPE_MPEG4, {{"ImageCodec", "jpeg-mpeg4"}, {"RtpExpire", "60000"}, {nullptr, nullptr}}},
};

// The 5 and the 2 are the row counts of kStreamKeys and kCodecs, so they must change with those
// tables.
const SonyGeneration kGeneration = {
    kJpeg, kMp4, nullptr, kStreamKeys, 5, kCodecs, 2,
    false, false, true, true, "/media/video1", "", false, false,
    false, true,
};

} // namespace

SONYAPI_GEN4::SONYAPI_GEN4(std::string host, int port, std::string user, std::string password,
                           std::string channel, CameraCap& record)
    : SonyDriver(host, port, user, password, channel, record, kGeneration)
{
}

SONYAPI_GEN4::~SONYAPI_GEN4() {}
