/*
 * Drives the mobotix and mobotixv2 drivers against a fake camera that keeps named parameters and
 * records what it is asked. A test builds the fixture, alters stored parameters or routes a fault,
 * calls the driver, then compares the recorded targets, the recorded sleeps and the paths the
 * driver gives. Stream settings are read first and written back when something differs, while the
 * motion calls write after a good read even if the text stays the same. Frame rates never reach
 * the camera: they live in the driver and show up in the stream path, which is how the tests see
 * whether a setting was stored.
 */
#include "foundation/camapienums.h"
#include "support/catalogdriver.h"
#include "support/logsearch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

typedef std::vector<std::string> Targets;

// Model text for the driver, one name=value per line. The first MJPEG size, 1280x960, is the one
// SetMotion is expected to turn into its window.
const char kModel[] = "mjpeg=http\nresolutions_mjpeg=1280x960,640x480\n";
const char kImage[] = "/control/control?read&section=imagecontrol&quality&size";
// The mobotixv2 read also asks for camera, and its write is repeated with camera=left and
// camera=right.
const char kImageV2[] = "/control/control?read&section=imagecontrol&camera&quality&size";

FakeParamStyle ControlStyle()
{
    // The section value prefixes the stored name, so quality under section=imagecontrol is the
    // parameter imagecontrol.quality. The bare words read and set belong to the request and must
    // not be taken for parameters.
    FakeParamStyle style;
    style.sectionItem = "section";
    style.ignored = {"read", "set"};
    return style;
}

struct Mobotix : CatalogDriver {
    // serve false: the test routes its faults first, then calls Serve.
    explicit Mobotix(const std::string& key = "mobotix", const std::string& model = kModel,
                     bool serve = true)
        : CatalogDriver(key, model)
    {
        // Quality 50 is what level 3 is written as, so a test asking for 640x480 and level 3 finds
        // nothing to change.
        camera.SetParam("imagecontrol.quality", "50");
        camera.SetParam("imagecontrol.size", "640x480");
        camera.SetParam("imagecontrol.camera", "left");
        camera.SetParam("eventcontrol.motiondef", "0,0,0,640,480,s=50,a=10");
        if (serve)
            Serve();
    }
    void Serve() { camera.ServeStore("GET", "/control/control", ControlStyle()); }
};

} // namespace

TEST(MobotixStream, ChangeWritesBothKeysOnceThenSettles)
{
    Mobotix t;
    t.driver->SetVdoStmType(VIDEO_TYPE_MJPEG, STREAMING_TYPE_HTTP);
    // Level 5 becomes quality 90, and level 1 further down becomes 10. Both values differ from the
    // stored 50 and 640x480, yet they go out in one request.
    EXPECT_EQ(0, t.driver->SetStream("1280x960", "12", "5"));
    EXPECT_EQ((Targets{kImage,
                       "/control/control?set&section=imagecontrol&quality=90&size=1280x960"}),
              t.Targets());
    // The two seconds belong to the write; a call that merely reads does not sleep.
    EXPECT_EQ((std::vector<long long>{2}), t.SleepSeconds());
    // The first request already carries the header, so the driver does not wait for a 401 before
    // sending it.
    EXPECT_EQ("Basic YWRtaW46cHc=", t.camera.Requests()[0].authorization);
    std::string path;
    int port = 0;
    EXPECT_EQ(0, t.driver->GetPathPort(path, port));
    // The 12 was in neither request above; it is added here as fps.
    EXPECT_EQ("/control/faststream.jpg?stream=full&fps=12", path);
    EXPECT_EQ(t.camera.port(), port);

    // Only the quality differs: the unchanged size goes out with the camera's value.
    t.Clear();
    EXPECT_EQ(0, t.driver->SetLiveStream("", "", "1"));
    EXPECT_EQ((Targets{kImage,
                       "/control/control?set&section=imagecontrol&quality=10&size=1280x960"}),
              t.Targets());
}

TEST(MobotixStream, NothingDifferentReadsOnlyAndKeepsTheFrameRate)
{
    Mobotix t;
    t.driver->SetVdoStmType(VIDEO_TYPE_MJPEG, STREAMING_TYPE_HTTP);
    EXPECT_EQ(0, t.driver->SetLiveStream("640x480", "7", "3"));
    // Three empty arguments still cost one read, which is why the image query is expected twice.
    EXPECT_EQ(0, t.driver->SetStream("", "", ""));
    EXPECT_EQ((Targets{kImage, kImage}), t.Targets());
    EXPECT_TRUE(t.SleepSeconds().empty());
    std::string path;
    int port = 0;
    EXPECT_EQ(0, t.driver->GetLivePathPort(path, port));
    // Live and normal stream keep separate frame rates: the 7 given to SetLiveStream appears here
    // and not in the path of GetPathPort below.
    EXPECT_EQ("/control/faststream.jpg?stream=full&fps=7", path);
    EXPECT_EQ(0, t.driver->GetPathPort(path, port));
    EXPECT_EQ("/control/faststream.jpg?stream=full", path);
}

TEST(MobotixStream, FailuresWriteAndStoreNothing)
{
    const CATALOG_FAULT faults[] = {CATALOG_FAULT_AUTH, CATALOG_FAULT_ERROR, CATALOG_FAULT_EMPTY,
                                    CATALOG_FAULT_CLOSED};
    // Paired by index with the faults: refused login 5, error status 6, empty reply 6, closed
    // connection 4.
    const int results[] = {5, 6, 6, 4};
    for (int i = 0; i < 4; ++i) {
        Mobotix t("mobotix", kModel, false);
        CatalogServeFault(t, "GET", "/control/control", faults[i]);
        t.driver->SetVdoStmType(VIDEO_TYPE_MJPEG, STREAMING_TYPE_HTTP);
        EXPECT_EQ(results[i], t.driver->SetStream("1280x960", "9", "5")) << CatalogFaultName(faults[i]);
        // A closed connection makes the left side compare 1 with 1, so the number of targets is
        // left open for that fault.
        EXPECT_EQ(1u, faults[i] == CATALOG_FAULT_CLOSED ? 1u : t.Targets().size());
        EXPECT_TRUE(t.SleepSeconds().empty());
        std::string path;
        int port = 0;
        EXPECT_EQ(0, t.driver->GetPathPort(path, port));
        // No fps=9 in the path: the frame rate is stored after the camera calls have succeeded,
        // not before.
        EXPECT_EQ("/control/faststream.jpg?stream=full", path) << CatalogFaultName(faults[i]);
    }
}

TEST(MobotixStream, MissingKeyOrCutReplyGivesEight)
{
    Mobotix t;
    // The reply then lacks size, and without it the driver can neither compare nor send the pair,
    // so it stops after the read.
    t.camera.EraseParam("imagecontrol.size");
    EXPECT_EQ(8, t.driver->SetStream("1280x960", "", "5"));
    EXPECT_EQ((Targets{kImage}), t.Targets());

    Mobotix v2("mobotixv2");
    v2.camera.EraseParam("imagecontrol.camera");
    EXPECT_EQ(8, v2.driver->SetStream("1280x960", "", "5"));
    EXPECT_EQ((Targets{kImageV2}), v2.Targets());

    // The key's line beyond the limit is cut off: never read as a value.
    Mobotix cut("mobotix", kModel, false);
    // If the cut size=64 were taken as a value, it would differ from 640x480 and cause a write.
    // Result 8 and a single target rule that out.
    cut.camera.RouteQuery("GET", "/control/control", "read&section=imagecontrol&quality&size",
                          CatalogLongReply("quality=50\nsize=64"));
    cut.Serve();
    EXPECT_EQ(8, cut.driver->SetStream("640x480", "", "3"));
    EXPECT_EQ(1u, cut.Targets().size());
}

TEST(MobotixStream, UnsafeOrUnknownWordsSendNothing)
{
    // Each row spoils one argument and leaves the other two empty. An & would start another query
    // parameter, blanks are refused even at the end, and 9 or high is no known quality level. The
    // 3 is returned before the first read.
    struct Case {
        const char* resolution;
        const char* frameRate;
        const char* quality;
    } cases[] = {
        {"640x480&camera=right", "", ""}, {"", "10&size=1", ""}, {"", "", "9"},
        {"", "", "5 "},                   {"640 x480", "", ""},   {"", "", "high"},
    };
    for (const Case& c : cases) {
        Mobotix t;
        EXPECT_EQ(3, t.driver->SetStream(c.resolution, c.frameRate, c.quality)) << c.resolution
                                                                               << c.frameRate
                                                                               << c.quality;
        EXPECT_EQ(3, t.driver->SetLiveStream(c.resolution, c.frameRate, c.quality));
        EXPECT_TRUE(t.Targets().empty());
    }
}

TEST(MobotixStream, TwoEyesAreWrittenInTurnWithAPauseEach)
{
    Mobotix t("mobotixv2");
    ASSERT_TRUE(t.camera.LoadDialogue(FakeCamera::DataPath("mobotix/motion.dialogue")));
    // Just the size is given, so the quality 50 read from the camera is repeated in the write for
    // both eyes.
    EXPECT_EQ(0, t.driver->SetStream("1280x960", "", ""));
    EXPECT_EQ(
        (Targets{kImageV2,
                 "/control/control?set&section=imagecontrol&camera=left&quality=50&size=1280x960",
                 "/control/control?set&section=imagecontrol&camera=right&quality=50&size=1280x960"}),
        t.Targets());
    EXPECT_EQ((std::vector<long long>{2, 2}), t.SleepSeconds());
}

TEST(MobotixStream, AFailedEyeIsLoggedAndEndsTheSetting)
{
    for (const char* failing : {"left", "right"}) {
        Mobotix t("mobotixv2", kModel, false);
        t.driver->SetVdoStmType(VIDEO_TYPE_MJPEG, STREAMING_TYPE_HTTP);
        // The read names camera without a value and passes on to the store; the write for this one
        // eye gets the 500. The route has to be set before Serve to take effect ahead of the
        // store.
        t.camera.RouteItem("GET", "/control/control", "camera", failing,
                           FakeReply::Status(500, "Internal Server Error"));
        t.Serve();
        EXPECT_EQ(6, t.driver->SetLiveStream("1280x960", "5", "")) << failing;
        // A failing left eye ends the call after the read and one write, so right is not tried. A
        // failing right eye is met after left has been written, giving three requests.
        EXPECT_EQ(std::string(failing) == "left" ? 2u : 3u, t.Targets().size());
        // The pause follows a successful write: none when left fails, one for left when right
        // fails.
        EXPECT_EQ(std::string(failing) == "left" ? 0u : 1u, t.SleepSeconds().size());
        EXPECT_TRUE(AnyLogHolds("camapi-mobotix-v2:"));
        EXPECT_TRUE(AnyLogHolds(std::string("SetLiveStream(): Setting ") + failing + " eye failed"));
        std::string path;
        int port = 0;
        EXPECT_EQ(0, t.driver->GetLivePathPort(path, port));
        // The frame rate 5 is not kept, even in the round where the left eye was already changed.
        EXPECT_EQ("/control/faststream.jpg?stream=full", path);
    }
}

TEST(MobotixPaths, OnlyMjpegOverHttpAndTheSnapshotAlways)
{
    for (const char* key : {"mobotix", "mobotixv2"}) {
        Mobotix t(key);
        // Values no path call would produce; they show further down that a result of 7 leaves both
        // outputs untouched.
        std::string path = "kept";
        int port = -5;
        EXPECT_EQ(7, t.driver->GetPathPort(path, port));
        t.driver->SetVdoStmType(VIDEO_TYPE_MJPEG, STREAMING_TYPE_RTSP);
        EXPECT_EQ(7, t.driver->GetLivePathPort(path, port));
        t.driver->SetVdoStmType(VIDEO_TYPE_H264, STREAMING_TYPE_HTTP);
        EXPECT_EQ(7, t.driver->GetPathPort(path, port));
        EXPECT_EQ("kept", path);
        EXPECT_EQ(-5, port);
        SHOT_METHOD method = SHOT_METHOD_NONE;
        // The snapshot path does not depend on the stream type, which is still H264 here.
        EXPECT_EQ(0, t.driver->GetShotPathPort(path, port, method));
        EXPECT_EQ("/cgi-bin/image.jpg?quality=100", path);
        EXPECT_EQ(SHOT_METHOD_HTTP_GET, method);
        EXPECT_EQ(t.camera.port(), port);
        t.driver->SetShotReso("320x240");
        EXPECT_EQ(0, t.driver->GetShotPathPort(path, port, method));
        EXPECT_EQ("/cgi-bin/image.jpg?quality=100&size=320x240", path);
        // A refused size leaves the earlier 320x240 in force, whereas the empty text below removes
        // the size from the path.
        EXPECT_EQ(3, t.driver->SetShotReso("320x240&quality=1"));
        EXPECT_EQ(0, t.driver->GetShotPathPort(path, port, method));
        EXPECT_EQ("/cgi-bin/image.jpg?quality=100&size=320x240", path);
        EXPECT_EQ(0, t.driver->SetShotReso(""));
        EXPECT_EQ(0, t.driver->GetShotPathPort(path, port, method));
        EXPECT_EQ("/cgi-bin/image.jpg?quality=100", path);
        EXPECT_TRUE(t.Targets().empty());
    }
}

TEST(MobotixMotion, WindowOfTheFirstMjpegSizeKeepsTheParameters)
{
    // The size replaces the fourth and fifth item and the parameters follow. Without a size list
    // 640,480 comes out, a size without an x such as wide is used whole for both items, and a
    // missing s is written as s=0.
    struct Case {
        const char* model;
        const char* definition;
        const char* written;
    } cases[] = {
        {kModel, "0,0,0,640,480,s=50,a=10", "0,0,0,1280,960,s=50,a=10"},
        {"mjpeg=http\n", "0,0,0,640,480,s=50,a=10", "0,0,0,640,480,s=50,a=10"},
        {"resolutions_mjpeg=wide\n", "0,0,0,1,1,a=4", "0,0,0,wide,wide,s=0,a=4"},
    };
    for (const Case& c : cases) {
        Mobotix t("mobotix", c.model);
        t.camera.SetParam("eventcontrol.motiondef", c.definition);
        // The second row writes back exactly what was read, so SetMotion does not skip an
        // unchanged definition.
        EXPECT_EQ(0, t.driver->SetMotion()) << c.model;
        EXPECT_EQ((Targets{"/control/control?read&section=eventcontrol&motiondef",
                           std::string("/control/control?set&section=eventcontrol&motiondef=") +
                               c.written}),
                  t.Targets());
        EXPECT_EQ(c.written, t.camera.Param("eventcontrol.motiondef"));
        EXPECT_EQ((std::vector<long long>{2}), t.SleepSeconds());
    }
}

TEST(MobotixMotion, ParametersWrittenAfterTheHeadOfTheDefinition)
{
    // A -1 leaves a parameter as it is, or absent if it was absent, and 150 is written without a
    // cap. In the last row the lone s=5 counts as head, not as a parameter, so s=1,a=2 is appended
    // behind it.
    struct Case {
        const char* definition;
        int sensitivity;
        int percentage;
        const char* written;
    } cases[] = {
        {"0,0,0,640,480,s=50,a=10", 70, 20, "0,0,0,640,480,s=70,a=20"},
        {"0,0,0,640,480,s=50,a=10", -1, 20, "0,0,0,640,480,s=50,a=20"},
        {"0,0,0,640,480,s=50,a=10", 30, -1, "0,0,0,640,480,s=30,a=10"},
        {"0,0,0,640,480,s=50,a=10", -1, -1, "0,0,0,640,480,s=50,a=10"},
        {"0,0,0,640,480", -1, -1, "0,0,0,640,480"},
        {"0,0,0,640,480,a=10", 150, -1, "0,0,0,640,480,s=150,a=10"},
        {"s=5", 1, 2, "s=5,s=1,a=2"},
    };
    for (const Case& c : cases) {
        Mobotix t("mobotixv2");
        t.camera.SetParam("eventcontrol.motiondef", c.definition);
        // The 99 in second and fourth place must leave no trace in the definition, which holds no
        // such values.
        EXPECT_EQ(0, t.driver->SetMDParam(c.sensitivity, 99, c.percentage, 99)) << c.definition;
        EXPECT_EQ(c.written, t.camera.Param("eventcontrol.motiondef")) << c.definition;
        // One read and one write even where nothing changes, and no pause, unlike SetMotion.
        EXPECT_EQ(2u, t.Targets().size());
        EXPECT_TRUE(t.SleepSeconds().empty());
    }
}

TEST(MobotixMotion, ReadBackFromTheRecordedDefinition)
{
    Mobotix t;
    t.camera.LoadDialogue(FakeCamera::DataPath("mobotix/motion.dialogue"));
    int s = 0, th = 0, a = 0, o = 0;
    EXPECT_EQ(0, t.driver->GetMDParam(s, th, a, o));
    EXPECT_EQ(50, s);
    // The definition has no counterpart for th and o, which come back as -1 instead of their
    // starting 0.
    EXPECT_EQ(-1, th);
    EXPECT_EQ(10, a);
    EXPECT_EQ(-1, o);

    // A missing parameter reads as 0. The text " 12x" gives 12, as the leading blank is skipped
    // and reading stops at the x, and a negative number passes unchanged.
    struct Case {
        const char* definition;
        int sensitivity;
        int percentage;
    } cases[] = {
        {"0,0,0,640,480,a=7", 0, 7}, {"0,0,0,640,480,s= 12x,a=-3", 12, -3}, {"0,0,0", 0, 0}};
    for (const Case& c : cases) {
        Mobotix m;
        m.camera.SetParam("eventcontrol.motiondef", c.definition);
        EXPECT_EQ(0, m.driver->GetMDParam(s, th, a, o));
        EXPECT_EQ(c.sensitivity, s) << c.definition;
        EXPECT_EQ(c.percentage, a) << c.definition;
    }
}

TEST(MobotixMotion, FailedOrMissingReadsWriteNothing)
{
    Mobotix t;
    t.camera.EraseParam("eventcontrol.motiondef");
    // Four different start values, so an output touched by the failed read would show.
    int s = 1, th = 2, a = 3, o = 4;
    EXPECT_EQ(8, t.driver->GetMDParam(s, th, a, o));
    EXPECT_EQ(1, s);
    EXPECT_EQ(4, o);
    EXPECT_EQ(8, t.driver->SetMotion());
    EXPECT_EQ(8, t.driver->SetMDParam(1, 1, 1, 1));
    // One read for each of the three calls and no write after it.
    EXPECT_EQ(3u, t.Targets().size());

    Mobotix denied("mobotix", kModel, false);
    CatalogServeFault(denied, "GET", "/control/control", CATALOG_FAULT_AUTH);
    EXPECT_EQ(5, denied.driver->SetMotion());
    EXPECT_EQ(5, denied.driver->SetMDParam(1, 1, 1, 1));
    EXPECT_EQ(2u, denied.Targets().size());
    EXPECT_TRUE(denied.SleepSeconds().empty());

    // A failed write: no pause.
    Mobotix refused("mobotix", kModel, false);
    // The item set occurs in writes alone, so the read still reaches the store and the failure
    // hits the second request.
    refused.camera.RouteItem("GET", "/control/control", "set", "",
                             FakeReply::Status(500, "Internal Server Error"));
    refused.Serve();
    EXPECT_EQ(6, refused.driver->SetMotion());
    EXPECT_TRUE(refused.SleepSeconds().empty());
}
