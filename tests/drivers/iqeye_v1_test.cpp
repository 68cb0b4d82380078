/*
 * Drives the driver registered as "iqeyev1" against a fake camera and compares exact request
 * targets, return codes, recorded sleeps and the stream paths that result. A settings call reads
 * the camera's ids first and writes only when something differs, so a test fills the store, makes
 * the call and then counts the requests. The path getters depend on what earlier calls left in the
 * driver: the codec pair must be set before a path is served, and the frame rate lives in the
 * driver rather than in the camera.
 */
#include "drivers/camapi-iqeye-v1.h"

#include "support/catalogdriver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const char kModel[] = "mjpeg=http\n";

struct IqeyeCamera : CatalogDriver {
    IqeyeCamera() : CatalogDriver("iqeyev1", kModel) {}
    // Reads start with "2.4", which is no id; writes put "OidTR" before each id.
    void Serve()
    {
        FakeParamStyle oid;
        oid.ignored = {"2.4"};
        oid.writeStrip = "OidTR";
        camera.ServeStore("GET", "/get.oid", oid);
        camera.ServeStore("GET", "/set.oid", oid);
    }
};

} // namespace

TEST(IqeyeV1Driver, FactoryMakesIt)
{
    IqeyeCamera t;
    ASSERT_NE(nullptr, dynamic_cast<IQEYEAPI_V1*>(t.driver.get()));
}

TEST(IqeyeV1Driver, FrameIntervalsAndQuality)
{
    // The interval is one second divided by the rate, with three decimals: 7 gives 0.142857, so
    // "0.143". Zero, text and an empty word fall back to one second, so no division by zero can
    // occur.
    struct Case {
        const char* word;
        const char* interval;
    } cases[] = {{"1", "1.000"}, {"5", "0.200"}, {"7", "0.143"}, {"15", "0.067"}, {"25", "0.040"},
                 {"30", "0.033"}, {"0", "1.000"}, {"abc", "1.000"}, {"", "1.000"}};
    for (const Case& c : cases)
        EXPECT_EQ(c.interval, IQEYEAPI_V1::GetRealJPEGFPSText(c.word)) << c.word;
    // Quality is a fixed table, not a formula. Words outside it give an empty text, which the
    // setter has to catch before it builds a request.
    struct Quality {
        const char* word;
        const char* value;
    } qualities[] = {{"1", "20"}, {"2", "40"}, {"3", "60"}, {"4", "80"}, {"5", "92"}, {"", ""}, {"6", ""}};
    for (const Quality& q : qualities)
        EXPECT_EQ(q.value, IQEYEAPI_V1::GetRealJPEGQualText(q.word)) << q.word;
}

TEST(IqeyeV1Driver, StreamSettingsWriteTheSizeAndQualityInOneRequest)
{
    IqeyeCamera t;
    ASSERT_TRUE(t.camera.LoadDialogue(FakeCamera::DataPath("iqeye/v1-picture.dialogue")));
    // The dialogue's camera already holds this size, and an empty quality asks for no change, so
    // the read is the last request. The rate is absent from the ids read because it is only kept
    // for the path.
    EXPECT_EQ(0, t.driver->SetStream("640x480", "10", ""));
    EXPECT_EQ(std::vector<std::string>{"/get.oid?2.4&1.2.6.2&1.2.6.3&1.2.7"}, t.Targets());
    EXPECT_TRUE(t.clock.Sleeps().empty());

    t.Clear();
    EXPECT_EQ(0, t.driver->SetStream("1280x960", "", "5"));
    // One differing value is enough to send the whole group: width and height come from splitting
    // "1280x960", and quality "5" goes out as 92.
    EXPECT_EQ((std::vector<std::string>{
                  "/get.oid?2.4&1.2.6.2&1.2.6.3&1.2.7",
                  "/set.oid?OidTR1.2.6.1=0&OidTR1.2.6.2=1280&OidTR1.2.6.3=960&OidTR1.2.6.4=0&"
                  "OidTR1.2.7=92"}),
              t.Targets());
    // The single write is followed by a single two-second pause on the fake clock; the call above
    // wrote nothing and paused for nothing.
    EXPECT_EQ(std::vector<long long>{2}, t.SleepSeconds());

    // The frame rate stored by the first call shapes the path.
    t.driver->SetVdoStmType(VIDEO_TYPE_MJPEG, STREAMING_TYPE_HTTP);
    std::string path;
    int port = 0;
    ASSERT_EQ(0, t.driver->GetPathPort(path, port));
    // The second call passed an empty rate, which did not overwrite the stored "10", and 1/10
    // gives 0.100.
    EXPECT_EQ("/now.jpg?snap=spush0.100", path);
    EXPECT_EQ(t.camera.port(), port);
}

TEST(IqeyeV1Driver, SixIsAWrittenStreamButOtherFailuresStoreNothing)
{
    struct Case {
        const char* name;
        int status;
        int result;
        size_t pauses;
    } cases[] = {{"500 counts as written", 500, 0, 1}, {"401", 401, RET_CAMAPI_AUTH, 0}};
    for (const Case& c : cases) {
        IqeyeCamera t;
        // This route has to be added before Serve(), so that it answers /set.oid ahead of the
        // store while reads still reach the store.
        t.camera.Route("GET", "/set.oid", FakeReply::Status(c.status, "E"));
        t.Serve();
        t.camera.SetParam("1.2.6.2", "640");
        t.camera.SetParam("1.2.6.3", "480");
        t.camera.SetParam("1.2.7", "60");
        EXPECT_EQ(c.result, t.driver->SetLiveStream("320x240", "7", "")) << c.name;
        EXPECT_EQ(c.pauses, t.clock.Sleeps().size()) << c.name;
    }

    // A failed read ends both setters with the fault's own result. Since the codec pair is not
    // kept after that, the path getter still refuses.
    for (const CatalogFaultResult& f : CatalogGetFaults()) {
        IqeyeCamera t;
        CatalogServeFault(t, "GET", "/get.oid", f.fault);
        EXPECT_EQ(f.result, t.driver->SetStream("320x240", "7", "1")) << CatalogFaultName(f.fault);
        EXPECT_EQ(f.result, t.driver->SetVdoStmType(VIDEO_TYPE_MJPEG, STREAMING_TYPE_HTTP));
        std::string path = "untouched";
        int port = 0;
        EXPECT_EQ(RET_CAMAPI_NOT_POSSIBLE, t.driver->GetPathPort(path, port));   // pair not stored
    }

    IqeyeCamera m;
    m.Serve();
    m.camera.SetParam("1.2.6.2", "640");
    m.camera.SetParam("1.2.6.3", "480");
    // 1.2.7 is not in the store. The driver needs all three ids even though no quality was asked
    // for, so it stops after the read and writes nothing.
    EXPECT_EQ(RET_CAMAPI_KEY_MISSING, m.driver->SetStream("320x240", "", ""));
    EXPECT_EQ(1u, m.Targets().size());

    // Quality words are checked before the first request. The second one would otherwise add
    // another assignment to the query.
    for (const char* quality : {"0", "5&OidTR1.2.7=1"}) {
        IqeyeCamera u;
        u.Serve();
        EXPECT_EQ(RET_CAMAPI_BAD_ARGUMENT, u.driver->SetStream("", "", quality));
        EXPECT_TRUE(u.Targets().empty());
    }
}

TEST(IqeyeV1Driver, CodecPairForcesTheImageSettings)
{
    // The comparison is case-sensitive: "0" with "XLOW" skips the write, while "xlow" does not. In
    // these rows a write sets 1.2.31 to 0 and sends the rate back in the spelling the camera gave.
    struct Case {
        const char* mode;
        const char* rate;
        const char* write;   // null: none
    } cases[] = {
        {"0", "XLOW", nullptr},
        {"0", "xlow", "/set.oid?OidTR1.2.10=xlow&OidTR1.2.31=0"},
        {"1", "XLOW", "/set.oid?OidTR1.2.10=XLOW&OidTR1.2.31=0"},
    };
    for (const Case& c : cases) {
        IqeyeCamera t;
        t.Serve();
        t.camera.SetParam("1.2.31", c.mode);
        t.camera.SetParam("1.2.10", c.rate);
        EXPECT_EQ(0, t.driver->SetVdoStmType(VIDEO_TYPE_H264, STREAMING_TYPE_RTSP));
        std::vector<std::string> targets = {"/get.oid?2.4&1.2.10&1.2.31"};
        if (c.write)
            targets.push_back(c.write);
        EXPECT_EQ(targets, t.Targets()) << c.mode << c.rate;
        std::string path = "untouched";
        int port = -1;
        // The setter accepts H.264 over RTSP, but there is no path for it. A refusal must leave
        // both outputs as the caller had them.
        EXPECT_EQ(RET_CAMAPI_NOT_POSSIBLE, t.driver->GetLivePathPort(path, port));
        EXPECT_EQ("untouched", path);
        EXPECT_EQ(-1, port);
    }
}

TEST(IqeyeV1Driver, StreamPathTakesTheFrameInterval)
{
    struct Case {
        const char* fps;
        const char* path;
    } cases[] = {{"15", "/now.jpg?snap=spush0.067"},
                 {"0", "/now.jpg?snap=spush1.000"},
                 {"abc", "/now.jpg?snap=spush1.000"},
                 {"", "/now.jpg?snap=spush"}};
    for (const Case& c : cases) {
        IqeyeCamera t;
        t.Serve();
        t.camera.SetParam("1.2.31", "0");
        t.camera.SetParam("1.2.10", "XLOW");
        t.camera.SetParam("1.2.6.2", "640");
        t.camera.SetParam("1.2.6.3", "480");
        t.camera.SetParam("1.2.7", "60");
        ASSERT_EQ(0, t.driver->SetVdoStmType(VIDEO_TYPE_MJPEG, STREAMING_TYPE_HTTP));
        // The empty row skips the call, so no rate is ever stored and the path ends without a
        // number. That differs from "0", which is stored and becomes 1.000.
        if (*c.fps) {
            ASSERT_EQ(0, t.driver->SetLiveStream("", c.fps, ""));
        }
        std::string path;
        int port = 0;
        ASSERT_EQ(0, t.driver->GetLivePathPort(path, port));
        EXPECT_EQ(c.path, path) << c.fps;
        SHOT_METHOD method = SHOT_METHOD_NONE;
        ASSERT_EQ(0, t.driver->GetShotPathPort(path, port, method));
        EXPECT_EQ("/now.jpg", path);
        EXPECT_EQ(SHOT_METHOD_HTTP_GET, method);
    }
}

TEST(IqeyeV1Driver, MotionInThreeSteps)
{
    // The rows sit on the step edges. For the first value, 34 gives 75, 35 gives 30 and 100 gives
    // 20; for the last, 34 gives 0.04, 69 gives 0.20 and 70 gives 1.60. A -1 keeps the camera's
    // value, which is still sent when the other one changes, as in the row that writes 75 back.
    struct SetCase {
        int a, d;
        const char* write;   // null: none
    } sets[] = {
        {50, 10, "/set.oid?OidTR1.11.1.8.1=30&OidTR1.11.1.9.1=0.04"},
        {35, 69, "/set.oid?OidTR1.11.1.8.1=30&OidTR1.11.1.9.1=0.20"},
        {100, 100, "/set.oid?OidTR1.11.1.8.1=20&OidTR1.11.1.9.1=1.60"},
        {34, 34, nullptr},   // the camera's own values
        {-1, 70, "/set.oid?OidTR1.11.1.8.1=75&OidTR1.11.1.9.1=1.60"},
        {-1, -1, nullptr},
    };
    for (const SetCase& s : sets) {
        IqeyeCamera t;
        t.Serve();
        t.camera.SetParam("1.11.1.8.1", "75");
        t.camera.SetParam("1.11.1.9.1", "0.04");
        EXPECT_EQ(0, t.driver->SetMDParam(s.a, 1, 1, s.d)) << s.a << " " << s.d;
        std::vector<std::string> targets = {"/get.oid?2.4&1.11.1.8.1&1.11.1.9.1"};
        if (s.write)
            targets.push_back(s.write);
        EXPECT_EQ(targets, t.Targets()) << s.a << " " << s.d;
        EXPECT_TRUE(t.clock.Sleeps().empty());
    }

    // The motion write returns a 6 as it came.
    IqeyeCamera six;
    six.camera.Route("GET", "/set.oid", FakeReply::Status(500, "E"));
    six.Serve();
    six.camera.SetParam("1.11.1.8.1", "75");
    six.camera.SetParam("1.11.1.9.1", "0.04");
    EXPECT_EQ(RET_CAMAPI_HTTP_ERROR, six.driver->SetMDParam(80, 0, 0, 0));

    // Reading back gives one number for each step, so a round trip is coarse: 35 is written as 30
    // and read as 50. The first value runs against the camera's scale, the last one along with it.
    struct GetCase {
        const char* s;
        const char* o;
        int a, d;
    } gets[] = {{"75", "1.60", 20, 80}, {"20", "0.04", 80, 20}, {"30", "0.20", 50, 50}};
    for (const GetCase& g : gets) {
        IqeyeCamera t;
        t.Serve();
        t.camera.SetParam("1.11.1.8.1", g.s);
        t.camera.SetParam("1.11.1.9.1", g.o);
        int a = 9, b = 9, c = 9, d = 9;
        ASSERT_EQ(0, t.driver->GetMDParam(a, b, c, d));
        EXPECT_EQ(g.a, a);
        EXPECT_EQ(-1, b);
        EXPECT_EQ(-1, c);
        EXPECT_EQ(g.d, d);
    }
    IqeyeCamera none;
    none.Serve();
    int a = 9, b = 9, c = 9, d = 9;
    // On success the two unused outputs become -1; with a missing key the outputs keep what the
    // caller put in.
    EXPECT_EQ(RET_CAMAPI_KEY_MISSING, none.driver->GetMDParam(a, b, c, d));
    EXPECT_EQ(9, a);
    EXPECT_EQ(0, none.driver->SetMotion());
    // The one request belongs to GetMDParam above; SetMotion returns 0 without contacting the
    // camera.
    EXPECT_EQ(1u, none.Targets().size());
}
