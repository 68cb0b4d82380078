/*
 * Checks detectors that take their verdict from bytes in a JPEG marker segment instead of
 * comparing pixels. Small helpers build payloads with chosen bytes at exact offsets, and Decide()
 * wraps them in a frame and hands it straight to DoED(), with no thread involved. The later tests
 * start the detection thread and step it with a CycleClock, feeding it from a frame ring or a
 * multipart stream and reading the published status after each cycle.
 */
#include "detect/jpgflagparsers.h"

#include "camera/camera.h"
#include "support/detectjpeg.h"
#include "support/detectrig.h"
#include "support/fakecamera.h"

#include <gtest/gtest.h>

namespace {
// Zeros are appended up to size, but a longer list is never cut. Without a size the payload is
// exactly the list, which the one-byte segments rely on.
std::string Bytes(std::initializer_list<int> list, size_t size = 0)
{
    std::string s;
    for (int b : list)
        s += static_cast<char>(b);
    if (s.size() < size)
        s.resize(size, '\0');
    return s;
}

// A payload with the given bytes at the given positions.
std::string At(size_t size, std::initializer_list<std::pair<size_t, int>> bytes)
{
    std::string s(size, '\0');
    // Positions must lie below size, because operator[] does not grow the string.
    for (auto& b : bytes)
        s[b.first] = static_cast<char>(b.second);
    return s;
}

struct Verdict {
    bool detected;
    unsigned level;
};

// DoED() returns the verdict and writes the level through a reference. The level starts at 77, a
// value no parser is expected to give here, so 77 coming back means that no parser ran.
Verdict Decide(JpgHdrDetector& d, const std::vector<JpegMarker>& markers)
{
    auto jpeg = MakeMarkedJpeg(markers);
    unsigned level = 77;
    bool detected = d.DoED(reinterpret_cast<char*>(jpeg.data()), static_cast<int>(jpeg.size()), level);
    return {detected, level};
}

// Puts the count 15 bytes after the start of the tag and the field from byte 16 on; a prefix
// shifts all of it, so the tag has to be searched for. In the field 0x80 marks it valid and 0x40
// means motion; the low six bits and the top bit of the next byte form the level. 0xD9 0x00 is
// valid with motion and 25 * 2 + 0 = 50, while 0xC0 0x80 gives 0 * 2 + 1 = 1.
std::string App2(std::string prefix, int count, std::initializer_list<int> field)
{
    std::string s = prefix + "jpeg" + std::string(11, 'x') + static_cast<char>(count);
    for (int b : field)
        s += static_cast<char>(b);
    return s;
}
} // namespace

TEST(JpgFlagParsers, SegmentsDecideAsEachMakerWritesThem)
{
    Camera camera;
    PanaJpgED panaMotion(&camera, nullptr, EVENT_DET_MOTION, PANA_FUNC_GR0);
    PanaJpgED panaIn0(&camera, nullptr, EVENT_DET_SIGNAL, PANA_FUNC_GR0);
    PanaJpgED panaIn1(&camera, nullptr, EVENT_DET_SIGNAL, PANA_FUNC_GR1);
    // A group outside the two named ones is never detected, even with the bit set that both of
    // them react to.
    PanaJpgED panaOther(&camera, nullptr, EVENT_DET_SIGNAL, static_cast<PANA_FUNC_GR>(2));
    VivotekJpgMD vivo0(&camera, nullptr, nullptr, VIVO_FUNC_GR0);
    VivotekJpgMD vivo2(&camera, nullptr, nullptr, VIVO_FUNC_GR2);
    JVCJpgMD jvc(&camera, nullptr, nullptr);
    // The short payloads end just before the last byte their parser needs: 13 where bytes 12 and
    // 13 are compared, 7 where byte 7 holds the level, 233 where the flag is byte 233. They give
    // level 0, not 77, because the segment was found and its parser ran.
    struct Case {
        const char* name;
        JpgHdrDetector* detector;
        std::vector<JpegMarker> markers;
        bool detected;
        // The level is independent of the verdict: an undetected frame can carry 15 or 50, and a
        // detected input signal carries 0.
        unsigned level;
    } cases[] = {
        {"pana motion 3 < 30", &panaMotion, {{0xFE, At(14, {{12, 3}, {13, 30}})}}, true, 100},
        {"pana motion 30 > 3", &panaMotion, {{0xFE, At(14, {{12, 30}, {13, 3}})}}, false, 15},
        {"pana motion short", &panaMotion, {{0xFE, At(13, {{12, 1}})}}, false, 0},
        {"pana input group 0 set", &panaIn0, {{0xFE, Bytes({0x80})}}, true, 0},
        {"pana input group 0 clear", &panaIn0, {{0xFE, Bytes({0x7F})}}, false, 0},
        {"pana input group 1 both set", &panaIn1, {{0xFE, Bytes({0xC0})}}, false, 0},
        {"pana input group 1 one set", &panaIn1, {{0xFE, Bytes({0x80})}}, true, 0},
        {"pana other group", &panaOther, {{0xFE, Bytes({0x80})}}, false, 0},
        {"vivotek APP0 flag", &vivo0, {{0xE0, At(8, {{6, 0x01}, {7, 0xF3}})}}, true, 24},
        {"vivotek APP0 no flag", &vivo0, {{0xE0, At(8, {{6, 0x02}, {7, 0xF3}})}}, false, 0},
        {"vivotek APP0 short", &vivo0, {{0xE0, At(7, {{6, 0x01}})}}, false, 0},
        {"vivotek APP2 motion 50", &vivo2, {{0xE2, App2("ab", 1, {0xD9, 0x00})}}, true, 50},
        {"vivotek APP2 no motion 50", &vivo2, {{0xE2, App2("", 1, {0x99, 0x00})}}, false, 50},
        {"vivotek APP2 level low bit", &vivo2, {{0xE2, App2("", 1, {0xC0, 0x80})}}, true, 1},
        {"vivotek APP2 invalid", &vivo2, {{0xE2, App2("", 1, {0x59, 0x00})}}, false, 0},
        {"vivotek APP2 count 0", &vivo2, {{0xE2, App2("", 0, {0xD9, 0x00})}}, false, 0},
        {"vivotek APP2 cut after byte 16", &vivo2, {{0xE2, App2("", 1, {0xD9})}}, false, 0},
        {"vivotek APP2 no tag", &vivo2, {{0xE2, std::string(40, 'x')}}, false, 0},
        {"vivotek APP2 four bytes", &vivo2, {{0xE2, "jpeg"}}, false, 0},
        {"jvc 1", &jvc, {{0xFE, At(234, {{233, '1'}})}}, true, 100},
        {"jvc 0", &jvc, {{0xFE, At(234, {{233, '0'}})}}, false, 0},
        {"jvc short", &jvc, {{0xFE, std::string(233, '1')}}, false, 0},
        // Only the first segment of the code is examined.
        {"jvc second segment", &jvc, {{0xFE, "x"}, {0xFE, At(234, {{233, '1'}})}}, false, 0},
        // Without the segment no parser runs: the level stays as it was.
        {"no segment", &jvc, {}, false, 77},
        {"another marker", &vivo0, {{0xE2, At(8, {{6, 1}})}}, false, 77},
    };
    // The detectors are shared by the cases, so a verdict must not depend on the frame examined
    // before.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Verdict v = Decide(*c.detector, c.markers);
        EXPECT_EQ(c.detected, v.detected);
        EXPECT_EQ(c.level, v.level);
    }
}

TEST(JpgHdrDetector, BrokenFramesAreNotDetected)
{
    Camera camera;
    JVCJpgMD jvc(&camera, nullptr, nullptr);
    unsigned level = 0;
    EXPECT_FALSE(jvc.DoED(nullptr, 10, level));
    // A start of image and a comment marker followed by zeros: the segment length reads 0,
    // although a length counts its own two bytes and cannot be below 2.
    char junk[64] = {'\xFF', '\xD8', '\xFF', '\xFE', '\x00'};
    EXPECT_FALSE(jvc.DoED(junk, 0, level));
    EXPECT_FALSE(jvc.DoED(junk, sizeof(junk), level));
    // A frame cut inside the segment.
    auto jpeg = MakeMarkedJpeg({{0xFE, At(234, {{233, '1'}})}});
    // The flag sits at offset 239 at the earliest (two bytes each for start of image, marker and
    // length, then 233), so the first 100 bytes cannot contain it although the segment announces
    // it.
    EXPECT_FALSE(jvc.DoED(reinterpret_cast<char*>(jpeg.data()), 100, level));
}

TEST(JpgHdrDetector, RingFramesEvery16Milliseconds)
{
    CycleClock clock;
    EventStatusBuf buf;
    Camera camera;
    RingBlock ring;
    VivotekJpgMD md(&camera, ring.Get(), nullptr, VIVO_FUNC_GR0);
    DetectorStopper stopper(clock, md);
    // The sleep checked below is 16000 microseconds, not the 1000000 that this interval would
    // give.
    md.Init(&buf, 1000);  // not used
    ASSERT_EQ(0, md.Start());
    ASSERT_TRUE(clock.Sleeping());
    EXPECT_FALSE(CurStatus(buf).triggered);
    EXPECT_EQ(16000, clock.Sleeps().back());
    ring.Write(MakeMarkedJpeg({{0xE0, At(8, {{6, 1}, {7, 3}})}}));
    ASSERT_TRUE(clock.Cycle(16000));
    EVENT_STATUS s = CurStatus(buf);
    EXPECT_TRUE(s.triggered);
    EXPECT_EQ(24, s.value);
    // A verdict holds for one cycle only. Without a new frame both the trigger and the level fall
    // back, so the 24 is not carried over.
    ASSERT_TRUE(clock.Cycle(16000));  // nothing new
    s = CurStatus(buf);
    EXPECT_FALSE(s.triggered);
    EXPECT_EQ(0, s.value);
    EXPECT_GE(clock.StopWithin(md), 0);
    EXPECT_FALSE(CurStatus(buf).triggered);
}

TEST(JpgHdrDetector, PanasonicReadsItsOwnStream)
{
    CycleClock clock;
    EventStatusBuf buf;
    Camera camera;
    camera.SetHost("127.0.0.1");
    FakeCamera cam;
    auto on = MakeMarkedJpeg({{0xFE, At(14, {{12, 3}, {13, 30}})}});
    auto off = MakeMarkedJpeg({{0xFE, At(14, {{12, 30}, {13, 3}})}});
    // The route is registered without the query, while the request recorded at the end includes
    // it.
    cam.Route("GET", "/nphMotionJpeg", FakeReply::Multipart({std::string(on.begin(), on.end()),
                                                            std::string(off.begin(), off.end())}));
    TestDriver driver;
    // The path has no leading slash; the request that reaches the camera has one.
    driver.detPath = "nphMotionJpeg?Resolution=320x240";
    driver.detPort = cam.port();
    PanaJpgED md(&camera, &driver, EVENT_DET_MOTION, PANA_FUNC_GR0);
    DetectorStopper stopper(clock, md);
    md.Init(&buf, 500);
    ASSERT_EQ(0, md.Start());
    ASSERT_TRUE(clock.Sleeping());  // made the fetcher
    ASSERT_TRUE(clock.Cycle(16000));
    EVENT_STATUS s = CurStatus(buf);
    EXPECT_TRUE(s.triggered);
    EXPECT_EQ(100, s.value);
    ASSERT_TRUE(clock.Cycle(16000));
    s = CurStatus(buf);
    EXPECT_FALSE(s.triggered);
    // The second part clears the trigger but still reports its own level, so an undetected frame
    // is not forced to 0.
    EXPECT_EQ(15, s.value);
    EXPECT_GE(clock.StopWithin(md), 0);
    ASSERT_GE(driver.Calls().size(), 2u);
    EXPECT_EQ("det 1 2", driver.Calls()[0]);
    EXPECT_EQ("/nphMotionJpeg?Resolution=320x240", cam.Requests().at(0).target);
}

// Each thread publishes one untriggered status before it ends, so a reader of the buffer finds a
// written entry even if the detector never had a source.
TEST(JpgHdrDetector, MissingCameraOrSourcePublishesOnceAndEnds)
{
    EventStatusBuf buf;
    Camera camera;
    JVCJpgMD noCamera(nullptr, nullptr, nullptr);
    noCamera.Init(&buf, 100);
    ASSERT_EQ(0, noCamera.Start());
    EXPECT_EQ(0, noCamera.Stop());
    EXPECT_FALSE(NeverWritten(buf));
    // A second buffer, because the first has already been written and could not show that this
    // detector publishes too.
    EventStatusBuf buf2;
    JVCJpgMD noSource(&camera, nullptr, nullptr);
    noSource.Init(&buf2, 100);
    ASSERT_EQ(0, noSource.Start());
    EXPECT_EQ(0, noSource.Stop());
    EVENT_STATUS s = CurStatus(buf2);
    EXPECT_FALSE(NeverWritten(buf2));
    EXPECT_FALSE(s.triggered);
}
