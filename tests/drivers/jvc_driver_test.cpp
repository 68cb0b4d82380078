/*
 * Tests the driver registered as "jvc" against a fake camera that takes reads and writes on one
 * address, told apart only by whether the query carries values. Settings calls follow a fixed
 * course: check the words, read the current values, write if something differs, then pause two
 * seconds. The frame rate never goes to the camera; the driver stores it after success and adds it
 * to the stream path. Codec pair, detection path and snapshot path need no request at all, and
 * failed calls must leave both camera and driver unchanged.
 */
#include "drivers/camapi-jvc.h"

#include "support/catalogdriver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Sizes are words here, not pixel pairs, and they are sent to the camera as such.
const char kModel[] = "mjpeg=http\nresolutions_mjpeg=vga,qvga\n";
// Both values are fetched in one request, whichever of them the caller wants to change.
const char kRead[] = "/api/param?encode(1).framesize&encode(1).quality";

struct JvcCamera : CatalogDriver {
    JvcCamera() : CatalogDriver("jvc", kModel) {}
    void Serve() { camera.ServeStore("GET", "/api/param", FakeParamStyle()); }
    void Encoder(const std::string& size, const std::string& quality)
    {
        camera.SetParam("encode(1).framesize", size);
        camera.SetParam("encode(1).quality", quality);
    }
};

} // namespace

TEST(JvcDriver, FactoryMakesIt)
{
    JvcCamera t;
    ASSERT_NE(nullptr, dynamic_cast<JVCAPI*>(t.driver.get()));
}

TEST(JvcDriver, SameSettingsReadOnceAndGoIntoTheStreamPath)
{
    JvcCamera t;
    ASSERT_TRUE(t.camera.LoadDialogue(FakeCamera::DataPath("jvc/encoder-vga.dialogue")));
    std::string path = "untouched";
    int port = -1;
    // No codec pair has been set yet, so both getters refuse and must not touch the outputs.
    EXPECT_EQ(RET_CAMAPI_NOT_POSSIBLE, t.driver->GetPathPort(path, port));
    EXPECT_EQ(RET_CAMAPI_NOT_POSSIBLE, t.driver->GetLivePathPort(path, port));
    EXPECT_EQ("untouched", path);
    EXPECT_EQ(-1, port);

    // "vga&status=ok" reads as "vga": nothing differs.
    EXPECT_EQ(0, t.driver->SetStream("vga", "10", "5"));
    EXPECT_EQ(std::vector<std::string>{kRead}, t.Targets());
    EXPECT_TRUE(t.clock.Sleeps().empty());

    t.driver->SetVdoStmType(VIDEO_TYPE_MJPEG, STREAMING_TYPE_HTTP);
    ASSERT_EQ(0, t.driver->GetPathPort(path, port));
    // The "10" from SetStream shows up here and only here, since the one request above was a plain
    // read. The live path keeps its own rate.
    EXPECT_EQ("/api/video?encode=jpeg&boundary=on&framerate=10", path);
    EXPECT_EQ(t.camera.port(), port);
    ASSERT_EQ(0, t.driver->GetLivePathPort(path, port));
    EXPECT_EQ("/api/video?encode=jpeg&boundary=on", path);   // no live frame rate yet
}

TEST(JvcDriver, ChangedSettingsWriteBothKeysAndSettle)
{
    // The quality text depends on the size as well as on the word, so both keys are sent even if
    // one of them stays the same. In the last row the empty resolution means the camera's own
    // "vga", which is written back beside the new quality.
    struct Case {
        const char* name;
        const char* resolution;
        const char* quality;
        const char* write;
    } cases[] = {
        {"smaller size, lowest quality", "qvga", "1",
         "/api/param?encode(1).framesize=qvga&encode(1).quality=5k"},
        // The column follows the word as written: "VGA" goes out as "vga".
        {"upper-case VGA", "VGA", "5", "/api/param?encode(1).framesize=vga&encode(1).quality=80k"},
        {"quality only, other column", "", "3",
         "/api/param?encode(1).framesize=vga&encode(1).quality=13k"},
    };
    for (const Case& c : cases) {
        JvcCamera t;
        t.Serve();
        t.Encoder("vga", "15k");
        EXPECT_EQ(0, t.driver->SetLiveStream(c.resolution, "", c.quality)) << c.name;
        EXPECT_EQ((std::vector<std::string>{kRead, c.write}), t.Targets()) << c.name;
        // The pause comes once, after the write, to give the camera time to settle.
        EXPECT_EQ(std::vector<long long>{2}, t.SleepSeconds()) << c.name;
    }
}

TEST(JvcDriver, StreamFailuresWriteAndStoreNothing)
{
    for (const CatalogFaultResult& c : CatalogGetFaults()) {
        JvcCamera t;
        CatalogServeFault(t, "GET", "/api/param", c.fault);
        EXPECT_EQ(c.result, t.driver->SetStream("qvga", "7", "2")) << CatalogFaultName(c.fault);
        // Storing the pair sends nothing, so it works even while the camera fails, and the path
        // can then show whether the "7" was kept.
        t.driver->SetVdoStmType(VIDEO_TYPE_MJPEG, STREAMING_TYPE_HTTP);
        std::string path;
        int port = 0;
        t.driver->GetPathPort(path, port);
        EXPECT_EQ("/api/video?encode=jpeg&boundary=on", path) << CatalogFaultName(c.fault);   // "7" not stored
        // An upper bound rather than an exact count, because a camera that is closed may record no
        // request.
        EXPECT_LE(t.Targets().size(), 1u) << CatalogFaultName(c.fault);
    }

    // A reply without the quality, and one whose quality lies beyond the
    // 8192-byte limit: 8, no write.
    for (bool cut : {false, true}) {
        JvcCamera t;
        if (cut)
            t.camera.Route("GET", "/api/param",
                           CatalogLongReply("encode(1).framesize=vga\nencode(1).quality=80k\n"));
        else
            t.camera.Route("GET", "/api/param", FakeReply::Ok("encode(1).framesize=vga\n"));
        EXPECT_EQ(RET_CAMAPI_KEY_MISSING, t.driver->SetStream("qvga", "", "1")) << cut;
        EXPECT_EQ(RET_CAMAPI_KEY_MISSING, t.driver->SetLiveStream("qvga", "", "1")) << cut;
        // One read for each of the two calls. Any write would raise the count.
        EXPECT_EQ(2u, t.Targets().size()) << cut;
    }

    // The write itself failing stores nothing either.
    JvcCamera t;
    // Matches only a request that sets the size to "qvga". The read carries no value and still
    // reaches the store, so it is the write that fails. The route has to be added before Serve().
    t.camera.RouteItem("GET", "/api/param", "encode(1).framesize", "qvga",
                       FakeReply::Status(500, "Error"));
    t.Serve();
    t.Encoder("vga", "80k");
    // Here a 500 on the write comes back as an error, and without a write that took effect there
    // is no pause.
    EXPECT_EQ(RET_CAMAPI_HTTP_ERROR, t.driver->SetStream("qvga", "9", ""));
    EXPECT_TRUE(t.clock.Sleeps().empty());
    EXPECT_EQ("vga", t.camera.Param("encode(1).framesize"));
}

TEST(JvcDriver, UnsafeOrUnknownWordsSendNothing)
{
    struct Case {
        const char* resolution;
        const char* frameRate;
        const char* quality;
    } cases[] = {
        {"vga&encode(1).quality=1k", "", ""},
        {"", "15&x=1", ""},
        {"", "", "5 "},
        {"", "", "6"},   // not in the table: would write an empty quality
    };
    for (const Case& c : cases) {
        JvcCamera t;
        t.Serve();
        t.Encoder("vga", "80k");
        EXPECT_EQ(RET_CAMAPI_BAD_ARGUMENT, t.driver->SetStream(c.resolution, c.frameRate, c.quality))
            << c.resolution << c.frameRate << c.quality;
        EXPECT_TRUE(t.Targets().empty());
    }
}

TEST(JvcDriver, MotionSwitchesOnOnce)
{
    JvcCamera t;
    t.Serve();
    t.camera.SetParam("camera.detection.status", "on");
    EXPECT_EQ(0, t.driver->SetMotion());
    // Detection is already on, so the area is neither read nor replaced.
    EXPECT_EQ(std::vector<std::string>{"/api/param?camera.detection.status"}, t.Targets());
    EXPECT_TRUE(t.clock.Sleeps().empty());

    t.Clear();
    t.camera.SetParam("camera.detection.status", "off");
    EXPECT_EQ(0, t.driver->SetMotion());
    EXPECT_EQ((std::vector<std::string>{
                  "/api/param?camera.detection.status",
                  "/api/param?camera.detection.area=FFFFFFFFFFFFFFFFFFFF&camera.detection.status=on"}),
              t.Targets());
    EXPECT_EQ(std::vector<long long>{2}, t.SleepSeconds());

    // The status read failing: its result, the area left as the camera has it.
    for (const CatalogFaultResult& fault : CatalogGetFaults()) {
        JvcCamera f;
        // A closed connection is set up for the whole address. The other faults answer only the
        // status query, so a mistaken write would still reach the store and change the area
        // checked at the end of the loop.
        if (fault.fault == CATALOG_FAULT_CLOSED) {
            CatalogServeFault(f, "GET", "/api/param", fault.fault);
        } else {
            FakeReply reply = fault.fault == CATALOG_FAULT_AUTH
                                  ? FakeReply::Status(401, "Unauthorized")
                                  : fault.fault == CATALOG_FAULT_ERROR
                                        ? FakeReply::Status(500, "Internal Server Error")
                                        : FakeReply::Ok("");
            f.camera.RouteQuery("GET", "/api/param", "camera.detection.status", reply);
        }
        f.Serve();
        f.camera.SetParam("camera.detection.area", "0000FFFF");
        EXPECT_EQ(fault.result, f.driver->SetMotion()) << CatalogFaultName(fault.fault);
        EXPECT_EQ("0000FFFF", f.camera.Param("camera.detection.area"));
        EXPECT_LE(f.Targets().size(), 1u);
        EXPECT_TRUE(f.clock.Sleeps().empty());
    }
}

TEST(JvcDriver, DetectionLevelBothWays)
{
    // -1 means leave alone, while 0 is a real level and is written. 150 is cut to 100 before it is
    // compared and sent. The three 7s have no effect on the requests.
    struct SetCase {
        int a;
        const char* level;
        const char* written;   // null: no write
    } sets[] = {{150, "50", "100"}, {-1, "50", nullptr}, {50, "50", nullptr}, {0, "50", "0"}};
    for (const SetCase& c : sets) {
        JvcCamera t;
        t.Serve();
        t.camera.SetParam("camera.detection.level", c.level);
        EXPECT_EQ(0, t.driver->SetMDParam(c.a, 7, 7, 7)) << c.a;
        std::vector<std::string> targets = {"/api/param?camera.detection.level"};
        if (c.written)
            targets.push_back(std::string("/api/param?camera.detection.level=") + c.written);
        EXPECT_EQ(targets, t.Targets()) << c.a;
        EXPECT_EQ(c.written ? 1u : 0u, t.clock.Sleeps().size()) << c.a;
    }

    // Only the upper end is limited when reading: "250" becomes 100, but "-5" comes through as it
    // is. Text that is no number reads as 0.
    struct GetCase {
        const char* level;
        int a;
    } gets[] = {{"250", 100}, {"-5", -5}, {"abc", 0}, {"40", 40}};
    for (const GetCase& c : gets) {
        JvcCamera t;
        t.Serve();
        t.camera.SetParam("camera.detection.level", c.level);
        int a = 9, b = 9, cc = 9, d = 9;
        EXPECT_EQ(0, t.driver->GetMDParam(a, b, cc, d)) << c.level;
        EXPECT_EQ(c.a, a) << c.level;
        EXPECT_EQ(-1, b);
        EXPECT_EQ(-1, cc);
        EXPECT_EQ(-1, d);
    }

    JvcCamera t;
    t.Serve();   // no level stored
    int a = 9, b = 9, c = 9, d = 9;
    // The 9s have to survive, unlike on success, where the three unused outputs become -1. The
    // setter needs the stored level too, so it fails the same way.
    EXPECT_EQ(RET_CAMAPI_KEY_MISSING, t.driver->GetMDParam(a, b, c, d));
    EXPECT_EQ(9, a);
    EXPECT_EQ(9, b);
    EXPECT_EQ(RET_CAMAPI_KEY_MISSING, t.driver->SetMDParam(10, 0, 0, 0));
}

TEST(JvcDriver, DetectionAndSnapshotPathsWhateverThePair)
{
    // Serve() is left out on purpose, since these paths must be built without asking the camera.
    JvcCamera t;
    t.driver->SetVdoStmType(VIDEO_TYPE_H264, STREAMING_TYPE_RTSP);
    std::string path;
    int port = 0;
    SHOT_METHOD method = SHOT_METHOD_NONE;
    EXPECT_EQ(RET_CAMAPI_NOT_POSSIBLE, t.driver->GetPathPort(path, port));
    // The detection path has a fixed rate of 5 and does not depend on the pair, so it is served
    // even though the stream path was just refused.
    ASSERT_EQ(0, t.driver->GetDetPathPort(path, port));
    EXPECT_EQ("/api/video?encode=jpeg&boundary=on&framerate=5", path);
    EXPECT_EQ(t.camera.port(), port);
    ASSERT_EQ(0, t.driver->GetShotPathPort(path, port, method));
    EXPECT_EQ("/api/video?encode=jpeg", path);
    EXPECT_EQ(SHOT_METHOD_HTTP_GET, method);
    EXPECT_TRUE(t.Targets().empty());
}

TEST(JvcDriver, LensMovesAreRefusedNotReportedAsMade)
{
    JvcCamera t;
    // Each move has to return the not-supported code, so that a caller cannot take a missing lens
    // action for a completed one.
    for (PTZ_TYPE type : {PTZ_PAN_LEFT, PTZ_PAN_RIGHT, PTZ_TILT_UP, PTZ_TILT_DOWN, PTZ_ZOOM_IN,
                          PTZ_ZOOM_OUT, PTZ_HOME})
        EXPECT_EQ(RET_CAMAPI_NOT_SUPPORT, t.driver->LensPTZ(type)) << type;
    EXPECT_TRUE(t.Targets().empty());
}
