/*
 * Runs the YCAMAPI driver against a fake camera whose pages answer from a key store, and judges it
 * by the requests the camera saw, the values left in the store and the sleeps on the fake clock.
 * The driver reads a page, compares, and writes back when something differs, so most checks count
 * requests. A test that needs a fault registers that route before Serve(), and the expected
 * results depend on the earlier route winning. Values are seeded under section keys such as
 * 1.SIZE, where the section is the TYPE or WINDOW of the request.
 */
#include "drivers/camapi-ycam.h"
#include "drivers/samplecatalogue.h"
#include "support/catalogdriver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Gives brace lists a type inside EXPECT_EQ. A list with a comma needs parentheses around it as
// well, since braces do not stop the macro from splitting its arguments.
typedef std::vector<std::string> Targets;

// Streams and motion windows share one store and one key form: 1.ENABLE is both stream 1 and
// window 1, so a test seeds one kind or the other.
struct YcamCamera : CatalogDriver {
    // The default model has no h264 line and does have audio_format; the path and audio tests rely
    // on both.
    explicit YcamCamera(const std::string& model = "mjpeg=http\nmpeg4=rtsp\naudio_format=G711\n")
        : CatalogDriver("ycam", model)
    {
    }
    // Pages whose store the TYPE or WINDOW item chooses; lines in key order.
    void Serve()
    {
        // Each page is registered once per item, so getStream?TYPE=1 and getMotion?WINDOW=1 both
        // reach a style that takes the section from the right item.
        for (const char* item : {"TYPE", "WINDOW"}) {
            FakeParamStyle style;
            style.sectionItem = item;
            style.listAll = true;
            for (const char* page : {"/form/getStream", "/form/setStream", "/form/getMotion"})
                camera.RouteItem("GET", page, item, "", [this, style](const FakeCameraRequest& r) {
                    // The style is captured by value because it dies with this loop pass, while
                    // the handler runs on later requests.
                    return camera.StoreReply(r, style);
                });
        }
        // setMotion names its window in the WINDOW pair it writes, which the
        // window's page lists too.
        FakeParamStyle motion;
        motion.sectionItem = "WINDOW";
        camera.Route("GET", "/form/setMotion", [this, motion](const FakeCameraRequest& r) {
            std::string window;
            // WINDOW=1 is stored as 1.WINDOW=1. The driver's later parameter reads need that line
            // and report a missing key without it.
            if (r.Item("WINDOW", &window))
                camera.SetParam(window + ".WINDOW", window);
            return camera.StoreReply(r, motion);
        });
    }
    void Stream(const std::string& type, const CamParamMap& values)
    {
        for (const auto& entry : values)
            camera.SetParam(type + "." + entry.first, entry.second);
    }
};

CamParamMap RunningStream()
{
    // These values equal 640x480, 15 frames and quality 3, so asking for exactly that must cause
    // no write.
    return {{"AUDIOENABLE", "1"}, {"AUTHENABLE", "0"}, {"BITRATE", "512"}, {"ENABLE", "1"},
            {"FRAMERATE", "15"},  {"MJPEGQA", "50"},   {"SIZE", "FSIZE"},  {"SNAPQA", "3"}};
}

} // namespace

TEST(YcamStreams, ReadCompareWrite)
{
    YcamCamera t;
    ASSERT_NE(nullptr, dynamic_cast<YCAMAPI*>(t.driver.get()));
    t.Serve();
    t.Stream("1", RunningStream());
    // FSIZE is 640x480, and quality 3 stands for BITRATE 512 with MJPEGQA 50. Nothing differs, so
    // one read is the whole exchange.
    EXPECT_EQ(0, t.driver->SetStream("640x480", "15", "3"));
    EXPECT_EQ(Targets{"/form/getStream?TYPE=1"}, t.Targets());
    EXPECT_TRUE(t.clock.Sleeps().empty());

    // The empty frame rate keeps 15. Quality 5 turns BITRATE into 1024 and MJPEGQA into 90 but
    // leaves SNAPQA at 3. The write carries all eight keys, changed or not.
    EXPECT_EQ(0, t.driver->SetStream("320x240", "", "5"));
    EXPECT_EQ("/form/setStream?TYPE=1&AUDIOENABLE=1&AUTHENABLE=0&BITRATE=1024&ENABLE=1&FRAMERATE=15&"
              "MJPEGQA=90&SIZE=QSIZE&SNAPQA=3",
              t.Targets().back());
    EXPECT_EQ(std::vector<long long>{5}, t.SleepSeconds());

    // A stopped stream whose AUDIOENABLE line comes first is still switched on.
    CamParamMap stopped = RunningStream();
    // AUDIOENABLE=1 contains the text ENABLE=1, so a lookup by substring would take this stream
    // for a running one and skip the write.
    stopped["ENABLE"] = "0";
    t.Stream("2", stopped);
    // Clear() drops the recorded sleeps along with the requests, so the counts below belong to the
    // next call alone.
    t.Clear();
    EXPECT_EQ(0, t.driver->SetLiveStream("", "", ""));
    ASSERT_EQ(2u, t.Targets().size());
    EXPECT_EQ("1", t.camera.Param("2.ENABLE"));
    EXPECT_EQ(std::vector<long long>{5}, t.SleepSeconds());

    // Unknown words and unsafe ones: 3, nothing sent.
    t.Clear();
    EXPECT_EQ(RET_CAMAPI_BAD_ARGUMENT, t.driver->SetStream("1024x768", "", ""));
    EXPECT_EQ(RET_CAMAPI_BAD_ARGUMENT, t.driver->SetStream("", "", "9"));
    // Sent as it stands, the & would add a second SIZE pair to the query.
    EXPECT_EQ(RET_CAMAPI_BAD_ARGUMENT, t.driver->SetStream("", "15&SIZE=x", ""));
    EXPECT_TRUE(t.Targets().empty());

    // A missing key: 8, no write; a refused write: its result, nothing stored.
    t.camera.EraseParam("1.SNAPQA");
    // SNAPQA is not being changed, but a write sends every key back, so its absence stops the call
    // after the read.
    EXPECT_EQ(RET_CAMAPI_KEY_MISSING, t.driver->SetStream("", "30", ""));
    EXPECT_EQ(1u, t.Targets().size());

    YcamCamera f;
    f.camera.Route("GET", "/form/setStream", FakeReply::Status(404, "Not Found"));
    f.Serve();
    f.Stream("1", RunningStream());
    EXPECT_EQ(RET_CAMAPI_HTTP_ERROR, f.driver->SetStream("", "30", ""));
    EXPECT_TRUE(f.clock.Sleeps().empty());
    YcamCamera a;
    a.camera.Route("GET", "/form/getStream", FakeReply::Status(401, "Unauthorized"));
    // With all three arguments empty the driver still reads the stream, which is how the refusal
    // shows.
    EXPECT_EQ(RET_CAMAPI_AUTH, a.driver->SetStream("", "", ""));
}

TEST(YcamStreams, PathsAndAudio)
{
    YcamCamera t;
    std::string path = "untouched";
    int port = -1;
    t.driver->SetVdoStmType(VIDEO_TYPE_H264, STREAMING_TYPE_RTSP);
    EXPECT_EQ(RET_CAMAPI_NOT_POSSIBLE, t.driver->GetPathPort(path, port));
    EXPECT_EQ(RET_CAMAPI_NOT_POSSIBLE, t.driver->GetLivePathPort(path, port));
    EXPECT_EQ("untouched", path);
    t.driver->SetVdoStmType(VIDEO_TYPE_MPEG4, STREAMING_TYPE_RTSP);
    // The live path carries the stream's suffix, _1. RTSP reports its standard port 554, whereas
    // the HTTP path below reports the port the fake camera listens on.
    EXPECT_EQ(0, t.driver->GetLivePathPort(path, port));
    EXPECT_EQ("/live_mpeg4_1.sdp", path);
    EXPECT_EQ(554, port);
    t.driver->SetVdoStmType(VIDEO_TYPE_MJPEG, STREAMING_TYPE_HTTP);
    EXPECT_EQ(0, t.driver->GetPathPort(path, port));
    EXPECT_EQ("/stream.jpg", path);
    EXPECT_EQ(t.camera.port(), port);
    SHOT_METHOD method = SHOT_METHOD_NONE;
    EXPECT_EQ(0, t.driver->GetShotPathPort(path, port, method));
    EXPECT_EQ("/snapshot.jpg", path);

    ASSERT_TRUE(t.camera.LoadDialogue(FakeCamera::DataPath("ycam/audio-off.dialogue")));
    // The model lists only G711, yet AAC is accepted: the call switches audio on rather than
    // choosing a codec.
    EXPECT_EQ(0, t.driver->SetAudio(AUDIO_TYPE_AAC));
    EXPECT_EQ((Targets{"/form/getAudio", "/form/setAudio?BITRATE=24&ENABLE=1"}), t.Targets());
    EXPECT_EQ(std::vector<long long>{5}, t.SleepSeconds());

    YcamCamera on;
    // The reverse trap: AUDIOENABLE=0 comes first, but ENABLE=1 is the line that counts, so audio
    // is already on and one read is enough.
    on.camera.Route("GET", "/form/getAudio", FakeReply::Ok("AUDIOENABLE=0\nENABLE=1\nBITRATE=8\n"));
    EXPECT_EQ(0, on.driver->SetAudio(AUDIO_TYPE_PCM));
    EXPECT_EQ(1u, on.Targets().size());
    // Without audio_format in the model the call succeeds without asking the camera anything.
    YcamCamera mute("mjpeg=http\n");
    EXPECT_EQ(0, mute.driver->SetAudio(AUDIO_TYPE_AAC));
    EXPECT_TRUE(mute.Targets().empty());
}

TEST(YcamMotion, WindowsAndValues)
{
    YcamCamera t;
    t.Serve();
    // ENABLE is the only key seeded, since SetMotion looks at nothing else before it writes.
    for (int w = 1; w <= 4; ++w)
        t.camera.SetParam(std::to_string(w) + ".ENABLE", "0");
    // Four reads find every window off, then window 1 is written to cover the whole 640x480
    // picture: 0 to 639 across and 0 to 479 down.
    EXPECT_EQ(0, t.driver->SetMotion());
    Targets targets = t.Targets();
    ASSERT_EQ(5u, targets.size());
    EXPECT_EQ("/form/getMotion?WINDOW=4", targets[3]);
    EXPECT_EQ("/form/setMotion?BOTTOM=479&ENABLE=1&LEFT=0&RIGHT=639&SENSITIVITY=70&THRESHOLD=50&TOP=0&"
              "WINDOW=1",
              targets[4]);
    EXPECT_EQ(std::vector<long long>{5}, t.SleepSeconds());

    int a = 9, b = 9, c = 9, d = 9;
    // The last two values have no counterpart on this camera and come back as -1; the 9s prove
    // that all four are overwritten.
    EXPECT_EQ(0, t.driver->GetMDParam(a, b, c, d));
    EXPECT_EQ((std::vector<int>{70, 50, -1, -1}), (std::vector<int>{a, b, c, d}));
    t.Clear();
    // -1 means keep, so four of them cost a read and no write.
    EXPECT_EQ(0, t.driver->SetMDParam(-1, -1, -1, -1));
    EXPECT_EQ(1u, t.Targets().size());
    // Sensitivity 5 is stored as 10, the -1 keeps threshold 50, and the last two values are
    // ignored.
    EXPECT_EQ(0, t.driver->SetMDParam(5, -1, 30, 40));
    EXPECT_EQ("10", t.camera.Param("1.SENSITIVITY"));
    EXPECT_EQ("50", t.camera.Param("1.THRESHOLD"));
    // Both values are capped at 100.
    EXPECT_EQ(0, t.driver->SetMDParam(150, 200, -1, -1));
    EXPECT_EQ(0, t.driver->GetMDParam(a, b, c, d));
    EXPECT_EQ(100, a);
    EXPECT_EQ(100, b);
    EXPECT_EQ((std::vector<long long>{5, 5}), t.SleepSeconds());

    // Window 3 on: three reads, no write.
    t.camera.SetParam("3.ENABLE", "1");
    // Window 1 was switched on by the first SetMotion; left on, it would end the search after one
    // read.
    t.camera.SetParam("1.ENABLE", "0");
    t.Clear();
    EXPECT_EQ(0, t.driver->SetMotion());
    EXPECT_EQ(3u, t.Targets().size());

    t.camera.EraseParam("1.WINDOW");
    EXPECT_EQ(RET_CAMAPI_KEY_MISSING, t.driver->GetMDParam(a, b, c, d));
    EXPECT_EQ(RET_CAMAPI_KEY_MISSING, t.driver->SetMDParam(20, 20, 0, 0));

}

TEST(YcamMotion, AFailedWindowReadWritesNothing)
{
    for (const CatalogFaultResult& fault : CatalogGetFaults()) {
        YcamCamera t;
        CatalogServeFault(t, "GET", "/form/getMotion", fault.fault);
        t.Serve();
        // A marker: a motion write would set LEFT to 0, so 100 shows that none got through.
        t.camera.SetParam("1.LEFT", "100");
        EXPECT_EQ(fault.result, t.driver->SetMotion()) << CatalogFaultName(fault.fault);
        for (const std::string& target : t.Targets())
            EXPECT_EQ(std::string::npos, target.find("setMotion")) << target;
        EXPECT_EQ("100", t.camera.Param("1.LEFT"));
        EXPECT_TRUE(t.clock.Sleeps().empty());
    }
    // The read of window 3 refused after two windows answered off.
    YcamCamera t;
    t.camera.RouteQuery("GET", "/form/getMotion", "WINDOW=3", FakeReply::Status(401, "Unauthorized"));
    t.Serve();
    t.camera.SetParam("1.ENABLE", "0");
    t.camera.SetParam("2.ENABLE", "0");
    // Windows 1 and 2 are read as off, then the 401 ends the search: window 4 is not asked and
    // window 1 is not switched on.
    EXPECT_EQ(RET_CAMAPI_AUTH, t.driver->SetMotion());
    EXPECT_EQ(3u, t.Targets().size());
}

TEST(YcamCatalogue, ShippedModelWorks)
{
    YcamCamera t;
    UseSampleCatalogue(t, "Y-CAM", "Black");
    ASSERT_NE(nullptr, dynamic_cast<YCAMAPI*>(t.driver.get()));
    t.Serve();
    t.Stream("2", RunningStream());
    // 160x120 becomes QQSIZE, and the live call changes stream 2, not stream 1.
    EXPECT_EQ(0, t.driver->SetLiveStream("160x120", "", ""));
    EXPECT_EQ("QQSIZE", t.camera.Param("2.SIZE"));
    t.driver->SetVdoStmType(VIDEO_TYPE_MJPEG, STREAMING_TYPE_HTTP);
    std::string path;
    int port = 0;
    EXPECT_EQ(0, t.driver->GetLivePathPort(path, port));
    EXPECT_EQ("/stream1.jpg", path);
}

TEST(YcamStreams, CameraFailuresComeBackAsTheyAre)
{
    for (const CatalogFaultResult& fault : CatalogGetFaults()) {
        YcamCamera t;
        CatalogServeFault(t, "GET", "/form/getStream", fault.fault);
        CatalogServeFault(t, "GET", "/form/getAudio", fault.fault);
        EXPECT_EQ(fault.result, t.driver->SetStream("640x480", "", "")) << CatalogFaultName(fault.fault);
        EXPECT_EQ(fault.result, t.driver->SetAudio(AUDIO_TYPE_AAC)) << CatalogFaultName(fault.fault);
        // One request at most for each of the two calls, so a failed read is followed by neither a
        // retry nor a write.
        EXPECT_LE(t.Targets().size(), 2u);
    }
    YcamCamera t;
    t.camera.Route("GET", "/form/getAudio", CatalogLongReply("ENABLE=1\nBITRATE=24\n"));
    // The text holds both keys, but in a reply this long the driver reports a missing key, and it
    // does not write on the strength of it.
    EXPECT_EQ(RET_CAMAPI_KEY_MISSING, t.driver->SetAudio(AUDIO_TYPE_AAC));
    EXPECT_EQ(1u, t.Targets().size());
}
