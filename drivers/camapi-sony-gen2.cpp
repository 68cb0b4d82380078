/*
 * Describes this generation to the shared Sony driver purely as constant tables, with MJPEG as its
 * only codec.
 */
#include "drivers/camapi-sony-gen2.h"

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

// The 2 and 1 are the row counts of kStreamKeys and kCodecs and must change with them. The null
// pointers stand where MPEG-4 and H.264 quality tables would go.
const SonyGeneration kGeneration = {
    kJpeg, nullptr, nullptr, kStreamKeys, 2, kCodecs, 1,
    true,  true, false, false, "", "3", true, false,
    true,  false,
};

} // namespace

SONYAPI_GEN2::SONYAPI_GEN2(std::string host, int port, std::string user, std::string password,
                           std::string channel, CameraCap& record)
    : SonyDriver(host, port, user, password, channel, record, kGeneration)
{
}

SONYAPI_GEN2::~SONYAPI_GEN2() {}
