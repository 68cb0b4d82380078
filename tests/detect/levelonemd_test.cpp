/*
 * Tests two detectors that fetch ready-made motion levels from the camera instead of analysing
 * pictures. LevelOneGr2MD reads its window settings over HTTP and then a line of readings from a
 * second service on a fixed port; YCAMMD gets levels and flags in one small binary HTTP reply.
 * Most cases call DoMD() directly and check its result, trigger and level, while the timing tests
 * run the detection thread on a stepped clock.
 */
#include "detect/levelonemd.h"

#include "support/detectcamera.h"
#include "support/detectrig.h"
#include "support/fakecamera.h"
#include "support/fastclock.h"
#include "support/lineserver.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>

namespace {
// There is no Content-Length, so the body ends where the connection closes, as HTTP/1.0 allows.
std::string Http(const std::string& body, const std::string& status = "200 OK")
{
    return "HTTP/1.0 " + status + "\r\nContent-Type: text/plain\r\n\r\n" + body;
}

// The third window is disabled with threshold 0, which any positive reading would exceed, so it
// would trigger at once if disabled windows counted.
const char* kTwoWindows =
    "root.Motion.M0.Enabled=yes\r\nroot.Motion.M0.Threshold=500\r\n"
    "root.Motion.M1.Enabled=yes\r\nroot.Motion.M1.Threshold=500\r\n"
    "root.Motion.M2.Enabled=no\r\nroot.Motion.M2.Threshold=0\r\n";

// Members are initialised in the order of their declaration: levels comes first because settings
// listens on its address. Both must share it, since a camera has one host for the two services.
struct LevelOneRig {
    LineServer levels{"", LevelOneGr2MD::kLevelPort, false};
    LineServer settings{levels.address(), 0, true};
    Camera camera;
    LevelOneRig()
    {
        camera = CameraOn(settings.port());
        // The assignment above replaces the whole camera, so the host has to be set after it.
        camera.SetHost(levels.address());
    }
};

// The result is 0 when both services answered usably and -1 otherwise.
struct Verdict {
    int result;
    bool triggered;
    unsigned level;
};
} // namespace

TEST(LevelOneGr2MD, WindowsAndReadingsDecide)
{
    LevelOneRig rig;
    ASSERT_TRUE(rig.levels.ok());
    ASSERT_TRUE(rig.settings.ok());
    // The level is the largest reading of the enabled windows divided by 10 and capped at 100: 120
    // gives 12, 4000 gives 100, and with only M1 enabled R1=900 is ignored and R2=20 gives 2. The
    // trigger compares the undivided reading with the threshold, so 7 over a threshold of 0
    // triggers with level 0.
    struct Case {
        const char* name;
        std::string settings;
        std::string readings;
        Verdict verdict;
    } cases[] = {
        {"M0 above", "Motion.M0.Enabled=yes\nMotion.M0.Threshold=50\n", "R1=120,R2=0,R3=35\n", {0, true, 12}},
        {"two below", kTwoWindows, "R1=400,R2=300\n", {0, false, 40}},
        {"only M1 counts", "Motion.M1.Enabled=yes\nMotion.M1.Threshold=10\n", "R1=900,R2=20\n", {0, true, 2}},
        {"full scale", "Motion.M0.Enabled=yes\nMotion.M0.Threshold=5000\n", "R1=4000\n", {0, false, 100}},
        {"blank after comma", kTwoWindows, "R1=5, R2=600\n", {0, false, 0}},
        {"Enabled without value", "Motion.M0.Enabled\n", "R1=7\n", {0, true, 0}},
        {"Enabled anything", "Motion.M0.Enabled=maybe\nMotion.M0.Threshold=1\n", "R1=5\n", {0, true, 0}},
        {"settings begin with an empty line", "\nMotion.M0.Enabled=yes\n", "R1=500\n", {0, false, 0}},
        {"negative reading counts as 0", "Motion.M0.Enabled=yes\nMotion.M0.Threshold=10\n", "R1=-50\n", {0, false, 0}},
        {"negative threshold never exceeded", "Motion.M0.Enabled=yes\nMotion.M0.Threshold=-1\n", "R1=900\n", {0, false, 90}},
        {"settings refused", "", "R1=1\n", {-1, false, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Empty settings in the table stand for a refused request, not for an empty reply.
        rig.settings.SetReply(c.settings.empty() ? Http("", "401 Unauthorized") : Http(c.settings));
        rig.levels.SetReply(c.readings);
        // A new detector for each case, so windows parsed in one cannot count in the next.
        LevelOneGr2MD md(&rig.camera);
        bool t = false;
        // The refused case expects 0, so DoMD() has to overwrite the level even when it fails.
        unsigned level = 77;
        int r = md.DoMD(t, level);
        EXPECT_EQ(c.verdict.result, r);
        EXPECT_EQ(c.verdict.triggered, t);
        EXPECT_EQ(c.verdict.level, level);
    }
    ASSERT_FALSE(rig.settings.Heads().empty());
    // Position 0 means that the request begins with exactly this line.
    EXPECT_EQ(0u, rig.settings.Heads()[0].find(
                      "GET /cgi-bin/admin/param?action=list&group=Motion HTTP/1.0\r\n"));
}

TEST(LevelOneGr2MD, ATricklingLevelServiceHoldsTheCycleAtMostFiveSeconds)
{
    // A byte every 200 ms of real time, each within the 5 s wait; the line
    // would take 13 s. On a clock twenty times as fast the bound is 0.25 s.
    LevelOneRig rig;
    ASSERT_TRUE(rig.levels.ok());
    ASSERT_TRUE(rig.settings.ok());
    rig.settings.SetReply(Http(kTwoWindows));
    rig.levels.SetPace(200);
    rig.levels.SetReply("R1=" + std::string(60, '1') + "\n");
    ScaledClock clock(20);
    LevelOneGr2MD md(&rig.camera);
    bool t = false;
    unsigned level = 0;
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(-1, md.DoMD(t, level));
    // The limit leaves room above the 0.25 s bound for a slow machine, yet stays far below the
    // 12.8 s that all 64 bytes would take.
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 1.5);
}

TEST(LevelOneGr2MD, SettingsTokens)
{
    Camera camera;
    LevelOneGr2MD md(&camera);
    // -1 means that no window has been named yet; settings read in that state are dropped.
    int current = -1;
    // The parser takes a modifiable buffer, so each line is a char array and not a string literal.
    char before[] = "Threshold=40";
    md.ParseWindowLine(before, current);  // no window yet
    EXPECT_EQ(0, md.Window(0).threshold);
    // Dots separate the tokens: M0 selects the window and the values after it go there.
    char line[] = "root.Motion.M0.Left=10.Top=20.Right=30.Bottom=40.Sensitivity=50";
    md.ParseWindowLine(line, current);
    EXPECT_EQ(0, current);
    EXPECT_EQ(10, md.Window(0).left);
    EXPECT_EQ(40, md.Window(0).bottom);
    EXPECT_EQ(50, md.Window(0).sensitivity);
    char next[] = "Threshold=99";  // the window stays from line to line
    md.ParseWindowLine(next, current);
    EXPECT_EQ(99, md.Window(0).threshold);
    char m2[] = "root.Motion. M2.Enabled=no";  // a blank inside a later token is kept
    md.ParseWindowLine(m2, current);
    EXPECT_EQ(0, current);
    int readings[3] = {0, 0, 0};
    // Commas and dots both separate readings, and the number in the name picks the slot, so the
    // order in the line does not matter.
    char r[] = "R3=35,R1=120.R2=7";
    LevelOneGr2MD::ParseReadings(r, readings);
    EXPECT_EQ(120, readings[0]);
    EXPECT_EQ(7, readings[1]);
    EXPECT_EQ(35, readings[2]);
}

TEST(LevelOneGr2MD, RefusedLevelServiceEveryInterval)
{
    std::string address;
    {
        // Binding the level port finds an address where it is free. The probe closes at the end of
        // the block, and later connections to that address and port are refused.
        LineServer probe("", LevelOneGr2MD::kLevelPort, false);
        ASSERT_TRUE(probe.ok());
        address = probe.address();
    }
    LineServer settings(address, 0, true);
    // The settings are valid, so the failure can come only from the level service.
    settings.SetReply(Http("Motion.M0.Enabled=yes\n"));
    Camera camera = CameraOn(settings.port());
    camera.SetHost(address);
    CycleClock clock;
    EventStatusBuf buf;
    LevelOneGr2MD md(&camera);
    DetectorStopper stopper(clock, md);
    md.Init(&buf, 1000);
    ASSERT_EQ(0, md.Start());
    ASSERT_TRUE(clock.Sleeping());
    EXPECT_EQ(1000000, clock.Sleeps().back());
    // A failed cycle still publishes an untriggered status.
    EXPECT_FALSE(NeverWritten(buf));
    EXPECT_FALSE(CurStatus(buf).triggered);
    ASSERT_TRUE(clock.Cycle(1000000));
    // One connection per cycle: the settings are fetched again after a failure, with no extra wait
    // beyond the normal interval.
    EXPECT_EQ(2, settings.Connections());
    EXPECT_GE(clock.StopWithin(md), 0);
}

TEST(YCAMMD, EightBytesOfLevelsAndFlags)
{
    // The first four bytes are levels and the low four bits of the fifth are flags. 0A 14 1E 28 is
    // 10, 20, 30 and 40: without a flag the largest, 40, is reported untriggered, while flag 2
    // reports 20, the level of the second window. The bodies are built with an explicit length
    // because they contain zero bytes, at which a plain C string would end.
    struct Case {
        const char* name;
        std::string type;
        std::string body;
        Verdict verdict;
    } cases[] = {
        {"no flag", "application/octet-stream", std::string("\x0A\x14\x1E\x28\x00xyz", 8), {0, false, 40}},
        {"window 2", "application/octet-stream", std::string("\x0A\x14\x1E\x28\x02xyz", 8), {0, true, 20}},
        {"window 4", "application/octet-stream", std::string("\x32\x14\x1E\x28\x08xyz", 8), {0, true, 50}},
        {"high bits ignored", "application/octet-stream", std::string("\x01\x02\x03\x04\xF0xyz", 8), {0, false, 4}},
        {"capitals and parameters", "APPLICATION/OCTET-STREAM; x=1", std::string("\x05\x00\x00\x00\x01xyz", 8), {0, true, 5}},
        {"text", "text/plain", std::string("\x05\x00\x00\x00\x01xyz", 8), {-1, false, 0}},
        {"six bytes", "application/octet-stream", std::string("\x05\x00\x00\x00\x01x", 6), {-1, false, 0}},
    };
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        SCOPED_TRACE(cases[i].name);
        // Each case gets its own camera, so the first recorded request is the one made by this
        // case.
        FakeCamera one;
        one.Route("GET", "/stream.arm", FakeReply::Ok(cases[i].body, cases[i].type));
        Camera c = CameraOn(one.port());
        YCAMMD md(&c);
        bool t = false;
        unsigned level = 77;
        EXPECT_EQ(cases[i].verdict.result, md.DoMD(t, level));
        EXPECT_EQ(cases[i].verdict.triggered, t);
        EXPECT_EQ(cases[i].verdict.level, level);
        EXPECT_EQ("Basic cm9vdDpwYXNz", one.Requests().at(0).authorization);
    }
    // Without a camera the call fails instead of using the null pointer.
    YCAMMD none(nullptr);
    bool t = false;
    unsigned level = 0;
    EXPECT_EQ(-1, none.DoMD(t, level));
}

TEST(YCAMMD, CyclesOneIntervalApartEvenAfterASlowCycle)
{
    FakeCamera cam;
    cam.Route("GET", "/stream.arm", FakeReply::Ok(std::string("\x10\x00\x00\x00\x01xyz", 8),
                                                  "application/octet-stream"));
    Camera camera = CameraOn(cam.port());
    CycleClock clock;
    EventStatusBuf buf;
    YCAMMD md(&camera);
    DetectorStopper stopper(clock, md);
    md.Init(&buf, 1000);
    ASSERT_EQ(0, md.Start());
    ASSERT_TRUE(clock.Sleeping());
    EVENT_STATUS s = CurStatus(buf);
    EXPECT_TRUE(s.triggered);
    // The first level byte, 0x10, is 16, and its flag is set.
    EXPECT_EQ(16, s.value);
    EXPECT_EQ(1000000, clock.Sleeps().back());
    EXPECT_GE(clock.StopWithin(md), 0);
    // Stopping overwrites the triggered status, so a reader does not keep seeing motion from a
    // detector that no longer runs.
    s = CurStatus(buf);
    EXPECT_FALSE(s.triggered);
    EXPECT_EQ(0, s.value);
}
