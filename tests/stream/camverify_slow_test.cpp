// The ten-second bandwidth measures, each once against a real peer.
#include "stream/camverify.h"

#include "platform/ekclock.h"
#include "support/ffmpegrelay.h"
#include "support/jpegmaker.h"
#include "support/loopbackserver.h"
#include "support/mjpegcamera.h"
#include "support/rtsppeer.h"
#include "support/temproot.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string Picture()
{
    std::vector<uint8_t> jpeg = MakeJpeg(320, 240, 80);
    return std::string(jpeg.begin(), jpeg.end());
}

// The measure of a camera sending ten parts a second: its result, figure
// and length in seconds, and the camera's bytes a second.
struct TenPartsMeasure {
    int result = -1;
    int bandwidth = 0;
    double seconds = 0;
    int perSecond = 0;
};

TenPartsMeasure MeasureTenPartsASecond()
{
    LoopbackServer camera;
    MjpegCameraOptions options;
    options.picture = Picture();
    options.partsPerSecond = 10;
    camera.SetScript(MjpegCameraScript(options));
    CameraVerify verify("127.0.0.1", camera.port(), "", "", "/mjpg", VIDEO_TYPE_MJPEG,
                        STREAMING_TYPE_HTTP);
    TenPartsMeasure measure;
    long long start = EKMonotonicMicros();
    measure.result = verify.Bandwidth(measure.bandwidth);
    measure.seconds = static_cast<double>(EKMonotonicMicros() - start) / 1e6;
    measure.perSecond = static_cast<int>(options.picture.size()) * 10;
    return measure;
}

TEST(CameraVerifyBandwidth, MjpegOverHttpAtTenPartsASecond)
{
    TenPartsMeasure measure = MeasureTenPartsASecond();
    ASSERT_EQ(0, measure.result);
    EXPECT_GE(measure.seconds, 10.0);
    EXPECT_LT(measure.seconds, 13.0);
    EXPECT_GT(measure.bandwidth, measure.perSecond * 8 / 10);
    EXPECT_LT(measure.bandwidth, measure.perSecond * 13 / 10);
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

// The wall clock steps back by step once the monotonic clock has run on by
// after since the clock was installed.
class SteppedBackClock : public EKClock {
public:
    SteppedBackClock(long long stepMicros, long long afterMicros)
        : step_(stepMicros), after_(afterMicros), start_(EKMonotonicMicros())
    {
        EKClockInstall(this);
    }
    ~SteppedBackClock() override { EKClockInstall(nullptr); }
    int Now(timeval* tv) override
    {
        if (EKClock::Now(tv) != 0)
            return -1;
        if (EKMonotonicMicros() - start_ < after_)
            return 0;
        long long micros = static_cast<long long>(tv->tv_sec) * 1000000 + tv->tv_usec - step_;
        tv->tv_sec = static_cast<time_t>(micros / 1000000);
        tv->tv_usec = static_cast<suseconds_t>(micros % 1000000);
        return 0;
    }

private:
    long long step_;
    long long after_;
    long long start_;
};

TEST(CameraVerifyBandwidth, MjpegMeasureKeepsItsLengthAndFigureWhenTheWallClockStepsBack)
{
    SteppedBackClock clock(5000000, 1000000);
    TenPartsMeasure measure = MeasureTenPartsASecond();
    ASSERT_EQ(0, measure.result);
    EXPECT_GE(measure.seconds, 10.0);
    EXPECT_LT(measure.seconds, 11.5);
    EXPECT_GT(measure.bandwidth, measure.perSecond * 8 / 10);
    EXPECT_LT(measure.bandwidth, measure.perSecond * 12 / 10);
}

TEST(CameraVerifyBandwidth, MjpegRelayedByFfmpegsOwnHttpServer)
{
    TempRoot root;
    FfmpegRelay relay(root.Path(), 14);
    ASSERT_TRUE(relay.Started()) << relay.Log();
    CameraVerify verify("127.0.0.1", relay.Port(), "", "", FfmpegRelay::Path(), VIDEO_TYPE_MJPEG,
                        STREAMING_TYPE_HTTP);
    int bandwidth = 0;
    ASSERT_EQ(0, verify.Bandwidth(bandwidth)) << relay.Log();
    EXPECT_GT(bandwidth, relay.ClipBytesPerSecond() * 7 / 10);
    EXPECT_LT(bandwidth, relay.ClipBytesPerSecond() * 13 / 10);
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
