// The ACTi motion record, the region, the detection values and audio.
#include "actifixture.h"

#include "foundation/camapienums.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// A motion record is a comma list of nine numbers, or of eight when the flag after the head is
// left out. hasFlag remembers which form was read, and printing follows it.
TEST_F(ActiTest, MotionListsReadAndPrintInBothForms)
{
    auto driver = Make(ACTI_BASE);
    ActiProtocol& acti = Acti(*driver);
    ACTiMoCfg record;
    ASSERT_EQ(0, acti.ParseMoCfg("2,5,0,0,100,100,50,3,60", record));
    EXPECT_EQ(2, record.head);
    EXPECT_TRUE(record.hasFlag);
    EXPECT_TRUE(record.flag);
    EXPECT_EQ(0, record.left);
    EXPECT_EQ(0, record.top);
    EXPECT_EQ(100, record.right);
    EXPECT_EQ(100, record.bottom);
    EXPECT_EQ(50, record.sensitivity);
    EXPECT_EQ(3, record.beforeThreshold);
    EXPECT_EQ(60, record.threshold);
    std::string text;
    EXPECT_EQ(0, acti.GetMoCfgStr(record, text));
    // The flag was read from a 5 and comes back as 1, since only on or off is kept.
    EXPECT_EQ("2,1,0,0,100,100,50,3,60", text);

    ACTiTcmMoCfg eight;
    // Set beforehand to show that reading the eight-number form leaves the field alone.
    eight.flag = true;
    ASSERT_EQ(0, acti.ParseMoCfg("'2,0,0,100,100,50,3,60'", eight));
    EXPECT_FALSE(eight.hasFlag);
    EXPECT_TRUE(eight.flag);   // kept
    // The flag is true but not printed, because hasFlag decides.
    acti.GetMoCfgStr(eight, text);
    EXPECT_EQ("2,0,0,100,100,50,3,60", text);

    // A run of separators is one; "0x01" and letters read 0.
    ASSERT_EQ(0, acti.ParseMoCfg("0x01,,abc,=007,-4,5,6,7,8", record));
    // Eight tokens remain: 0x01, abc, 007, -4, 5, 6, 7 and 8. The double comma and the "=" only
    // separate, so the count picks the form without a flag, and 007 lands in top as 7.
    EXPECT_FALSE(record.hasFlag);
    EXPECT_EQ(0, record.head);
    EXPECT_EQ(0, record.left);
    EXPECT_EQ(7, record.top);
    acti.GetMoCfgStr(record, text);
    EXPECT_EQ("0,0,7,-4,5,6,7,8", text);
    record.head = -1;
    acti.GetMoCfgStr(record, text);
    EXPECT_EQ(0u, text.find("-1,"));

    // A copy to compare with, since a failed read must leave the record as it was.
    ACTiMoCfg kept = record;
    // Seven and ten numbers are one short and one too many; the last two texts hold no token at
    // all.
    for (const char* bad : {"1,2,3,4,5,6,7", "1,2,3,4,5,6,7,8,9,10", "", "'''"}) {
        EXPECT_EQ(1, acti.ParseMoCfg(bad, record)) << bad;
        EXPECT_EQ(kept.head, record.head);
        EXPECT_EQ(kept.threshold, record.threshold);
    }
    // Tokens from one that starts with a line feed on are ignored.
    EXPECT_EQ(0, acti.ParseMoCfg("1,2,3,4,5,6,7,8,\n9,10", record));
    // Eight tokens come before the line feed; counting the two behind it would give ten and a
    // failure.
    EXPECT_FALSE(record.hasFlag);
}

// One request reads list, switch and picture size, and one writes all three back. Left and top
// stay, while right and bottom become the last pixel of the picture: 640x480 gives 639 and 479. A
// list or size that cannot be read ends the call after the first request.
TEST_F(ActiTest, SetMotionSpansThePictureAndSwitchesDetectionOn)
{
    for (ActiClass c : kActiClasses) {
        FakeCamera& camera = Camera(c);
        camera.SetParam("encoder.MOTION_CONFIG", "2,1,10,20,100,100,50,3,60");
        camera.SetParam("encoder.MOTION_ENABLED", "0x01");
        camera.SetParam("encoder.VIDEO_RESOLUTION", "N640x480");
        auto driver = Make(c);
        // Drops what was recorded so far, so that only the requests of the next call are compared.
        Clear();
        EXPECT_EQ(0, driver->SetMotion()) << ActiClassName(c);
        std::vector<std::string> expected = {
            "/cgi-bin/cmd/encoder?MOTION_CONFIG&MOTION_ENABLED&VIDEO_RESOLUTION",
            "/cgi-bin/cmd/encoder?MOTION_CONFIG=2,1,10,20,639,479,50,3,60&MOTION_ENABLED=0x01"
            "&VIDEO_RESOLUTION=N640x480"};
        EXPECT_EQ(expected, Targets(c));
        // The driver does not pause between reading and writing.
        EXPECT_TRUE(clock.Sleeps().empty());

        // Values that give no record or no picture size: 1, nothing written.
        for (const char* config : {"1,2,3", "a"}) {
            camera.SetParam("encoder.MOTION_CONFIG", config);
            Clear();
            EXPECT_EQ(1, driver->SetMotion()) << config;
            // The single request is the read, so nothing was written.
            EXPECT_EQ(1u, camera.Requests().size());
        }
        // A good list again, in the form without a flag, so that only the size can cause the
        // failures below.
        camera.SetParam("encoder.MOTION_CONFIG", "2,0,0,100,100,50,3,60");
        for (const char* size : {"", "N640", "N0x480", "Nx480", "640x0"}) {
            camera.SetParam("encoder.VIDEO_RESOLUTION", size);
            Clear();
            EXPECT_EQ(1, driver->SetMotion()) << size;
            EXPECT_EQ(1u, camera.Requests().size());
        }
        // A key the camera does not report has its own code, distinct from the 1 for a value that
        // is there but useless.
        camera.EraseParam("encoder.MOTION_ENABLED");
        EXPECT_EQ(RET_CAMAPI_KEY_MISSING, driver->SetMotion());
    }
}

TEST_F(ActiTest, SetMotionAfterTheDriversOwnStreamWriteSpansThePicture)
{
    for (ActiClass c : kActiClasses) {
        FakeCamera& camera = Camera(c);
        camera.SetParam("encoder.MOTION_CONFIG", "2,1,10,20,100,100,50,3,60");
        camera.SetParam("encoder.MOTION_ENABLED", "0x01");
        camera.SetParam("encoder.VIDEO_RESOLUTION", "N320x240");
        for (const char* name : {"VIDEO_FPS_NUM", "VIDEO_MJPEG_FPS", "VIDEO_MJPEG_QUALITY",
                                 "VIDEO_MPEG4_QUALITY", "VIDEO_H264_QUALITY"})
            camera.SetParam(std::string("encoder.") + name, "1");
        auto driver = Make(c);
        ASSERT_EQ(0, driver->SetStream("640x480", "", "")) << ActiClassName(c);
        // The driver writes the size without the leading letter that the camera's own value had,
        // so SetMotion has to read both forms.
        ASSERT_EQ("640x480", camera.Param("encoder.VIDEO_RESOLUTION"));
        Clear();
        EXPECT_EQ(0, driver->SetMotion()) << ActiClassName(c);
        // 639 and 479 come from the size just written; the earlier 320x240 would have given 319
        // and 239.
        EXPECT_EQ("2,1,10,20,639,479,50,3,60", camera.Param("encoder.MOTION_CONFIG"))
            << ActiClassName(c);
        // Both forms of the camera's value, and a digit-led one without a height.
        struct Size {
            const char* value;
            int result;
            // Null stands for a list that must stay as it was.
            const char* config;
        } sizes[] = {{"N640x480", 0, "2,1,10,20,639,479,50,3,60"},
                     {"1280x720", 0, "2,1,10,20,1279,719,50,3,60"},
                     {"P1280x720", 0, "2,1,10,20,1279,719,50,3,60"},
                     {"640x", 1, nullptr},
                     {"x480", 1, nullptr}};
        for (const Size& s : sizes) {
            // Put back on each pass, because a successful one overwrites it; otherwise a failing
            // size would be compared with the list left by the size before it.
            camera.SetParam("encoder.MOTION_CONFIG", "2,1,10,20,100,100,50,3,60");
            camera.SetParam("encoder.VIDEO_RESOLUTION", s.value);
            EXPECT_EQ(s.result, driver->SetMotion()) << s.value;
            EXPECT_EQ(s.config ? s.config : "2,1,10,20,100,100,50,3,60",
                      camera.Param("encoder.MOTION_CONFIG"))
                << s.value;
        }
    }
}

// Reading limits the sensitivity but writing does not, and every write first reads the list so
// that the other fields survive.
TEST_F(ActiTest, DetectionValuesGoIntoTheListAndComeOutLimited)
{
    for (ActiClass c : kActiClasses) {
        FakeCamera& camera = Camera(c);
        // Sensitivity 150 and threshold -3 both lie outside 0 to 100.
        camera.SetParam("encoder.MOTION_CONFIG", "'2,5,0,0,100,100,150,3,-3'");
        auto driver = Make(c);
        Clear();
        int s = 0, t = 0, p = 0, o = 0;
        EXPECT_EQ(0, driver->GetMDParam(s, t, p, o));
        EXPECT_EQ(100, s);
        // Only the upper side is seen to be cut: 150 came out as 100, while -3 passes unchanged.
        EXPECT_EQ(-3, t);
        // The record has no field for the last two values, so both come out as -1.
        EXPECT_EQ(-1, p);
        EXPECT_EQ(-1, o);
        // 120 goes into the list as given, and the two fives appear nowhere. The rewritten list
        // also loses its quotes, and its flag 5 becomes 1.
        EXPECT_EQ(0, driver->SetMDParam(120, 80, 5, 5));
        std::vector<std::string> expected = {
            "/cgi-bin/cmd/encoder?MOTION_CONFIG", "/cgi-bin/cmd/encoder?MOTION_CONFIG",
            "/cgi-bin/cmd/encoder?MOTION_CONFIG=2,1,0,0,100,100,120,3,80"};
        EXPECT_EQ(expected, Targets(c)) << ActiClassName(c);

        camera.SetParam("encoder.MOTION_CONFIG", "1,2");
        // Marker values, checked at the end to show that no failed read touched them.
        s = t = p = o = 9;
        EXPECT_EQ(1, driver->GetMDParam(s, t, p, o));
        EXPECT_EQ(1, driver->SetMDParam(1, 1, 1, 1));
        camera.EraseParam("encoder.MOTION_CONFIG");
        EXPECT_EQ(RET_CAMAPI_KEY_MISSING, driver->GetMDParam(s, t, p, o));
        EXPECT_EQ(RET_CAMAPI_KEY_MISSING, driver->SetMDParam(1, 1, 1, 1));
        EXPECT_TRUE(s == 9 && t == 9 && p == 9 && o == 9);
        // Three requests from the good list and one for each of the four failed calls, so none of
        // those wrote anything.
        EXPECT_EQ(7u, camera.Requests().size());
    }
}

TEST_F(ActiTest, AudioIsSwitchedOnWhateverTheType)
{
    for (ActiClass c : kActiClasses) {
        FakeCamera& camera = Camera(c);
        for (AUDIO_TYPE type : {AUDIO_TYPE_G711, AUDIO_TYPE_AAC, AUDIO_TYPE_NONE}) {
            // Switched off again for each type, since the write of the pass before leaves it at 1.
            camera.SetParam("system.V2_AUDIO_ENABLED", "0");
            auto driver = Make(c);
            Clear();
            EXPECT_EQ(0, driver->SetAudio(type));
            std::vector<std::string> expected = {
                "/cgi-bin/cmd/system?V2_AUDIO_ENABLED",
                "/cgi-bin/cmd/system?AUDIO_IN_SENSITIVITY=HIGH&V2_AUDIO_ENABLED=1"};
            EXPECT_EQ(expected, Targets(c)) << ActiClassName(c);
        }
        // The last pass left audio on, so the driver only reads the switch and sends no write.
        Clear();
        EXPECT_EQ(0, Make(c)->SetAudio(AUDIO_TYPE_G711));
        EXPECT_EQ(1u, camera.Requests().size());
        Clear();
        // With this capability the call still reports success, but not even the read is sent.
        EXPECT_EQ(0, Make(c, ActiCap("4", ""))->SetAudio(AUDIO_TYPE_G711));
        EXPECT_TRUE(camera.Requests().empty());
        camera.EraseParam("system.V2_AUDIO_ENABLED");
        EXPECT_EQ(RET_CAMAPI_KEY_MISSING, Make(c)->SetAudio(AUDIO_TYPE_G711));
    }
}
