/*
 * Checks the motion and audio settings of the Sony drivers by seeding the fake camera's sections,
 * calling the driver and comparing requests, values and pauses. The calls follow a read-then-write
 * pattern: the driver fetches a section, works out the new values from it and sends them in one
 * request, so a missing name or a refused value stops it before that write. Most cases run on
 * sonygen3 or sonygen4; sonygen2 appears where the calls do nothing.
 */
#include "drivers/camapi-sony-gen3.h"
#include "sonyfixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

typedef std::vector<std::string> Targets;
typedef std::vector<long long> Pauses;

// The three thresholds differ on purpose: a write that should keep them must return 40, 41 and 42
// to their own colours.
void Motion(Sony& t, const std::string& size)
{
    t.Set("motiondetection", {{"Od99ThresholdR", "40"}, {"Od99ThresholdG", "41"},
                              {"Od99ThresholdB", "42"}, {"Od99MinObjectSize", size}});
}

} // namespace

TEST(SonyMotion, WindowOfTheModelsResolutionOfTheCamerasWidth)
{
    // The width before the comma picks the window: 480,0 gives 1,1,480,360. A width of 800 or an
    // empty size matches nothing and gives 7.
    struct Case {
        const char* alarm;
        const char* size;
        int result;
        const char* area;
    } cases[] = {
        {"on", "480,0", 0, "1,1,480,360"},
        {"off", "640,0", 0, "1,1,640,480"},
        {"", "320", 0, "1,1,320,240"},
        {"on", "800,0", 7, ""},
        {"on", "", 7, ""},
    };
    for (const char* key : {"sonygen3", "sonygen4"}) {
        for (const Case& c : cases) {
            Sony t(key);
            t.Set("system", {{"AlarmData", c.alarm}});
            t.Set("camera", {{"JpImageSize", c.size}});
            EXPECT_EQ(c.result, t.driver->SetMotion()) << key << c.size;
            // Builds the expected order: read the alarm, switch it on unless it is already on,
            // read the image size, then write the window. An empty alarm value counts as not on,
            // and an unmatched size leaves out the last request.
            Targets want = {"/command/inquiry.cgi?inq=system"};
            if (std::string(c.alarm) != "on")
                want.push_back("/command/system.cgi?AlarmData=on");
            want.push_back("/command/inquiry.cgi?inq=camera");
            if (c.result == 0)
                want.push_back(std::string("/command/motiondetection.cgi?Od99Mode=mod&Od99Win1=on&"
                                           "Od99Win1Area=") +
                               c.area + "&Od99Win1Mode=det&PositionMode=current");
            EXPECT_EQ(want, t.Targets()) << key << c.size;
            EXPECT_TRUE(t.SleepSeconds().empty());
        }
    }
    Sony failing("sonygen3", kSonyModel, false);
    failing.camera.Route("GET", "/command/system.cgi", FakeReply::Status(401, "Unauthorized"));
    failing.Serve();
    failing.Set("system", {{"AlarmData", "off"}});
    EXPECT_EQ(5, failing.driver->SetMotion());
    // The inquiry and the refused alarm write; the image size is not read after that.
    EXPECT_EQ(2u, failing.Targets().size());

    Sony none("sonygen3", "mjpeg=http\n");
    none.Set("system", {{"AlarmData", "on"}});
    none.Set("camera", {{"JpImageSize", "640,0"}});
    // Width 640 worked with the default model text, but this text names no resolution to take a
    // window from.
    EXPECT_EQ(7, none.driver->SetMotion());
}

TEST(SonyMotion, ObjectSizeAndThresholdBothWays)
{
    // The number before the comma decides: below 32 gives 30, 32 to 63 gives 60, and 64 or more
    // gives 90. Text and negative numbers fall in the lowest band. The threshold comes from the R
    // value, 40.
    struct Read {
        const char* size;
        int percentage;
    } reads[] = {{"8,8", 30}, {"31,31", 30}, {"32,32", 60}, {"63", 60}, {"64,64", 90},
                 {"200,1", 90}, {"x", 30}, {"-5", 30}};
    for (const Read& r : reads) {
        Sony t("sonygen4");
        Motion(t, r.size);
        int s = 0, th = 0, a = 0, o = 0;
        EXPECT_EQ(0, t.driver->GetMDParam(s, th, a, o)) << r.size;
        EXPECT_EQ((std::vector<int>{-1, 40, r.percentage, -1}), (std::vector<int>{s, th, a, o}))
            << r.size;
    }
    // A percentage below 35 writes 8,8, from 35 to 69 writes 32,32, and from 70 writes 64,64. A
    // threshold of 0 or more goes to all three colours. A negative argument sends the stored
    // values back, hence 5,5, a size no band produces.
    struct Write {
        int threshold;
        int percentage;
        const char* query;
    } writes[] = {
        {0, 34, "Od99MinObjectSize=8,8&Od99ThresholdB=0&Od99ThresholdG=0&Od99ThresholdR=0"},
        {150, 35, "Od99MinObjectSize=32,32&Od99ThresholdB=150&Od99ThresholdG=150&Od99ThresholdR=150"},
        {-1, 69, "Od99MinObjectSize=32,32&Od99ThresholdB=42&Od99ThresholdG=41&Od99ThresholdR=40"},
        {-1, 70, "Od99MinObjectSize=64,64&Od99ThresholdB=42&Od99ThresholdG=41&Od99ThresholdR=40"},
        {-1, -1, "Od99MinObjectSize=5,5&Od99ThresholdB=42&Od99ThresholdG=41&Od99ThresholdR=40"},
    };
    for (const Write& w : writes) {
        Sony t("sonygen3");
        Motion(t, "5,5");
        // The two 99s are sensitivity and the last value; neither shows up in the query.
        EXPECT_EQ(0, t.driver->SetMDParam(99, w.threshold, w.percentage, 99));
        EXPECT_EQ((Targets{"/command/inquiry.cgi?inq=motiondetection",
                           std::string("/command/motiondetection.cgi?") + w.query}),
                  t.Targets());
    }
    // Written and read back, a percentage lands in its own band.
    for (int percentage : {10, 50, 90}) {
        Sony t("sonygen3");
        Motion(t, "5,5");
        ASSERT_EQ(0, t.driver->SetMDParam(0, 10, percentage, 0));
        int s = 0, th = 0, a = 0, o = 0;
        EXPECT_EQ(0, t.driver->GetMDParam(s, th, a, o));
        // For example 50 is written as 32,32 and reads back as 60, so what returns is the band's
        // number, not the one written.
        EXPECT_EQ(percentage < 35 ? 30 : percentage < 70 ? 60 : 90, a) << percentage;
    }
    Sony missing("sonygen3");
    Motion(missing, "8,8");
    missing.camera.EraseParam("motiondetection.Od99ThresholdB");
    int s = 1, th = 1, a = 1, o = 1;
    // Only R is reported, yet all three thresholds must be present; otherwise 8 comes back and no
    // output is touched.
    EXPECT_EQ(8, missing.driver->GetMDParam(s, th, a, o));
    EXPECT_EQ((std::vector<int>{1, 1, 1, 1}), (std::vector<int>{s, th, a, o}));
    EXPECT_EQ(8, missing.driver->SetMDParam(1, 1, 1, 1));
    // One inquiry from each call, and no write.
    EXPECT_EQ(2u, missing.Targets().size());

    Sony gen2("sonygen2");
    EXPECT_EQ(2, gen2.driver->GetMDParam(s, th, a, o));
    // On this generation both setters report success without contacting the camera, while reading
    // the motion values gives 2.
    EXPECT_EQ(0, gen2.driver->SetMotion());
    EXPECT_EQ(0, gen2.driver->SetAudio(AUDIO_TYPE_G711));
    EXPECT_TRUE(gen2.Targets().empty());
}

TEST(SonyAudio, InputOnCodecWrittenThenSettles)
{
    Sony t("sonygen3");
    t.Set("camera", {{"AudInCodec", "g711_64"}, {"AudioInVolume", "3"}, {"AudioIn", "off"}});
    EXPECT_EQ(0, t.driver->SetAudio(AUDIO_TYPE_G726));
    // Input is switched on and the codec changed in the same request, and the volume of 3 is
    // raised to 10. Further down, a volume of 7 is kept.
    EXPECT_EQ((Targets{"/command/inquiry.cgi?inq=camera",
                       "/command/camera.cgi?AudInCodec=g726_32&AudioIn=on&AudioInVolume=10"}),
              t.Targets());
    // The driver waits four seconds after a successful write; the refused codec and the failed
    // write below cause no pause.
    EXPECT_EQ((Pauses{4}), t.SleepSeconds());
    t.Clear();
    t.camera.SetParam("camera.AudioInVolume", "7");
    EXPECT_EQ(0, t.driver->SetAudio(AUDIO_TYPE_G711));
    EXPECT_EQ("/command/camera.cgi?AudInCodec=g711_64&AudioIn=on&AudioInVolume=7", t.Targets()[1]);
    t.Clear();
    EXPECT_EQ(3, t.driver->SetAudio(AUDIO_TYPE_AAC));
    // AAC is refused only after the section has been read, so one inquiry is seen.
    EXPECT_EQ(1u, t.Targets().size());
    EXPECT_TRUE(t.SleepSeconds().empty());

    Sony silent("sonygen4", "mjpeg=http\n");
    // A model text without audio makes the call succeed with nothing sent.
    EXPECT_EQ(0, silent.driver->SetAudio(AUDIO_TYPE_G711));
    EXPECT_TRUE(silent.Targets().empty());

    Sony denied("sonygen4", kSonyModel, false);
    denied.camera.Route("GET", "/command/camera.cgi", FakeReply::Status(401, "Unauthorized"));
    denied.Serve();
    denied.Set("camera", {{"AudInCodec", "g711_64"}, {"AudioInVolume", "3"}, {"AudioIn", "on"}});
    EXPECT_EQ(5, denied.driver->SetAudio(AUDIO_TYPE_G711));
    EXPECT_TRUE(denied.SleepSeconds().empty());
}
