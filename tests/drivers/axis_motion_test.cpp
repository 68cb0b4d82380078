// The recorder's motion window "ek_md_win" and its detection values on the
// AXIS drivers: window 0 checked by its name (AXISAPI, V5, M7), or one window
// per channel-list entry checked by name and image source (V3S, V5S).
#include "axisfixture.h"

#include "foundation/camapienums.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Builds the exact request target for window w, counted from 0. The window covers the full range 0
// to 9999 both ways, and its image source equals its own number: w = 2 gives root.Motion.M2 with
// ImageSource=2. The action is "add" for an empty slot or "update" for one already taken.
std::string Window(const std::string& action, int w)
{
    const std::string m = "&root.Motion.M" + std::to_string(w);
    return "/axis-cgi/admin/param.cgi?action=" + action + "&group=Motion&template=motion" + m +
           ".Name=ek_md_win" + m + ".Top=0" + m + ".Left=0" + m + ".Bottom=9999" + m +
           ".Right=9999" + m + ".ImageSource=" + std::to_string(w);
}

// Sets just the two values the drivers check, name and image source, straight in the camera's
// store, so no request is recorded.
void PlaceWindow(FakeCamera& camera, int w, const std::string& name, const std::string& source)
{
    camera.SetParam("root.Motion.M" + std::to_string(w) + ".Name", name);
    camera.SetParam("root.Motion.M" + std::to_string(w) + ".ImageSource", source);
}

// The two ways of checking. The first group looks at window 0 by name alone; the second walks the
// channel list and also compares the image source.
const AxisClass kByName[] = {AXIS_BASE, AXIS_V5, AXIS_V5_M7};
const AxisClass kPerChannel[] = {AXIS_V3S, AXIS_V5S};

} // namespace

TEST_F(AxisTest, WindowZeroIsCheckedByItsNameAndAddedOrOverwritten)
{
    // The target is spelled out once in full because the other tests compare against Window
    // itself, so a mistake in the helper would otherwise go unseen.
    EXPECT_EQ(Window("add", 0),
              "/axis-cgi/admin/param.cgi?action=add&group=Motion&template=motion&root.Motion.M0."
              "Name=ek_md_win&root.Motion.M0.Top=0&root.Motion.M0.Left=0&root.Motion.M0.Bottom="
              "9999&root.Motion.M0.Right=9999&root.Motion.M0.ImageSource=0");
    for (AxisClass c : kByName) {
        // The driver is made for channel 2, yet window 0 with image source 0 is expected: these
        // classes do not use the channel here.
        auto driver = Make(c, "2");
        // The class tested before left its window in the shared store, so it has to go before the
        // "no window" case.
        camera.EraseParam("root.Motion.M0.Name");
        camera.EraseParam("root.Motion.M0.ImageSource");
        Clear();
        // No window: added; then in place: the read only.
        EXPECT_EQ(0, driver->SetMotion()) << AxisClassName(c);
        EXPECT_EQ(0, driver->SetMotion());
        // The first call reads and adds, the second reads and finds the name, which makes three
        // requests.
        std::vector<std::string> expected = {List("Motion.M0.Name"), Window("add", 0),
                                             List("Motion.M0.Name")};
        EXPECT_EQ(expected, Targets()) << AxisClassName(c);
        EXPECT_EQ("9999", camera.Param("root.Motion.M0.Right"));
        // Another window in the slot: overwritten by an update.
        PlaceWindow(camera, 0, "Default", "0");
        Clear();
        EXPECT_EQ(0, driver->SetMotion());
        // A slot that holds any name at all is updated; add is kept for a slot whose name cannot
        // be read.
        expected = {List("Motion.M0.Name"), Window("update", 0)};
        EXPECT_EQ(expected, Targets()) << AxisClassName(c);
        EXPECT_EQ("ek_md_win", camera.Param("root.Motion.M0.Name"));
        // The name alone decides: another image source is left.
        PlaceWindow(camera, 0, "ek_md_win", "3");
        Clear();
        EXPECT_EQ(0, driver->SetMotion());
        // The only request is the read of the name, so image source 3 is not put back to 0.
        EXPECT_EQ(1u, camera.Requests().size());
        EXPECT_TRUE(clock.Sleeps().empty());
    }
}

TEST_F(AxisTest, AnUnreadableWindowIsAddedAndTheAddsResultReturned)
{
    FakeCamera refusing;
    refusing.SetFallback(FakeReply::Status(401, "Unauthorized"));
    for (AxisClass c : kByName) {
        refusing.ClearRequests();
        auto driver = MakeAxis(c, refusing.port(), "1", AxisCap());
        // The read fails with 401, which SetMotion treats like a missing window. It goes on to the
        // add, and the add's own 401 is what the caller gets.
        EXPECT_EQ(RET_CAMAPI_AUTH, driver->SetMotion()) << AxisClassName(c);
        // This is an ASSERT because the next line indexes the second request.
        ASSERT_EQ(2u, refusing.Requests().size());
        EXPECT_EQ(Window("add", 0), refusing.Requests()[1].target);
    }
}

TEST_F(AxisTest, OneWindowPerChannelListEntryByNameAndImageSource)
{
    for (AxisClass c : kPerChannel) {
        // Clears all four windows, since the walk of the class before has filled them.
        for (int w = 0; w < 4; ++w) {
            camera.EraseParam("root.Motion.M" + std::to_string(w) + ".Name");
            camera.EraseParam("root.Motion.M" + std::to_string(w) + ".ImageSource");
        }
        PlaceWindow(camera, 0, "ek_md_win", "0");
        PlaceWindow(camera, 1, "Door", "1");
        // The channel the driver was made for plays no part.
        auto driver = Make(c, "3", AxisCap("4", "1,2,3,4"));
        Clear();
        EXPECT_EQ(0, driver->SetMotion()) << AxisClassName(c);
        // Each list entry n stands for window n - 1 and costs a read of the whole group. Entry 1
        // finds window 0 in order, entry 2 finds "Door" in window 1 and updates it, and entries 3
        // and 4 find nothing and add windows 2 and 3.
        std::vector<std::string> expected = {List("Motion"), List("Motion"), Window("update", 1),
                                             List("Motion"), Window("add", 2), List("Motion"),
                                             Window("add", 3)};
        EXPECT_EQ(expected, Targets()) << AxisClassName(c);
        EXPECT_EQ("3", camera.Param("root.Motion.M3.ImageSource"));

        // The recorder's name over another image source is overwritten.
        PlaceWindow(camera, 0, "ek_md_win", "1");
        Clear();
        EXPECT_EQ(0, driver->SetMotion());
        // All four windows are now in place and only window 0 has the wrong image source, so one
        // update follows its read and the other three entries are reads only.
        expected = {List("Motion"), Window("update", 0), List("Motion"), List("Motion"),
                    List("Motion")};
        EXPECT_EQ(expected, Targets()) << AxisClassName(c);

        // An empty channel list: nothing sent.
        auto none = Make(c, "1", AxisCap("4", ""));
        Clear();
        EXPECT_EQ(0, none->SetMotion());
        EXPECT_TRUE(camera.Requests().empty());
    }
}

TEST_F(AxisTest, TheFirstFailedWindowWriteEndsTheWalk)
{
    FakeCamera camera2;
    // Only the add is answered with 500. Reads still reach the parameter store, so the walk gets
    // as far as its first write.
    camera2.RouteItem("GET", "/axis-cgi/admin/param.cgi", "action", "add",
                      FakeReply::Status(500, "Internal Server Error"));
    ServeAxisParams(camera2);
    for (AxisClass c : kPerChannel) {
        camera2.ClearRequests();
        auto driver = MakeAxis(c, camera2.port(), "1", AxisCap("4", "1,2"));
        EXPECT_EQ(RET_CAMAPI_HTTP_ERROR, driver->SetMotion()) << AxisClassName(c);
        // The two requests are the read and the failed add of the first entry. The second entry is
        // not even read.
        EXPECT_EQ(2u, camera2.Requests().size());
    }
}

TEST_F(AxisTest, DetectionValuesAreReadWithTheirLimit)
{
    // Both values are cut at 100 from above only: 150 and 101 become 100, while -5 stays. Text is
    // read as far as its number goes: " 42" gives 42, "15x" gives 15 and "abc" gives 0.
    struct Case {
        const char* sensitivity;
        const char* objectSize;
        int s;
        int p;
    } cases[] = {{"150", "7", 100, 7}, {"abc", "100", 0, 100}, {"-5", "101", -5, 100},
                 {" 42", "15x", 42, 15}};
    for (AxisClass c : AllAxisClasses()) {
        for (const Case& k : cases) {
            camera.SetParam("root.Motion.M0.Sensitivity", k.sensitivity);
            camera.SetParam("root.Motion.M0.ObjectSize", k.objectSize);
            auto driver = Make(c, "1");
            Clear();
            // 9 is not an expected result in any case, so the -1 found in t and o must have been
            // written by the call.
            int s = 9, t = 9, p = 9, o = 9;
            EXPECT_EQ(0, driver->GetMDParam(s, t, p, o)) << AxisClassName(c);
            EXPECT_EQ(k.s, s) << AxisClassName(c) << " " << k.sensitivity;
            EXPECT_EQ(-1, t);
            EXPECT_EQ(k.p, p);
            EXPECT_EQ(-1, o);
            // One read of the window serves both values. Channel 1 maps to window 0 in the classes
            // that go by channel, and the others use window 0 anyway.
            EXPECT_EQ(std::vector<std::string>{List("Motion.M0")}, Targets());
        }
    }
}

TEST_F(AxisTest, DetectionValuesOfAMissingWindowAreEightWithOutputsUntouched)
{
    // Only the sensitivity is set. A window with one of its two values still counts as missing,
    // and the value that was found is not handed out.
    camera.SetParam("root.Motion.M0.Sensitivity", "50");
    // The M7 is not in this list because it adds a missing window instead; the next test covers
    // it.
    for (AxisClass c : {AXIS_BASE, AXIS_V3S, AXIS_V5, AXIS_V5S}) {
        auto driver = Make(c, "1");
        Clear();
        int s = 9, t = 9, p = 9, o = 9;
        EXPECT_EQ(RET_CAMAPI_KEY_MISSING, driver->GetMDParam(s, t, p, o)) << AxisClassName(c);
        EXPECT_TRUE(s == 9 && t == 9 && p == 9 && o == 9);
        // Both values are given here, so nothing would have to be kept from the camera, yet the
        // call still reads first and stops when the window is not there.
        EXPECT_EQ(RET_CAMAPI_KEY_MISSING, driver->SetMDParam(60, -1, 20, -1));
        // One read for each call and no write.
        EXPECT_EQ(2u, camera.Requests().size());
    }
}

TEST_F(AxisTest, TheM7AddsAMissingWindowWhenReadingItsValues)
{
    // The camera's motion template gives a new window its detection values.
    FakeCamera encoder;
    // The handler captures the camera by reference, which is sound because the camera owns no
    // longer life than this test body, where both the route and the driver are used.
    encoder.RouteItem("GET", "/axis-cgi/admin/param.cgi", "action", "add",
                      [&encoder](const FakeCameraRequest& request) {
                          encoder.SetParam("root.Motion.M0.Sensitivity", "90");
                          encoder.SetParam("root.Motion.M0.ObjectSize", "15");
                          FakeParamStyle axis;
                          axis.groupItem = "group";
                          axis.keyPrefix = "root.";
                          axis.ignored = {"action", "template"};
                          // The request itself is then stored as well, which is why the window's
                          // name can be checked below.
                          return encoder.StoreReply(request, axis);
                      });
    ServeAxisParams(encoder);
    auto driver = MakeAxis(AXIS_V5_M7, encoder.port(), "1", AxisCap());
    int s = 0, t = 0, p = 0, o = 0;
    EXPECT_EQ(0, driver->GetMDParam(s, t, p, o));
    // The first read finds no values. The name is then read and the window added, just as
    // SetMotion does it, and the values are read a second time.
    std::vector<std::string> expected = {List("Motion.M0"), List("Motion.M0.Name"),
                                         Window("add", 0), List("Motion.M0")};
    std::vector<std::string> seen;
    for (const FakeCameraRequest& r : encoder.Requests())
        seen.push_back(r.target);
    EXPECT_EQ(expected, seen);
    EXPECT_EQ("ek_md_win", encoder.Param("root.Motion.M0.Name"));
    EXPECT_EQ(90, s);
    EXPECT_EQ(15, p);

    FakeCamera failing;
    failing.RouteItem("GET", "/axis-cgi/admin/param.cgi", "action", "add",
                      FakeReply::Status(500, "Internal Server Error"));
    ServeAxisParams(failing);
    auto m7 = MakeAxis(AXIS_V5_M7, failing.port(), "1", AxisCap());
    // Set to 9 again because the successful call above changed all four, and the checks below need
    // to see them untouched.
    s = t = p = o = 9;
    EXPECT_EQ(RET_CAMAPI_HTTP_ERROR, m7->GetMDParam(s, t, p, o));
    // The values read, the name read and the failed add. The second read of the values is left
    // out, and the caller gets the add's result.
    EXPECT_EQ(3u, failing.Requests().size());
    EXPECT_EQ(9, s);
    EXPECT_EQ(9, p);
}

TEST_F(AxisTest, DetectionValuesAreWrittenOnlyWhenTheyDiffer)
{
    struct Case {
        // The four arguments of SetMDParam in order. Only s and p reach the camera, as Sensitivity
        // and ObjectSize; t and o neither cause a write nor appear in one.
        int s, t, p, o;
        const char* heldS;
        const char* heldO;
        const char* update;   // null: no write
    } cases[] = {
        {50, 10, 20, 5, "50", "20", nullptr},
        {-1, 0, 30, 0, "70", "20", "&root.Motion.M0.ObjectSize=30&root.Motion.M0.Sensitivity=70"},
        {60, 7, 20, 9, "50", "20", "&root.Motion.M0.ObjectSize=20&root.Motion.M0.Sensitivity=60"},
        {150, -1, -1, -1, "50", "20", "&root.Motion.M0.ObjectSize=20&root.Motion.M0.Sensitivity=150"},
        {50, -1, -1, -1, "050", "20", "&root.Motion.M0.ObjectSize=20&root.Motion.M0.Sensitivity=50"},
        {-1, -1, -1, -1, "50", "20", nullptr},
    };
    for (AxisClass c : {AXIS_BASE, AXIS_V5, AXIS_V5_M7}) {
        for (const Case& k : cases) {
            // Earlier cases have written to the same store, so both held values are set for each
            // case.
            camera.SetParam("root.Motion.M0.Sensitivity", k.heldS);
            camera.SetParam("root.Motion.M0.ObjectSize", k.heldO);
            auto driver = Make(c, "1");
            Clear();
            EXPECT_EQ(0, driver->SetMDParam(k.s, k.t, k.p, k.o)) << AxisClassName(c);
            std::vector<std::string> expected = {List("Motion.M0")};
            if (k.update != nullptr)
                expected.push_back(Update(k.update));
            EXPECT_EQ(expected, Targets()) << AxisClassName(c) << " " << k.s;
            EXPECT_TRUE(clock.Sleeps().empty());
        }
    }
    // Written unlimited, read back limited.
    auto driver = Make(AXIS_BASE);
    // The last case of the table left 50 in the store, so the high value is put there by hand.
    camera.SetParam("root.Motion.M0.Sensitivity", "150");
    int s = 0, t = 0, p = 0, o = 0;
    EXPECT_EQ(0, driver->GetMDParam(s, t, p, o));
    EXPECT_EQ(100, s);
}

TEST_F(AxisTest, PerChannelDriversUseTheWindowOfTheirImageSource)
{
    // Windows 2 and -1 get different values, so the results tell which window the driver read.
    camera.SetParam("root.Motion.M2.Sensitivity", "40");
    camera.SetParam("root.Motion.M2.ObjectSize", "10");
    camera.SetParam("root.Motion.M-1.Sensitivity", "30");
    camera.SetParam("root.Motion.M-1.ObjectSize", "5");
    for (AxisClass c : kPerChannel) {
        // Channel "3" is window 2, one less than the channel.
        auto driver = Make(c, "3");
        Clear();
        int s = 0, t = 0, p = 0, o = 0;
        EXPECT_EQ(0, driver->GetMDParam(s, t, p, o));
        EXPECT_EQ(40, s);
        EXPECT_EQ(10, p);
        EXPECT_EQ(0, driver->SetMDParam(45, -1, -1, -1));
        // GetMDParam reads just the window, but SetMDParam in these classes reads the whole Motion
        // group. The update keeps the object size of 10, because -1 was passed for it.
        std::vector<std::string> expected = {
            List("Motion.M2"), List("Motion"),
            Update("&root.Motion.M2.ObjectSize=10&root.Motion.M2.Sensitivity=45")};
        EXPECT_EQ(expected, Targets()) << AxisClassName(c);
        // The update left 45 in the store, and the next class expects to read 40.
        camera.SetParam("root.Motion.M2.Sensitivity", "40");

        // A channel without leading digits: window -1.
        auto odd = Make(c, "cam");
        Clear();
        // "cam" reads as 0, and one less gives window -1. The number goes into the group name as
        // it is, without a check.
        EXPECT_EQ(0, odd->GetMDParam(s, t, p, o));
        EXPECT_EQ(30, s);
        EXPECT_EQ(std::vector<std::string>{List("Motion.M-1")}, Targets());
    }
}
