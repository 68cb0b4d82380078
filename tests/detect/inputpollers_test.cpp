/*
 * Tests the detectors that poll digital inputs over HTTP on Vivotek and JVC cameras. A cycle asks
 * for the inputs in turn, stops at the first active one and returns -1 if a question failed and
 * none was active. The thread writes the outcome with the value 1 or 0, then sleeps and repeats
 * until Stop leaves (false, 0). For Vivotek the function group also decides the path, the key and
 * whether numbering starts at 0 or 1.
 */
#include "detect/inputpollers.h"

#include "support/detectcamera.h"
#include "support/detectrig.h"
#include "support/fakecamera.h"

#include <gtest/gtest.h>

namespace {
// The request targets in the order the camera received them, so that comparing lists also checks
// the order of the questions.
std::vector<std::string> Targets(FakeCamera& cam)
{
    std::vector<std::string> out;
    for (auto& r : cam.Requests())
        out.push_back(r.target);
    return out;
}
} // namespace

// Groups 0 and 1 count from di1, group 2 counts from di0 on another path. A count of zero or below
// asks nothing and succeeds, while a group outside the known ones fails without any request.
TEST(VivotekEID, FunctionGroupChoosesPathKeyAndNumbering)
{
    FakeCamera cam;
    ASSERT_TRUE(cam.LoadDialogue(FakeCamera::DataPath("vivotek/getdi.dialogue")));
    Camera camera = CameraOn(cam.port());
    struct Case {
        int group;
        int count;
        int result;
        std::vector<std::string> targets;
    } cases[] = {
        {0, 2, 0, {"/cgi-bin/getdi.cgi?di1", "/cgi-bin/getdi.cgi?di2"}},
        {1, 1, 0, {"/cgi-bin/getdi.cgi?di1"}},
        {2, 2, 0, {"/cgi-bin/dido/getdi.cgi?di0", "/cgi-bin/dido/getdi.cgi?di1"}},
        {3, 0, 0, {}},
        {3, -4, 0, {}},
        {4, 2, -1, {}},
        {-1, 2, -1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.group);
        cam.ClearRequests();
        VivotekEID eid(&camera, static_cast<VIVO_FUNC_GR>(c.group), c.count);
        // An empty range leaves the caller's value (the thread's false).
        bool t = c.count > 0 || c.result != 0;
        EXPECT_EQ(c.result, eid.DoEID(t));
        EXPECT_FALSE(t);
        EXPECT_EQ(c.targets, Targets(cam));
    }
}

TEST(VivotekEID, StopsAtTheFirstActiveInput)
{
    FakeCamera cam;
    // One route answers any query with both inputs high, so a second request would show in the
    // targets even though the result would be the same.
    cam.Route("GET", "/cgi-bin/getdi.cgi", FakeReply::Ok("DI1=H\nDI2=H\n"));
    cam.Route("GET", "/cgi-bin/dido/getdi.cgi", FakeReply::Ok("di0=1\n"));
    Camera camera = CameraOn(cam.port());
    VivotekEID g0(&camera, VIVO_FUNC_GR0, 2);
    bool t = false;
    EXPECT_EQ(0, g0.DoEID(t));
    EXPECT_TRUE(t);
    EXPECT_EQ(std::vector<std::string>{"/cgi-bin/getdi.cgi?di1"}, Targets(cam));
    VivotekEID g2(&camera, VIVO_FUNC_GR2, 2);
    EXPECT_EQ(0, g2.DoEID(t));
    EXPECT_TRUE(t);
    // A low value is not H; a failed question with nothing active fails the cycle.
    FakeCamera low;
    low.RouteQuery("GET", "/cgi-bin/getdi.cgi", "di1", FakeReply::Ok("DI1=L\n"));
    low.RouteQuery("GET", "/cgi-bin/getdi.cgi", "di2", FakeReply::Status(500, "Internal Server Error"));
    Camera lowCam = CameraOn(low.port());
    VivotekEID g0low(&lowCam, VIVO_FUNC_GR0, 2);
    // Input 1 is low and input 2 fails, so the cycle cannot claim that nothing is active. The
    // flag, true from the cycle before, goes back to false.
    EXPECT_EQ(-1, g0low.DoEID(t));
    EXPECT_FALSE(t);
}

TEST(JVCEID, PinStatusValueMatchesWithoutRegardToCase)
{
    FakeCamera cam;
    ASSERT_TRUE(cam.LoadDialogue(FakeCamera::DataPath("jvc/inputpin.dialogue")));
    Camera camera = CameraOn(cam.port());
    JVCEID one(&camera, 1);
    bool t = false;
    EXPECT_EQ(0, one.DoEID(t));
    EXPECT_TRUE(t);
    bool active = true;
    // Asks for pin 2 directly, because a whole cycle would stop at the active pin 1 and never
    // reach it.
    one.QueryCamera(2, active);
    EXPECT_FALSE(active);  // "make" is only the first letters
    EXPECT_EQ("/api/param?peripheral.input_pin.pin(2).status", cam.Requests().back().target);
    JVCEID none(nullptr, 1);
    EXPECT_EQ(-1, none.DoEID(t));
}

// The blocks share the camera and the clock but not the detectors, which are gone before the next
// block starts its own.
TEST(InputPollers, PeriodsAndFinalStatus)
{
    FakeCamera cam;
    ASSERT_TRUE(cam.LoadDialogue(FakeCamera::DataPath("jvc/inputpin.dialogue")));
    ASSERT_TRUE(cam.LoadDialogue(FakeCamera::DataPath("vivotek/getdi.dialogue")));
    Camera camera = CameraOn(cam.port());
    CycleClock clock;
    {
        EventStatusBuf buf;
        JVCEID jvc(&camera, 2);
        DetectorStopper stopper(clock, jvc);
        jvc.Init(&buf, 200);
        ASSERT_EQ(0, jvc.Start());
        ASSERT_TRUE(clock.Sleeping());
        // The interval of 200 ms given to Init plays no part here; this detector sleeps one
        // second.
        EXPECT_EQ(1000000, clock.Sleeps().back());
        EVENT_STATUS s = CurStatus(buf);
        EXPECT_TRUE(s.triggered);
        EXPECT_EQ(1, s.value);
        EXPECT_GE(clock.StopWithin(jvc), 0);
        s = CurStatus(buf);
        EXPECT_FALSE(s.triggered);
        EXPECT_EQ(0, s.value);
    }
    {
        EventStatusBuf buf;
        VivotekEID vivo(&camera, VIVO_FUNC_GR0, 2);
        DetectorStopper stopper(clock, vivo);
        vivo.Init(&buf, 2000);
        ASSERT_EQ(0, vivo.Start());
        ASSERT_TRUE(clock.Sleeping());
        // Unlike the one above, this detector follows Init: 2000 ms become 2000000 microseconds.
        EXPECT_EQ(2000000, clock.Sleeps().back());
        EVENT_STATUS s = CurStatus(buf);
        EXPECT_FALSE(s.triggered);
        // Both inputs answered and neither is active, so the flag is false while the value 1
        // records a good cycle.
        EXPECT_EQ(1, s.value);
        ASSERT_TRUE(clock.Cycle(2000000));
        EXPECT_GE(clock.StopWithin(vivo), 0);
    }
    {
        EventStatusBuf buf;
        VivotekEID bad(&camera, static_cast<VIVO_FUNC_GR>(4), 2);
        DetectorStopper stopper(clock, bad);
        bad.Init(&buf, 500);
        ASSERT_EQ(0, bad.Start());
        // A group that fails every cycle does not end the thread, which writes (false, 0) and
        // sleeps like any other.
        ASSERT_TRUE(clock.Sleeping());
        EVENT_STATUS s = CurStatus(buf);
        EXPECT_FALSE(NeverWritten(buf));
        EXPECT_EQ(0, s.value);
        EXPECT_GE(clock.StopWithin(bad), 0);
    }
    {
        EventStatusBuf buf;
        VivotekEID nocam(nullptr, VIVO_FUNC_GR0, 2);
        JVCEID nocam2(nullptr, 2);
        nocam.Init(&buf, 500);
        nocam2.Init(&buf, 500);
        ASSERT_EQ(0, nocam.Start());
        ASSERT_EQ(0, nocam2.Start());
        EXPECT_EQ(0, nocam.Stop());
        EXPECT_EQ(0, nocam2.Stop());
        // Without a camera the bodies return before their first write, though Start and Stop still
        // succeed.
        EXPECT_TRUE(NeverWritten(buf));
    }
}
