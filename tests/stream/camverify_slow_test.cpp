// The ten-second bandwidth measures, each once against a real peer.
#include "stream/camverify.h"

#include "platform/ekclock.h"
#include "support/jpegmaker.h"
#include "support/loopbackserver.h"
#include "support/mjpegcamera.h"
#include "support/rtsppeer.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string Picture()
{
    std::vector<uint8_t> jpeg = MakeJpeg(320, 240, 80);
    return std::string(jpeg.begin(), jpeg.end());
}

TEST(CameraVerifyBandwidth, MjpegOverHttpAtTenPartsASecond)
{
    LoopbackServer camera;
    MjpegCameraOptions options;
    options.picture = Picture();
    options.partsPerSecond = 10;
    camera.SetScript(MjpegCameraScript(options));
    CameraVerify verify("127.0.0.1", camera.port(), "", "", "/mjpg", VIDEO_TYPE_MJPEG,
                        STREAMING_TYPE_HTTP);
    int bandwidth = 0;
    long long start = EKMonotonicMicros();
    ASSERT_EQ(0, verify.Bandwidth(bandwidth));
    long long seconds = (EKMonotonicMicros() - start) / 1000000;
    EXPECT_GE(seconds, 10);
    EXPECT_LE(seconds, 12);
    // Between ten and eleven seconds of parts, divided by ten.
    const int perSecond = static_cast<int>(options.picture.size()) * 10;
    EXPECT_GT(bandwidth, perSecond * 8 / 10);
    EXPECT_LT(bandwidth, perSecond * 13 / 10);
}

TEST(CameraVerifyBandwidth, MjpegStreamThatStopsEndsAfterElevenSeconds)
{
    LoopbackServer camera;
    MjpegCameraOptions options;
    options.picture = Picture();
    options.maxParts = 3;
    camera.PushScript(MjpegCameraScript(options));
    // Later connections are refused at once.
    camera.SetScript(LoopbackScript().Close());
    CameraVerify verify("127.0.0.1", camera.port(), "", "", "/mjpg", VIDEO_TYPE_MJPEG,
                        STREAMING_TYPE_HTTP);
    int bandwidth = 0;
    long long start = EKMonotonicMicros();
    ASSERT_EQ(0, verify.Bandwidth(bandwidth));
    long long seconds = (EKMonotonicMicros() - start) / 1000000;
    EXPECT_GE(seconds, 10);
    EXPECT_LE(seconds, 22);
    EXPECT_EQ(static_cast<int>(options.picture.size()) * 3 / 10, bandwidth);
}

struct RtspRow {
    const char* name;
    const char* path;
    VIDEO_TYPE video;
    int atLeast;
};

class CameraVerifyRtspBandwidth : public testing::TestWithParam<RtspRow> {};

TEST_P(CameraVerifyRtspBandwidth, MeasuresTheStream)
{
    const RtspRow& row = GetParam();
    RtspServerPeer camera({"--fps", "10"});
    ASSERT_TRUE(camera.Started());
    CameraVerify verify("127.0.0.1", camera.Port(), "", "", row.path, row.video,
                        STREAMING_TYPE_RTSP);
    int bandwidth = 0;
    EXPECT_EQ(0, verify.Bandwidth(bandwidth)) << row.name;
    EXPECT_GT(bandwidth, row.atLeast) << row.name;
}

INSTANTIATE_TEST_SUITE_P(
    Roads, CameraVerifyRtspBandwidth,
    testing::Values(RtspRow{"MjpegThroughTheRtspFetcher", "/video", VIDEO_TYPE_MJPEG, 10000},
                    RtspRow{"H264RoadCapture", "/video", VIDEO_TYPE_H264, 10000},
                    RtspRow{"AudioOnlyCountsToo", "/audio", VIDEO_TYPE_MPEG4, 6000}),
    [](const testing::TestParamInfo<RtspRow>& info) { return std::string(info.param.name); });

} // namespace
