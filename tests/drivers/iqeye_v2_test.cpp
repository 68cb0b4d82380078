/*
 * Checks the driver registered as "iqeyev2" in three layers: its value conversions, the requests
 * it sends to a fake camera, and the paths it builds from what it has stored. The model text
 * steers it, since the list of sizes decides the downscale factor and the H.264 line decides which
 * ids are read. Stream, live and snapshot settings are held apart in the driver, and the getters
 * combine them with the codec pair, so the setters must run first. Failures are checked through
 * the return code and through the recent syslog lines.
 */
#include "drivers/camapi-iqeye-v2.h"

#include "platform/syslogsink.h"
#include "support/catalogdriver.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

namespace {

// The order of this list matters as much as its contents, because the downscale factor comes from
// a size's place in it.
const char kFourSizes[] = "mjpeg=http\nh264=rtsp\nresolutions_mjpeg=160x120,320x240,640x480,1280x960\n";
const char kMjpegOnly[] = "mjpeg=http\nresolutions_mjpeg=320x240,640x480\n";

struct Iqeye2Camera : CatalogDriver {
    explicit Iqeye2Camera(const std::string& model = kFourSizes) : CatalogDriver("iqeyev2", model) {}
    void Serve()
    {
        FakeParamStyle oid;
        oid.ignored = {"2.4"};
        oid.writeStrip = "OidTR";
        camera.ServeStore("GET", "/get.oid", oid);
        camera.ServeStore("GET", "/set.oid", oid);
    }
    // Gives access to GetRealJPEGResoText, which is called on the concrete driver type and needs
    // the model loaded by this camera.
    IQEYEAPI_V2& Driver() { return CatalogAs<IQEYEAPI_V2>(*this); }
};

// Looks through all recent lines, so a line left by an earlier step would also match. Call
// EKPlatformSyslogClear() before the step under test. The text must begin with the driver's
// prefix, which keeps other components' lines out.
bool Logged(const std::string& text)
{
    for (const EKSyslogLine& line : EKPlatformSyslogRecent())
        if (line.text.find("camapi-iqeye-v2:") == 0 && line.text.find(text) != std::string::npos)
            return true;
    return false;
}

} // namespace

TEST(IqeyeV2Driver, FactoryMakesIt)
{
    Iqeye2Camera t;
    ASSERT_NE(nullptr, dynamic_cast<IQEYEAPI_V2*>(t.driver.get()));
}

TEST(IqeyeV2Driver, MotionConversionsBothWays)
{
    // The sensitivities match 255 * (100 - value) / 100 rounded up: 7 gives 237.15, so "238". From
    // 100 on the result stays at "1" instead of reaching 0. Object size is the value over 100
    // without trailing zeros, so 10 gives "0.1", and from 100 on it becomes "0.01".
    struct Out {
        int value;
        const char* sensitivity;
        const char* objectSize;
    } outs[] = {{0, "255", "0"},    {1, "253", "0.01"}, {7, "238", "0.07"},  {10, "230", "0.1"},
                {35, "166", "0.35"}, {50, "128", "0.5"}, {90, "26", "0.9"},   {99, "3", "0.99"},
                {100, "1", "0.01"}, {150, "1", "0.01"}, {INT_MAX, "1", "0.01"}};
    for (const Out& o : outs) {
        EXPECT_EQ(o.sensitivity, IQEYEAPI_V2::SensitivityToCamera(o.value)) << o.value;
        EXPECT_EQ(o.objectSize, IQEYEAPI_V2::ObjectSizeToCamera(o.value)) << o.value;
    }
    // The way back is not an exact inverse at the ends: 0 goes out as 255 and returns as 1. In
    // between, 128 stands for 49.8 percent and comes back as 50. Text that is no number counts as
    // 0 and so gives 100.
    struct Sensitivity {
        const char* camera;
        int a;
    } sensitivities[] = {{"255", 1}, {"204", 20}, {"128", 50}, {"26", 90}, {"1", 100}, {"x", 100}};
    for (const Sensitivity& s : sensitivities)
        EXPECT_EQ(s.a, IQEYEAPI_V2::SensitivityFromCamera(s.camera)) << s.camera;
    // The size is multiplied by 100, and results above the range become 1, so "1.6" does not come
    // back as 160. The huge, infinite and NaN rows matter because converting such a double to int
    // is undefined in C++; the driver has to catch them first. Negative values pass through, down
    // to INT_MIN.
    struct Size {
        const char* camera;
        int d;
    } sizes[] = {{"0.35", 35}, {"1", 100}, {"1.6", 1}, {"1.005", 100}, {"0", 0},
                 {"1e30", 1},  {"inf", 1}, {"nan", 1}, {"-1e30", INT_MIN}, {"-0.2", -20}};
    for (const Size& s : sizes)
        EXPECT_EQ(s.d, IQEYEAPI_V2::ObjectSizeFromCamera(s.camera)) << s.camera;
}

TEST(IqeyeV2Driver, DownscaleFactorsFromTheModelsList)
{
    // The factor follows the position, not the pixels: first place gives 8, second 4, third 2,
    // fourth and fifth 1. That is why 1280x960 gets "1" from the first list but "2" when it stands
    // third. An unlisted size gives an empty text.
    struct Case {
        const char* list;
        const char* resolution;
        const char* factor;
    } cases[] = {
        {"160x120,320x240,640x480,1280x960", "160x120", "8"},
        {"160x120,320x240,640x480,1280x960", "640x480", "2"},
        {"160x120,320x240,640x480,1280x960", "1280x960", "1"},
        {"320x240,640x480,1280x960", "1280x960", "2"},
        {"320x240,320x240,640x480", "320x240", "8"},   // listed twice: its first place
        {"160x120,320x240,640x480,800x600,1280x960", "1280x960", "1"},   // a fifth resolution
        {"320x240,640x480", "704x576", ""},
        {"", "640x480", ""},
    };
    for (const Case& c : cases) {
        std::string model = "mjpeg=http\n";
        // An empty list leaves the key out of the model altogether instead of giving it an empty
        // value.
        if (*c.list)
            model += std::string("resolutions_mjpeg=") + c.list + "\n";
        Iqeye2Camera t(model);
        EXPECT_EQ(c.factor, t.Driver().GetRealJPEGResoText(c.resolution)) << c.list << " " << c.resolution;
    }
}

TEST(IqeyeV2Driver, CodecPairWritesTheFullPicture)
{
    Iqeye2Camera t;
    t.Serve();
    ASSERT_EQ(0, t.driver->SetVdoStmType(VIDEO_TYPE_MJPEG, STREAMING_TYPE_RTSP));
    // For MJPEG the write goes out without a read before it, so the same ids are sent whatever the
    // camera holds.
    EXPECT_EQ(std::vector<std::string>{"/set.oid?OidTR1.2.10=xlow&OidTR1.2.6.1=0&OidTR1.2.6.2=1280&"
                                       "OidTR1.2.6.3=960&OidTR1.2.6.4=0&OidTR7.6=basic"},
              t.Targets());
    std::string path = "untouched";
    int port = -1;
    EXPECT_EQ(RET_CAMAPI_NOT_POSSIBLE, t.driver->GetPathPort(path, port));   // stored, not served
    EXPECT_EQ("untouched", path);

    t.Clear();
    // The MPEG-4 pair is turned down before any request, so the camera keeps its settings.
    EXPECT_EQ(RET_CAMAPI_NOT_POSSIBLE, t.driver->SetVdoStmType(VIDEO_TYPE_MPEG4, STREAMING_TYPE_RTSP));
    EXPECT_TRUE(t.Targets().empty());

    // H.264: the encoder ids are read and switched on when one is off.
    t.camera.SetParam("1.17.7", "Enabled");
    t.camera.SetParam("1.17.2.1", "Disabled");
    t.camera.SetParam("1.17.1.1", "Enabled");
    ASSERT_EQ(0, t.driver->SetVdoStmType(VIDEO_TYPE_H264, STREAMING_TYPE_RTSP));
    EXPECT_EQ((std::vector<std::string>{
                  "/get.oid?2.4&1.17.1.1&1.17.2.1&1.17.7",
                  "/set.oid?OidTR1.17.1.1=Enabled&OidTR1.17.1.2=16&OidTR1.17.2.1=Enabled&"
                  "OidTR1.17.2.7=VBR&OidTR1.17.7=Enabled&OidTR1.2.10=xlow&OidTR1.2.6.1=0&"
                  "OidTR1.2.6.2=1280&OidTR1.2.6.3=960&OidTR1.2.6.4=0&OidTR7.6=basic"}),
              t.Targets());

    // A refused write is logged and leaves the pair as it was.
    Iqeye2Camera f;
    f.camera.Route("GET", "/set.oid", FakeReply::Status(401, "No"));
    EKPlatformSyslogClear();
    EXPECT_EQ(RET_CAMAPI_AUTH, f.driver->SetVdoStmType(VIDEO_TYPE_MJPEG, STREAMING_TYPE_HTTP));
    EXPECT_TRUE(Logged("SetVdoStmType(): Set parameter faild 5"));
    // This camera never had a pair, so the refusal here shows that the failed write did not store
    // one.
    EXPECT_EQ(RET_CAMAPI_NOT_POSSIBLE, f.driver->GetPathPort(path, port));
    // A 6 counts as written.
    Iqeye2Camera six;
    six.camera.Route("GET", "/set.oid", FakeReply::Status(500, "E"));
    EXPECT_EQ(0, six.driver->SetVdoStmType(VIDEO_TYPE_MJPEG, STREAMING_TYPE_HTTP));
}

TEST(IqeyeV2Driver, StreamSettings)
{
    Iqeye2Camera t;
    ASSERT_TRUE(t.camera.LoadDialogue(FakeCamera::DataPath("iqeye/v2-h264.dialogue")));
    EXPECT_EQ(0, t.driver->SetStream("640x480", "15", "5"));
    // Must be an assertion, because the next check indexes the second target. The requested
    // 640x480 is not part of the write: this driver applies the size through the ds value in the
    // stream path. No pause follows the write either.
    ASSERT_EQ(2u, t.Targets().size());
    EXPECT_EQ("/set.oid?OidTR1.17.2.2=6000&OidTR1.17.2.4=15&OidTR1.17.2.7=VBR&OidTR1.2.2=1&"
              "OidTR1.2.7=92&OidTR1.2.8.13=ON",
              t.Targets()[1]);
    EXPECT_TRUE(t.clock.Sleeps().empty());

    // A model without H.264 reads and compares only the JPEG quality.
    Iqeye2Camera j(kMjpegOnly);
    j.Serve();
    j.camera.SetParam("1.2.7", "60");
    // Quality "3" stands for the 60 already in the store, so nothing is written. Size and rate do
    // not count as differences here.
    EXPECT_EQ(0, j.driver->SetLiveStream("640x480", "10", "3"));
    EXPECT_EQ(std::vector<std::string>{"/get.oid?2.4&1.2.7"}, j.Targets());
    EXPECT_FALSE(j.camera.HasParam("1.2.2"));

    // An H.264 model with VBR and the frame rate in place writes nothing for
    // an empty quality.
    Iqeye2Camera h;
    h.Serve();
    h.camera.SetParam("1.17.2.2", "3000");
    h.camera.SetParam("1.17.2.4", "15");
    h.camera.SetParam("1.17.2.7", "VBR");
    h.camera.SetParam("1.2.7", "80");
    EXPECT_EQ(0, h.driver->SetStream("", "15", ""));
    EXPECT_EQ(1u, h.Targets().size());

    // Failures: logged under the operation's name; nothing stored.
    Iqeye2Camera m(kMjpegOnly);
    m.Serve();
    EKPlatformSyslogClear();
    EXPECT_EQ(RET_CAMAPI_KEY_MISSING, m.driver->SetLiveStream("640x480", "10", "3"));
    EXPECT_TRUE(Logged("GetParams(): Find key faild"));
    EXPECT_TRUE(Logged("SetLiveStream(): Get parameter faild 8"));
    // The pair can still be set, because the MJPEG write needs no read. The path then shows
    // neither a rate nor a ds value, which proves that the failed call kept neither "10" nor
    // "640x480".
    m.driver->SetVdoStmType(VIDEO_TYPE_MJPEG, STREAMING_TYPE_HTTP);
    std::string path;
    int port = 0;
    ASSERT_EQ(0, m.driver->GetLivePathPort(path, port));
    EXPECT_EQ("/now.jpg?snap=spush", path);

    // The inner read logs the same number that the setter returns, so each fault can be followed
    // from the log to the caller.
    for (const CatalogFaultResult& f : CatalogGetFaults()) {
        Iqeye2Camera c;
        CatalogServeFault(c, "GET", "/get.oid", f.fault);
        EKPlatformSyslogClear();
        EXPECT_EQ(f.result, c.driver->SetStream("", "", "2")) << CatalogFaultName(f.fault);
        EXPECT_TRUE(Logged("GetParams(): Send HTTP request faild " + std::to_string(f.result)));
    }
    // Words are compared as given: "5 " is not trimmed to "5", and both are refused before the
    // first read.
    for (const char* quality : {"9", "5 "}) {
        Iqeye2Camera u;
        u.Serve();
        EXPECT_EQ(RET_CAMAPI_BAD_ARGUMENT, u.driver->SetStream("", "", quality));
        EXPECT_TRUE(u.Targets().empty());
    }
}

TEST(IqeyeV2Driver, Paths)
{
    Iqeye2Camera t;
    t.Serve();
    t.camera.SetParam("1.2.7", "60");
    t.camera.SetParam("1.17.2.2", "3000");
    t.camera.SetParam("1.17.2.4", "10");
    t.camera.SetParam("1.17.2.7", "VBR");
    ASSERT_EQ(0, t.driver->SetLiveStream("640x480", "10", ""));
    // Stored apart from the live settings made just above. 704x576 is not in the model's list, and
    // that is accepted here with 0.
    ASSERT_EQ(0, t.driver->SetStream("704x576", "", ""));
    ASSERT_EQ(0, t.driver->SetVdoStmType(VIDEO_TYPE_MJPEG, STREAMING_TYPE_HTTP));
    std::string path;
    int port = 0;
    ASSERT_EQ(0, t.driver->GetLivePathPort(path, port));
    // The live rate 10 gives 0.100, and 640x480 stands third in the list, so ds is 2. The other
    // path below has no rate, and its unlisted size leaves ds present but empty.
    EXPECT_EQ("/now.jpg?snap=spush0.100&ds=2", path);
    EXPECT_EQ(t.camera.port(), port);
    ASSERT_EQ(0, t.driver->GetPathPort(path, port));
    EXPECT_EQ("/now.jpg?snap=spush&ds=", path);

    SHOT_METHOD method = SHOT_METHOD_NONE;
    ASSERT_EQ(0, t.driver->GetShotPathPort(path, port, method));
    EXPECT_EQ("/now.jpg", path);
    // Until a snapshot size is set the path has no ds at all. The second place in the list gives
    // 4, and an unlisted size again leaves the key with an empty value.
    t.driver->SetShotReso("320x240");
    ASSERT_EQ(0, t.driver->GetShotPathPort(path, port, method));
    EXPECT_EQ("/now.jpg?ds=4", path);
    t.driver->SetShotReso("704x576");
    ASSERT_EQ(0, t.driver->GetShotPathPort(path, port, method));
    EXPECT_EQ("/now.jpg?ds=", path);
    EXPECT_EQ(SHOT_METHOD_HTTP_GET, method);

    t.camera.SetParam("1.17.7", "Enabled");
    t.camera.SetParam("1.17.2.1", "Enabled");
    t.camera.SetParam("1.17.1.1", "Enabled");
    // For H.264 the port comes from this id in the camera, not from the HTTP port that the MJPEG
    // paths return.
    t.camera.SetParam("1.17.3.1", "554");
    ASSERT_EQ(0, t.driver->SetVdoStmType(VIDEO_TYPE_H264, STREAMING_TYPE_RTSP));
    ASSERT_EQ(0, t.driver->GetPathPort(path, port));
    EXPECT_EQ("/now.mp4", path);
    EXPECT_EQ(554, port);

    // H.264 over HTTP is not served.
    ASSERT_EQ(0, t.driver->SetVdoStmType(VIDEO_TYPE_H264, STREAMING_TYPE_HTTP));
    path = "untouched";
    port = -1;
    EXPECT_EQ(RET_CAMAPI_NOT_POSSIBLE, t.driver->GetLivePathPort(path, port));
    EXPECT_EQ("untouched", path);
    EXPECT_EQ(-1, port);

    // The RTSP port unreadable: logged, path set, port kept.
    ASSERT_EQ(0, t.driver->SetVdoStmType(VIDEO_TYPE_H264, STREAMING_TYPE_RTSP));
    t.camera.EraseParam("1.17.3.1");
    EKPlatformSyslogClear();
    // The path is filled in before the port is read, so a failing read leaves a new path beside
    // the old port. The -1 expected below is the one assigned before the previous refusal.
    EXPECT_EQ(RET_CAMAPI_KEY_MISSING, t.driver->GetLivePathPort(path, port));
    EXPECT_EQ("/now.mp4", path);
    EXPECT_EQ(-1, port);
    EXPECT_TRUE(Logged("GetParam(): Find key faild"));
    EXPECT_TRUE(Logged("GetLivePathPort(): Get parameter faild 8"));
}

TEST(IqeyeV2Driver, MotionWindowAndParameters)
{
    // A single enabled window is enough to end after one request, and it need not be the first,
    // hence window 5. With detection off, the third request is the write, and it sets up window 1
    // even though window 3 is the enabled one.
    struct Case {
        const char* name;
        const char* detection;
        int windowOn;   // 0: none
        size_t requests;
    } cases[] = {
        {"on with window 5", "ENABLED", 5, 1},
        {"on, all windows off", "ENABLED", 0, 2},
        {"off", "DISABLED", 3, 3},
    };
    for (const Case& c : cases) {
        Iqeye2Camera t;
        t.Serve();
        t.camera.SetParam("1.3.19", c.detection);
        for (int n = 1; n <= 8; ++n)
            t.camera.SetParam("1.11.1.7." + std::to_string(n), n == c.windowOn ? "ENABLED" : "DISABLED");
        // Values that differ from the full picture, so the written 0, 0, 1280 and 960 cannot have
        // come from the store.
        for (const char* corner : {"1.11.1.1.1", "1.11.1.2.1", "1.11.1.3.1", "1.11.1.4.1"})
            t.camera.SetParam(corner, "5");
        EXPECT_EQ(0, t.driver->SetMotion()) << c.name;
        EXPECT_EQ(c.requests, t.Targets().size()) << c.name;
        if (c.requests == 3) {
            EXPECT_EQ("/set.oid?OidTR1.11.1.1.1=0&OidTR1.11.1.2.1=0&OidTR1.11.1.3.1=1280&"
                      "OidTR1.11.1.4.1=960&OidTR1.11.1.7.1=ENABLED&OidTR1.3.19=ENABLED",
                      t.Targets()[2]);
        }
    }

    Iqeye2Camera m;
    m.Serve();
    m.camera.SetParam("1.11.1.8.1", "128");
    m.camera.SetParam("1.11.1.9.1", "0.35");
    // 50 converts to 128 and 35 to 0.35, just what the store holds, so the read is the only
    // request.
    EXPECT_EQ(0, m.driver->SetMDParam(50, 1, 1, 35));
    EXPECT_EQ(1u, m.Targets().size());
    // -1 keeps the sensitivity, yet the write carries both ids, so 128 goes back unchanged beside
    // the new 0.07. The read further down returns 50 and 7 from the values written here.
    EXPECT_EQ(0, m.driver->SetMDParam(-1, 0, 0, 7));
    EXPECT_EQ("/set.oid?OidTR1.11.1.8.1=128&OidTR1.11.1.9.1=0.07", m.Targets().back());
    int a = 9, b = 9, c = 9, d = 9;
    ASSERT_EQ(0, m.driver->GetMDParam(a, b, c, d));
    EXPECT_EQ(50, a);
    EXPECT_EQ(-1, b);
    EXPECT_EQ(-1, c);
    EXPECT_EQ(7, d);

    Iqeye2Camera f;
    f.camera.Route("GET", "/set.oid", FakeReply::Status(401, "No"));
    f.Serve();
    f.camera.SetParam("1.11.1.8.1", "128");
    f.camera.SetParam("1.11.1.9.1", "0.35");
    EKPlatformSyslogClear();
    // 90 converts to 26, which differs from 128, so the refused write is reached and its result is
    // both logged and returned.
    EXPECT_EQ(RET_CAMAPI_AUTH, f.driver->SetMDParam(90, 0, 0, -1));
    EXPECT_TRUE(Logged("SetMDParam(): SetParams failed. 5"));
}
