/*
 * Exercises the Axis-style motion and input detectors at three depths: the text parser that turns
 * a motion part into a verdict, single DoMD and DoEID cycles against a fake camera, and the
 * detector threads. Data runs from canned replies through a cycle to a triggered flag and a
 * number, which the thread stores in an EventStatusBuf. For motion that number is the level; for
 * inputs it is 1 when the cycle succeeded and 0 when it failed. In the thread tests Init must come
 * before Start, and Stop leaves a final (false, 0) behind.
 */
#include "detect/avipcdetector.h"

#include "stream/multipartfetch.h"
#include "support/detectcamera.h"
#include "support/detectrig.h"
#include "support/fakecamera.h"

#include <gtest/gtest.h>

namespace {
// Parser or cycle result in comparable form, so that a whole sequence of cycles can be checked
// with one EXPECT_EQ.
struct Verdict {
    bool triggered;
    int level;
    bool operator==(const Verdict& o) const { return triggered == o.triggered && level == o.level; }
};

Verdict Decide(const std::string& text)
{
    // An impossible starting level: a parser that returned without setting it would show up as 999
    // instead of passing for 0.
    unsigned level = 999;
    std::string copy = text;
    // The parser gets a writable copy and an explicit length. Empty text is passed as a null
    // pointer with length 0, since there is no first byte to point at.
    bool t = AxisStyleMD::IsMotionDetected(copy.empty() ? nullptr : &copy[0], static_cast<int>(copy.size()), level);
    return {t, static_cast<int>(level)};
}
} // namespace

// Lines are taken in order and the first one above its own threshold ends the reading. Without
// such a line the last line read supplies the level, so a closing line in another format turns a
// level of 5 back into 0.
TEST(AxisMD, MotionLinesDecideByTheirOwnThreshold)
{
    std::string longPart;
    // Each line is 31 bytes, so 49 of them make 1519 and the deciding line starts well past byte
    // 1024.
    while (longPart.size() < 1500)
        longPart += "group=0;level=1;threshold=20;\r\n";
    longPart += "group=1;level=44;threshold=20;\r\n";
    struct Case {
        const char* name;
        std::string text;
        Verdict verdict;
    } cases[] = {
        {"above", "group=0;level=30;threshold=20;\r\n", {true, 30}},
        {"equal", "group=0;level=20;threshold=20;\r\n", {false, 20}},
        {"second line above", "group=0;level=5;threshold=20;\ngroup=1;level=40;threshold=30;\n", {true, 40}},
        {"first line above, second not read", "group=0;level=50;threshold=20;\ngro\n", {true, 50}},
        {"last line not the format", "group=0;level=5;threshold=20;\nnothing\n", {false, 0}},
        {"beginning of the format stops", "gro\ngroup=1;level=40;threshold=30;\n", {false, 0}},
        {"negative threshold never exceeded", "group=0;level=30;threshold=-1;\n", {false, 30}},
        {"negative level counts as 0", "group=0;level=-5;threshold=10;\n", {false, 0}},
        {"empty lines between", "\r\n\r\ngroup=0;level=30;threshold=20;\r\n\r\n", {true, 30}},
        {"lone CR eats the next first byte", "x\rgroup=0;level=30;threshold=20;\n", {false, 0}},
        {"no line end at the end", "group=0;level=30;threshold=20;", {true, 30}},
        {"missing threshold compares with 0", "group=0;level=1", {true, 1}},
        {"part over 1024 bytes", longPart, {true, 44}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Verdict v = Decide(c.text);
        EXPECT_EQ(c.verdict.triggered, v.triggered);
        EXPECT_EQ(c.verdict.level, v.level);
    }
    unsigned level = 0;
    // A null buffer with a negative length must give a quiet verdict, not a read.
    EXPECT_FALSE(AxisStyleMD::IsMotionDetected(nullptr, -1, level));
}

// First drives DoMD by hand on a connection the test owns, then lets the thread open its own
// connections to the same route.
TEST(AxisMD, ReadsTheDriversMotionStream)
{
    CycleClock clock;
    FakeCamera cam;
    std::string big;
    // The filler is 30 bytes a line, so the level of 70 stands after 3000 bytes and is found only
    // if the whole long part is taken in.
    while (big.size() < 3000)
        big += "group=0;level=2;threshold=20;\n";
    big += "group=1;level=70;threshold=20;\n";
    cam.Route("GET", "/axis-cgi/motion/motiondata.cgi",
              FakeReply::Multipart({TextPart("group=0;level=30;threshold=20;\r\n"),
                                    TextPart("group=0;level=20;threshold=20;\r\n"),
                                    TextPart(big)}));
    Camera camera = CameraOn(1);  // the stream goes to the driver's port
    TestDriver driver;
    driver.detPath = "axis-cgi/motion/motiondata.cgi";
    driver.detPort = cam.port();
    AxisMD md(&camera, &driver);
    MultipartFetch fetch("127.0.0.1", cam.port(), "axis-cgi/motion/motiondata.cgi", "root", "pass");
    std::vector<Verdict> seen;
    // Three parts are served, so the fourth call meets the end of the stream and must return
    // nonzero, recorded here as level -1.
    for (int i = 0; i < 4; ++i) {
        // Starting from true and 9 makes sure the verdict comes from this cycle and not from what
        // the variables held.
        bool t = true;
        unsigned level = 9;
        int r = md.DoMD(&fetch, t, level);
        seen.push_back({r == 0 && t, r == 0 ? static_cast<int>(level) : -1});
    }
    EXPECT_EQ((std::vector<Verdict>{{true, 30}, {false, 20}, {true, 70}, {false, -1}}), seen);
    EXPECT_EQ("Basic cm9vdDpwYXNz", cam.Requests().at(0).authorization);

    // The thread: parts until the stream ends, then (false, 0) after Stop.
    EventStatusBuf buf;
    md.Init(&buf, 100);
    // Drops the request of the hand-driven fetch, so that entry 0 below is the thread's own first
    // request.
    cam.ClearRequests();
    ASSERT_EQ(0, md.Start());
    ASSERT_TRUE(cam.WaitForRequests(2, 5000));  // read the stream, reconnected
    EXPECT_EQ(0, md.Stop());
    EVENT_STATUS s = CurStatus(buf);
    EXPECT_FALSE(s.triggered);
    EXPECT_EQ(0, s.value);
    EXPECT_EQ("/axis-cgi/motion/motiondata.cgi", cam.Requests().at(0).target);
}

// A detector that cannot learn its stream path, because the driver answers 2 or there is no
// driver, still starts and stops with 0. Its body just returns, and the untouched buffer is the
// sign that it never ran a cycle.
TEST(AxisMD, NoDetectionPathEndsWithoutAStatus)
{
    EventStatusBuf buf;
    Camera camera = CameraOn(1);
    TestDriver driver;
    driver.detResult = 2;
    AvipcMD md(&camera, &driver);
    md.Init(&buf, 100);
    ASSERT_EQ(0, md.Start());
    EXPECT_EQ(0, md.Stop());
    AxisMD noDriver(&camera, nullptr);
    noDriver.Init(&buf, 100);
    ASSERT_EQ(0, noDriver.Start());
    EXPECT_EQ(0, noDriver.Stop());
    EXPECT_TRUE(NeverWritten(buf));
}

// With two inputs configured just one question goes out, since input 1 is already active. With a
// count of 0 the cycle succeeds, asks nothing and still writes false.
TEST(AXISEID, InputsAskedInOrderUntilOneIsActive)
{
    FakeCamera cam;
    ASSERT_TRUE(cam.LoadDialogue(FakeCamera::DataPath("axis/input.dialogue")));
    Camera camera = CameraOn(cam.port());
    struct Case {
        int count;
        bool triggered;
        std::vector<std::string> targets;
    } cases[] = {
        {0, false, {}},
        {1, true, {"/axis-cgi/io/input.cgi?checkactive=1"}},
        {2, true, {"/axis-cgi/io/input.cgi?checkactive=1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        cam.ClearRequests();
        AXISEID eid(&camera, c.count);
        // Set to the opposite of the expected answer, so a DoEID that left it alone would fail the
        // case.
        bool t = !c.triggered;
        EXPECT_EQ(0, eid.DoEID(t));
        EXPECT_EQ(c.triggered, t);
        std::vector<std::string> targets;
        for (auto& r : cam.Requests())
            targets.push_back(r.target);
        EXPECT_EQ(c.targets, targets);
    }
}

// A failed question makes the whole cycle fail only if no input was found active. An active input
// found earlier ends the cycle before the refused one is asked.
TEST(AVIPCEID, AsksItsOwnPathAndReportsFailuresAsFailedCycles)
{
    FakeCamera cam;
    cam.RouteQuery("GET", "/cgi-bin/io/input.cgi", "checkactive=1", FakeReply::Ok("input1=inactive\n"));
    cam.RouteQuery("GET", "/cgi-bin/io/input.cgi", "checkactive=2", FakeReply::Ok("input2=active\n"));
    cam.RouteQuery("GET", "/cgi-bin/io/input.cgi", "checkactive=3", FakeReply::Status(401, "Unauthorized"));
    Camera camera = CameraOn(cam.port());
    AVIPCEID two(&camera, 2);
    bool t = false;
    EXPECT_EQ(0, two.DoEID(t));
    EXPECT_TRUE(t);
    // Input 3 refused: with nothing active the cycle failed.
    cam.ClearRequests();
    AVIPCEID skipTwo(&camera, 3);
    EXPECT_EQ(0, skipTwo.DoEID(t));  // input 2 active first
    EXPECT_TRUE(t);
    FakeCamera quiet;
    quiet.SetFallback(FakeReply::Status(500, "Internal Server Error"));
    Camera broken = CameraOn(quiet.port());
    AVIPCEID failing(&broken, 1);
    // t is still true from the cycle before, so this also shows that a failed cycle resets it to
    // false.
    EXPECT_EQ(-1, failing.DoEID(t));
    EXPECT_FALSE(t);
    AVIPCEID none(nullptr, 1);
    EXPECT_EQ(-1, none.DoEID(t));
}

TEST(AXISEID, ThreadPollsOncePerSecond)
{
    CycleClock clock;
    FakeCamera cam;
    ASSERT_TRUE(cam.LoadDialogue(FakeCamera::DataPath("axis/input.dialogue")));
    Camera camera = CameraOn(cam.port());
    EventStatusBuf buf;
    AXISEID eid(&camera, 2);
    // Declared after the detector and therefore destroyed before it, while the detector can still
    // be stopped.
    DetectorStopper stopper(clock, eid);
    eid.Init(&buf, 200);  // not used
    ASSERT_EQ(0, eid.Start());
    // Once the thread sleeps, its first cycle is over and the status can be read without a race.
    ASSERT_TRUE(clock.Sleeping());
    EVENT_STATUS s = CurStatus(buf);
    EXPECT_TRUE(s.triggered);
    EXPECT_EQ(1, s.value);
    EXPECT_EQ(1000000, clock.Sleeps().back());
    ASSERT_TRUE(clock.Cycle(1000000));
    // Two cycles made one request each, because input 1 is active and input 2 is never asked.
    EXPECT_EQ(2u, cam.Requests().size());
    EXPECT_GE(clock.StopWithin(eid), 0);
    s = CurStatus(buf);
    EXPECT_FALSE(s.triggered);
    EXPECT_EQ(0, s.value);

    // Unreachable: (false, 0) each cycle; no inputs: (false, 1) without traffic.
    Camera gone = CameraOn(FakeCamera::ClosedPort());
    EventStatusBuf buf2;
    AXISEID lost(&gone, 1);
    DetectorStopper stopper2(clock, lost);
    lost.Init(&buf2, 100);
    ASSERT_EQ(0, lost.Start());
    ASSERT_TRUE(clock.Sleeping());
    s = CurStatus(buf2);
    EXPECT_FALSE(s.triggered);
    EXPECT_EQ(0, s.value);
    // A failed cycle writes (false, 0), which looks like the idle value, so this check proves that
    // something was really written.
    EXPECT_FALSE(NeverWritten(buf2));
    EXPECT_GE(clock.StopWithin(lost), 0);

    cam.ClearRequests();
    Camera counted = CameraOn(cam.port());
    EventStatusBuf buf3;
    AXISEID zero(&counted, 0);
    DetectorStopper stopper3(clock, zero);
    zero.Init(&buf3, 100);
    ASSERT_EQ(0, zero.Start());
    ASSERT_TRUE(clock.Sleeping());
    s = CurStatus(buf3);
    EXPECT_FALSE(s.triggered);
    // No inputs to ask counts as success, hence 1 where the unreachable camera gave 0.
    EXPECT_EQ(1, s.value);
    EXPECT_GE(clock.StopWithin(zero), 0);
    EXPECT_TRUE(cam.Requests().empty());

    EventStatusBuf buf4;
    AXISEID nocam(nullptr, 1);
    nocam.Init(&buf4, 100);
    ASSERT_EQ(0, nocam.Start());
    EXPECT_EQ(0, nocam.Stop());
    EXPECT_TRUE(NeverWritten(buf4));
}
