#include "detect/rtphdrdetector.h"

#include "support/detectcamera.h"
#include "support/detectrig.h"
#include "support/rtsppeer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

namespace {
std::string Record(size_t at, int b15, int b16, int b17, size_t size = 0)
{
    std::string s(at, 'z');
    s += "mp4v";
    s += std::string(11, '\x07');
    s += static_cast<char>(b15);
    s += static_cast<char>(b16);
    s += static_cast<char>(b17);
    if (size > 0)
        s.resize(size, '\0');
    return s;
}

struct Verdict {
    int result;
    unsigned level;
};
} // namespace

TEST(VivotekMp4MD, FlagRecordInTheExtensionBytes)
{
    Camera camera;
    VivotekMp4MD md(&camera, nullptr, VIVO_FUNC_GR0);
    struct Case {
        const char* name;
        std::string bytes;
        Verdict verdict;
    } cases[] = {
        {"motion level 11", Record(0, 0x01, 0xC5, 0x80), {1, 11}},
        {"no motion level 11", Record(0, 0x01, 0x85, 0x80), {0, 11}},
        {"invalid", Record(0, 0x01, 0x45, 0x80), {0, 0}},
        {"no flags", Record(0, 0x00, 0xC5, 0x80), {0, 0}},
        {"tag further in", Record(9, 0x01, 0xFF, 0x80), {1, 127}},
        {"cut before byte 17", Record(0, 0x01, 0xC5, 0x80).substr(0, 17), {0, 0}},
        {"no tag", std::string(40, 'x'), {0, 0}},
        {"four bytes", "mp4v", {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        unsigned level = 99;
        std::string bytes = c.bytes;
        EXPECT_EQ(c.verdict.result, md.DoED(&bytes[0], static_cast<unsigned>(bytes.size()), level));
        EXPECT_EQ(c.verdict.level, level);
    }
    unsigned level = 5;
    EXPECT_EQ(0, md.IsEventDetected(nullptr, 20, level));
    EXPECT_EQ(0u, level);
    EXPECT_EQ(-1, md.GetExtDataLen(nullptr, level));
    EXPECT_EQ(-1, md.FetchExtData(nullptr, nullptr, 0));
}

TEST(RtpHdrDetector, WithoutAStreamReportsNotTriggeredEveryFiveSeconds)
{
    CycleClock clock;
    Camera camera = CameraOn(1);
    camera.SetStmType(STREAMING_TYPE_HTTP);
    TestDriver driver;
    EventStatusBuf buf;
    VivotekMp4MD md(&camera, &driver, VIVO_FUNC_GR0);
    DetectorStopper stopper(clock, md);
    md.Init(&buf, 100);
    ASSERT_EQ(0, md.Start());
    ASSERT_TRUE(clock.Sleeping());
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(clock.Cycle(1000000));
    EXPECT_TRUE(NeverWritten(buf));
    ASSERT_TRUE(clock.Cycle(1000000));
    EXPECT_FALSE(NeverWritten(buf));
    EXPECT_FALSE(CurStatus(buf).triggered);
    long long took = clock.StopWithin(md);
    EXPECT_GE(took, 0);
    EXPECT_LE(took, 1000000);
    EXPECT_TRUE(driver.Calls().empty());  // no stream asked for

    // RTSP but no detection path: the driver is asked each cycle, nothing connects.
    camera.SetStmType(STREAMING_TYPE_RTSP);
    camera.SetVideoType(VIDEO_TYPE_MPEG4);
    driver.detResult = 2;
    ASSERT_EQ(0, md.Start());
    ASSERT_TRUE(clock.Sleeping());
    EXPECT_GE(clock.StopWithin(md), 0);
    ASSERT_GE(driver.Calls().size(), 2u);
    EXPECT_EQ("det 2 1", driver.Calls()[0]);
}

TEST(RtpHdrDetector, NoCameraOrDriverReportsOnceAndEnds)
{
    EventStatusBuf buf;
    Camera camera;
    VivotekMp4MD md(&camera, nullptr, VIVO_FUNC_GR0);
    md.Init(&buf, 100);
    ASSERT_EQ(0, md.Start());
    EXPECT_EQ(0, md.Stop());
    EXPECT_FALSE(NeverWritten(buf));
    EXPECT_FALSE(CurStatus(buf).triggered);
}

TEST(VivotekMp4MD, ReadsTheRecordsOfAnRtspCamera)
{
    RtspServerPeer peer({"--fps", "25", "--mp4v-motion", "1", "--mp4v-level", "50"});
    ASSERT_TRUE(peer.Started());
    Camera camera = CameraOn(1, "", "");
    camera.SetStmType(STREAMING_TYPE_RTSP);
    camera.SetVideoType(VIDEO_TYPE_MPEG4);
    TestDriver driver;
    driver.detPath = "/mp4v";
    driver.detPort = peer.Port();
    EventStatusBuf buf;
    VivotekMp4MD md(&camera, &driver, VIVO_FUNC_GR2);
    md.Init(&buf, 100);
    ASSERT_EQ(0, md.Start());
    bool seen = false;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!seen && std::chrono::steady_clock::now() < end) {
        EVENT_STATUS s;
        buf.GetTriggerStatus(&s);
        seen = s.triggered && s.value == 50;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(seen);
    EXPECT_EQ(0, md.Stop());
    EVENT_STATUS s = CurStatus(buf);
    EXPECT_FALSE(s.triggered);
    EXPECT_EQ(0, s.value);
}

namespace {
// Monotonic and wall time run ahead at every reading and by every sleep, so
// the fetcher's ten-second frame wait and the five-second pause pass in a
// moment; the wait's polls stay real but short.
class RushClock : public EKClock {
public:
    RushClock() { EKClockInstall(this); }
    ~RushClock() override { EKClockInstall(nullptr); }
    int Now(timeval* tv) override
    {
        if (EKClock::Now(tv) != 0)
            return -1;
        long long t = tv->tv_sec * 1000000LL + tv->tv_usec + offset_.load();
        tv->tv_sec = static_cast<time_t>(t / 1000000);
        tv->tv_usec = static_cast<suseconds_t>(t % 1000000);
        return 0;
    }
    int Monotonic(timespec* ts) override
    {
        if (EKClock::Monotonic(ts) != 0)
            return -1;
        long long t = ts->tv_sec * 1000000LL + ts->tv_nsec / 1000 + (offset_ += kStep);
        ts->tv_sec = static_cast<time_t>(t / 1000000);
        ts->tv_nsec = static_cast<long>(t % 1000000) * 1000;
        return 0;
    }
    void SleepMicros(long long usec) override
    {
        if (usec > 0)
            offset_ += usec;
        EKClock::SleepMicros(usec / 1000);
    }

private:
    static const long long kStep = 20000;
    std::atomic<long long> offset_{0};
};
} // namespace

TEST(VivotekMp4MD, LostCameraStopsReportingItsLastVerdict)
{
    auto peer = std::make_unique<RtspServerPeer>(
        std::vector<std::string>{"--fps", "25", "--mp4v-motion", "1", "--mp4v-level", "50"});
    ASSERT_TRUE(peer->Started());
    Camera camera = CameraOn(1, "", "");
    camera.SetStmType(STREAMING_TYPE_RTSP);
    TestDriver driver;
    driver.detPath = "/mp4v";
    driver.detPort = peer->Port();
    EventStatusBuf buf;
    VivotekMp4MD md(&camera, &driver, VIVO_FUNC_GR0);
    md.Init(&buf, 100);
    RushClock clock;
    ASSERT_EQ(0, md.Start());
    auto waitFor = [&](const std::function<bool()>& done) {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < end) {
            if (done())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    };
    ASSERT_TRUE(waitFor([&] {
        EVENT_STATUS s;
        buf.GetTriggerStatus(&s);
        return s.triggered && s.value == 50;
    }));
    peer.reset();  // the camera is gone
    ASSERT_TRUE(waitFor([&] {
        EVENT_STATUS s = CurStatus(buf);
        return !s.triggered && s.value == 0;
    }));
    // From here on no report repeats the old motion.
    EVENT_STATUS s;
    buf.GetTriggerStatus(&s);
    long long reports = 0;
    timeval last = CurStatus(buf).time;
    waitFor([&] {
        timeval now = CurStatus(buf).time;
        if (now.tv_sec != last.tv_sec || now.tv_usec != last.tv_usec) {
            ++reports;
            last = now;
        }
        return reports >= 2;
    });
    buf.GetTriggerStatus(&s);
    EXPECT_FALSE(s.triggered);
    EXPECT_EQ(0, md.Stop());
}
