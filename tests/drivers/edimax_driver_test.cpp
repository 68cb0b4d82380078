/*
 * Exercises two related drivers against a fake camera whose parameters live in a small store,
 * checking return codes, request order and the values left behind. Most traffic goes to one
 * address that lists a group or updates keys; some actions use a separate form address instead.
 * The second driver reads two streams, writes both when something differs and pauses once
 * afterwards, while the first handles a single stream. One model name, IC-3010, changes the steps
 * taken. Routes are tried in order, so a test that wants a special answer sets it before serving
 * the store.
 */
#include "driver/camapifactory.h"
#include "drivers/camapi-edimax-v1.h"
#include "drivers/camapi-edimax-v2.h"
#include "drivers/samplecatalogue.h"
#include "platform/syspaths.h"
#include "support/catalogdriver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

typedef std::vector<std::string> Targets;

// Offers both MJPEG over HTTP and MPEG-4 over RTSP, so a refused pair in the tests is the driver's
// decision.
const char kModel[] = "mjpeg=http\nmpeg4=rtsp\npan=yes\ntilt=yes\nzoom=yes\n";
// A group name is appended to this, and "&key=value" pairs to the update address below, to build
// the full expected targets.
const char kList[] = "/camera-cgi/admin/param.cgi?action=list&group=";
const char kUpdate[] = "/camera-cgi/admin/param.cgi?action=update";

// Some steps depend on the model's name and not just on the driver key, which is why a test can
// ask for a named model.
struct EdimaxCamera : CatalogDriver {
    // model: a model name of its own ("IC-3010"), or empty for the key's.
    explicit EdimaxCamera(const std::string& key, const std::string& model = "")
        : CatalogDriver(key, kModel)
    {
        if (!model.empty()) {
            // The record is written before the driver is made, because the factory looks the model
            // up there. Assigning the new driver releases the one the base class made; the camera
            // and its port stay the same.
            WriteFile(EKSysPath(EK_PATH_CAMERA_SUPPORT_CONF),
                      "[Test*" + model + "]\napi=" + key + "\n" + kModel);
            driver = CatalogDriverPtr(
                newCameraAPI("127.0.0.1", camera.port(), "admin", "pw", "Test", model, "1"),
                releaseCameraAPI);
        }
    }
    // The store answers lists and updates alike. With the "root." prefix a key may be sent with or
    // without it and still reach the same entry, and "action" is left out because it is no
    // parameter.
    void Serve()
    {
        FakeParamStyle style;
        style.groupItem = "group";
        style.keyPrefix = "root.";
        style.ignored = {"action"};
        camera.ServeStore("GET", "/camera-cgi/admin/param.cgi", style);
    }
    // The lower-case "compression" of I1 is deliberate: the driver asks for it in that spelling
    // and for I0 with a capital, and a key in the other case counts as missing.
    void Streams(const std::string& r0, const std::string& r1)
    {
        camera.SetParam("root.Image.I0.Appearance.Resolution", r0);
        camera.SetParam("root.Image.I0.Appearance.Compression", "2");
        camera.SetParam("root.Image.I0.Stream.FPS", "15");
        camera.SetParam("root.Image.I1.Appearance.Resolution", r1);
        camera.SetParam("root.Image.I1.Appearance.compression", "9");
        camera.SetParam("root.Image.I1.Stream.FPS", "15");
    }
};

} // namespace

TEST(EdimaxParams, ListsAndUpdates)
{
    EdimaxCamera v1("edimaxv1");
    ASSERT_NE(nullptr, dynamic_cast<EDIMAXAPI_V1*>(v1.driver.get()));
    v1.Serve();
    EDIMAXAPI_V1& one = CatalogAs<EDIMAXAPI_V1>(v1);
    CamParamMap none;
    // An empty map or word succeeds without a request in this driver; the second driver below
    // sends one even then.
    EXPECT_EQ(0, one.GetParams("Image", none));
    EXPECT_EQ(0, one.SetParams(none));
    EXPECT_EQ(0, one.SetParam(""));
    EXPECT_TRUE(v1.Targets().empty());
    v1.camera.SetParam("root.Image.A", "1");
    v1.camera.SetParam("root.Image.C", "3");
    CamParamMap three = {{"Image.A", "old"}, {"Image.B", "old"}, {"Image.C", "old"}};
    // The map is filled in key order up to the first key the camera lacks. Image.A gets "1",
    // Image.B is absent, and Image.C keeps "old" although the camera has a 3 for it.
    EXPECT_EQ(RET_CAMAPI_KEY_MISSING, one.GetParams("Image", three));
    EXPECT_EQ((CamParamMap{{"Image.A", "1"}, {"Image.B", "old"}, {"Image.C", "old"}}), three);
    CamParamMap write = {{"root.Image.I0.Appearance.Resolution", "640x480"}, {"Image.I0.Stream.FPS", "5"}};
    EXPECT_EQ(0, one.SetParams(write));
    EXPECT_EQ(std::string(kUpdate) + "&Image.I0.Stream.FPS=5&root.Image.I0.Appearance.Resolution=640x480",
              v1.Targets().back());
    EXPECT_EQ(0, one.SetParam("Image.X=1"));
    // The ampersand would add a second parameter to the request, so the whole word is refused.
    EXPECT_EQ(RET_CAMAPI_BAD_ARGUMENT, one.SetParam("Image.X=1&Y=2"));
    EXPECT_EQ("50", one.GetRealQualText("3"));

    EdimaxCamera v2("edimaxv2");
    ASSERT_NE(nullptr, dynamic_cast<EDIMAXAPI_V2*>(v2.driver.get()));
    v2.camera.Route("GET", "/camera-cgi/admin/param.cgi", FakeReply::Status(500, "Error"));
    EDIMAXAPI_V2& two = CatalogAs<EDIMAXAPI_V2>(v2);
    // The map is still empty, so getting the camera's error back shows that the request was really
    // made.
    EXPECT_EQ(RET_CAMAPI_HTTP_ERROR, two.GetParams("Image", none));
    EXPECT_EQ(RET_CAMAPI_HTTP_ERROR, two.SetParams(none));
    EXPECT_EQ((Targets{std::string(kList) + "Image", kUpdate}), v2.Targets());
    for (const char* word : {"0", "6", ""}) {
        EXPECT_EQ("", two.GetRealJpgQualText(word));
        EXPECT_EQ("", two.GetRealMp4QualText(word));
        EXPECT_EQ("", one.GetRealQualText(word));
    }
    // The two encodings have separate quality tables in this driver; words outside 1 to 5, as
    // tried above, give an empty text in both.
    EXPECT_EQ("4", two.GetRealJpgQualText("5"));
    EXPECT_EQ("13", two.GetRealMp4QualText("1"));
}

TEST(EdimaxPaths, PairsModelsAndRtspNames)
{
    EdimaxCamera v1("edimaxv1");
    std::string path = "untouched";
    int port = -1;
    v1.driver->SetVdoStmType(VIDEO_TYPE_MPEG4, STREAMING_TYPE_RTSP);
    EXPECT_EQ(RET_CAMAPI_NOT_POSSIBLE, v1.driver->GetPathPort(path, port));
    // This driver reports detection paths as unsupported, a different code from a stream pair that
    // is merely not possible.
    EXPECT_EQ(RET_CAMAPI_NOT_SUPPORT, v1.driver->GetDetPathPort(path, port));
    v1.driver->SetVdoStmType(VIDEO_TYPE_MJPEG, STREAMING_TYPE_HTTP);
    EXPECT_EQ(0, v1.driver->GetLivePathPort(path, port));
    EXPECT_EQ("/mjpg/video.mjpg", path);
    SHOT_METHOD method = SHOT_METHOD_NONE;
    EXPECT_EQ(0, v1.driver->GetShotPathPort(path, port, method));
    EXPECT_EQ("/jpg/image.jpg", path);
    EXPECT_EQ(SHOT_METHOD_HTTP_GET, method);
    // Selecting a pair and asking for paths costs this driver no traffic, as the paths are fixed.
    EXPECT_TRUE(v1.Targets().empty());

    struct Case {
        const char* name;
        const char* rtspPath;
        int result;
        const char* path;
    } cases[] = {
        {"plain", "live.sdp", 0, "/live.sdp"},
        {"one slash, never two", "/live.sdp", 0, "/live.sdp"},
        {"blank", "live 1.sdp", RET_CAMAPI_BAD_ARGUMENT, "untouched"},
        {"tab", "live\t.sdp", RET_CAMAPI_BAD_ARGUMENT, "untouched"},
    };
    for (const Case& c : cases) {
        EdimaxCamera t("edimaxv2");
        t.Serve();
        t.camera.SetParam("root.Network.RTSP.Path", c.rtspPath);
        t.camera.SetParam("root.Network.RTSP.Port", "8554");
        t.camera.SetParam("root.Network.RTSP.Enable", "0");
        // Selecting RTSP also switches it on in the camera: the stored Enable goes from 0 to 1.
        ASSERT_EQ(0, t.driver->SetVdoStmType(VIDEO_TYPE_MPEG4, STREAMING_TYPE_RTSP)) << c.name;
        EXPECT_EQ("1", t.camera.Param("root.Network.RTSP.Enable"));
        path = "untouched";
        port = -1;
        // A name with a blank or a tab is refused whole: neither path nor port is touched, though
        // the camera offers a valid port.
        EXPECT_EQ(c.result, t.driver->GetLivePathPort(path, port)) << c.name;
        EXPECT_EQ(c.path, path) << c.name;
        EXPECT_EQ(c.result == 0 ? 8554 : -1, port) << c.name;
    }

    // IC-3010: the fixed name by the form (a 404 counts as done), one request per path.
    EdimaxCamera ic("edimaxv2", "IC-3010");
    ic.Serve();
    ic.camera.SetParam("root.Network.RTSP.Port", "554");
    // Nothing is served at the form address, so the fake camera's 404 is the answer here, and the
    // call still succeeds.
    EXPECT_EQ(0, ic.driver->SetVdoStmType(VIDEO_TYPE_MPEG4, STREAMING_TYPE_RTSP));
    EXPECT_EQ("/form/enet?enet_source=lan.asp&enet_rtspEnable=Yes&enet_rtspPath=KyvoStream",
              ic.Targets()[0]);
    ic.Clear();
    EXPECT_EQ(0, ic.driver->GetPathPort(path, port));
    EXPECT_EQ("/KyvoStream.sdp", path);
    EXPECT_EQ(554, port);
    // With the name fixed, the port is the one thing left to ask for.
    EXPECT_EQ(1u, ic.Targets().size());
    // The port missing after the path: 8, the path set.
    ic.camera.EraseParam("root.Network.RTSP.Port");
    path = "";
    port = -1;
    EXPECT_EQ(RET_CAMAPI_KEY_MISSING, ic.driver->GetPathPort(path, port));
    EXPECT_EQ("/KyvoStream.sdp", path);
    EXPECT_EQ(-1, port);
    // The detection path is the MJPEG one and needs no RTSP port, so it works while the port is
    // missing.
    EXPECT_EQ(0, ic.driver->GetDetPathPort(path, port));
    EXPECT_EQ("/mjpg/video.mjpg", path);

    // Another model: a 404 to the update keeps the old pair.
    EdimaxCamera other("edimaxv2");
    other.camera.Route("GET", "/camera-cgi/admin/param.cgi", FakeReply::Status(404, "Not Found"));
    // This pair is taken without a request, yet no path exists for it, which makes it a
    // recognisable old pair for the checks below.
    other.driver->SetVdoStmType(VIDEO_TYPE_MJPEG, STREAMING_TYPE_RTSP);
    EXPECT_EQ(RET_CAMAPI_NOT_POSSIBLE, other.driver->GetPathPort(path, port));
    EXPECT_EQ(RET_CAMAPI_HTTP_ERROR, other.driver->SetVdoStmType(VIDEO_TYPE_MPEG4, STREAMING_TYPE_RTSP));
    EXPECT_EQ(RET_CAMAPI_NOT_POSSIBLE, other.driver->SetVdoStmType(VIDEO_TYPE_H264, STREAMING_TYPE_RTSP));
    EXPECT_EQ(RET_CAMAPI_NOT_POSSIBLE, other.driver->SetVdoStmType(VIDEO_TYPE_MPEG4, STREAMING_TYPE_HTTP));
    // The update for MPEG-4 over RTSP is the single request; the two refused pairs and the path
    // calls sent nothing.
    EXPECT_EQ(1u, other.Targets().size());
    EXPECT_EQ(RET_CAMAPI_NOT_POSSIBLE, other.driver->GetPathPort(path, port));   // still MJPEG/RTSP
}

TEST(EdimaxLens, Moves)
{
    EdimaxCamera t("edimaxv2");
    t.camera.SetFallback(FakeReply::Ok("OK\n"));
    // The model has zoom=yes, but zoom is a bad argument to this driver, and a value outside the
    // enum's known moves is not possible. Neither shows up in the targets compared below.
    EXPECT_EQ(RET_CAMAPI_BAD_ARGUMENT, t.driver->LensPTZ(PTZ_ZOOM_IN));
    EXPECT_EQ(RET_CAMAPI_NOT_POSSIBLE, t.driver->LensPTZ(static_cast<PTZ_TYPE>(8)));
    EXPECT_EQ(0, t.driver->LensPTZ(PTZ_HOME));
    EXPECT_EQ(0, t.driver->LensPTZ(PTZ_PAN_LEFT));
    EXPECT_EQ((Targets{"/camera-cgi/com/ptz.cgi?move=center", "/camera-cgi/com/ptz.cgi?move=left"}),
              t.Targets());
    EXPECT_EQ(0, CatalogAs<EDIMAXAPI_V2>(t).SwitchMode(true));
    t.camera.SetFallback(FakeReply::Status(500, "Error"));
    // A server error to this form still counts as done, while refused credentials are reported.
    EXPECT_EQ(0, CatalogAs<EDIMAXAPI_V2>(t).SwitchMode(false));
    EXPECT_EQ("/form/enet?enet_source=avs.asp&enet_avs_pixel_mode=0", t.Targets().back());
    t.camera.SetFallback(FakeReply::Status(401, "Unauthorized"));
    EXPECT_EQ(RET_CAMAPI_AUTH, CatalogAs<EDIMAXAPI_V2>(t).SwitchMode(false));
}

TEST(EdimaxMotion, WindowAndSensitivity)
{
    EdimaxCamera t("edimaxv2");
    t.Serve();
    t.camera.Route("POST", "/form/enet", FakeReply::Ok("OK\n"));
    // Starts with detection off and a partial window, so that SetMotion has to change everything
    // except the last number.
    t.camera.SetParam("root.MD1.Config", "0,10,10,100,100,35");
    EXPECT_EQ(0, t.driver->SetMotion());
    std::vector<FakeCameraRequest> r = t.camera.Requests();
    ASSERT_EQ(4u, r.size());
    EXPECT_EQ(std::string(kList) + "MD1.Config", r[0].target);
    EXPECT_EQ("POST", r[1].method);
    EXPECT_EQ("enet_source=md.asp&enet_avs_md_enable=Yes&enet_avs_md_delay=0", r[1].body);
    // The window becomes the full 640x480 and the first number 1, while the sensitivity 35 is kept
    // from the value read. This update is the fourth and last request.
    EXPECT_EQ(std::string(kUpdate) + "&MD1.Config=1,0,0,640,480,35", r[3].target);
    EXPECT_EQ(std::vector<long long>{2}, t.SleepSeconds());
    t.Clear();
    // The stored value already matches, so the update and its pause drop out, but the form is
    // still posted.
    EXPECT_EQ(0, t.driver->SetMotion());
    EXPECT_EQ(3u, t.Targets().size());
    EXPECT_TRUE(t.clock.Sleeps().empty());

    int a = 9, b = 9, c = 9, d = 9;
    // The last field is the sensitivity: 120 is held to 100, text that is no number gives 0, and a
    // value without commas is taken whole. The other three outputs are set to -1.
    for (const auto& row : std::vector<std::pair<const char*, int>>{{"1,0,0,640,480,120", 100},
                                                                     {"1,0,0,640,480,x", 0},
                                                                     {"42", 42}}) {
        t.camera.SetParam("root.MD1.Config", row.first);
        EXPECT_EQ(0, t.driver->GetMDParam(a, b, c, d));
        EXPECT_EQ((std::vector<int>{row.second, -1, -1, -1}), (std::vector<int>{a, b, c, d}));
    }
    t.camera.SetParam("root.MD1.Config", "0,0,0,640,480,50");
    t.Clear();
    // Just the sensitivity is compared: 50 equals the stored 50, so nothing is written even though
    // the first number is 0. The -1 leaves the value alone as well, so each call costs one read.
    EXPECT_EQ(0, t.driver->SetMDParam(50, 0, 0, 0));
    EXPECT_EQ(0, t.driver->SetMDParam(-1, 0, 0, 0));
    EXPECT_EQ(2u, t.Targets().size());
    // 150 is held to 100, and because this is a real change the first number also becomes 1. The
    // window keeps its values.
    EXPECT_EQ(0, t.driver->SetMDParam(150, 0, 0, 0));
    EXPECT_EQ("1,0,0,640,480,100", t.camera.Param("root.MD1.Config"));
    EXPECT_EQ(std::vector<long long>{2}, t.SleepSeconds());

    // The detection switch refused: 5, no window write.
    EdimaxCamera f("edimaxv2");
    f.Serve();
    f.camera.SetParam("root.MD1.Config", "0");
    f.camera.Route("POST", "/form/enet", FakeReply::Status(401, "Unauthorized"));
    EXPECT_EQ(RET_CAMAPI_AUTH, f.driver->SetMotion());
    EXPECT_EQ(2u, f.Targets().size());
    f.camera.EraseParam("root.MD1.Config");
    a = 7;
    // When the key is missing the outputs stay as the caller set them.
    EXPECT_EQ(RET_CAMAPI_KEY_MISSING, f.driver->GetMDParam(a, b, c, d));
    EXPECT_EQ(7, a);
    EdimaxCamera v1("edimaxv1");
    EXPECT_EQ(RET_CAMAPI_NOT_SUPPORT, v1.driver->GetMDParam(a, b, c, d));
}

TEST(EdimaxStreams, RecordedWriteOfBothStreams)
{
    EdimaxCamera t("edimaxv2");
    ASSERT_TRUE(t.camera.LoadDialogue(FakeCamera::DataPath("edimax/v2-streams.dialogue")));
    EXPECT_EQ(0, t.driver->SetStream("640x480", "15", "3"));
    Targets targets = t.Targets();
    // Four reads and two updates. SetStream asks for the appearance of I1 third, after finishing
    // with I0, whereas SetLiveStream asks for it second.
    ASSERT_EQ(6u, targets.size());
    EXPECT_EQ(std::string(kList) + "Image.I1.Appearance", targets[2]);
    EXPECT_EQ(std::vector<long long>{2}, t.SleepSeconds());
}

TEST(EdimaxStreams, ReadOrderSwitchAndFailures)
{
    // Live reads the two appearances first; empty words only read.
    EdimaxCamera t("edimaxv2", "IC-3010");
    t.Serve();
    // Stands in for a camera whose form address answers 404, which this model's driver takes as
    // done.
    t.camera.Route("GET", "/form/enet", FakeReply::Status(404, "Not Found"));
    t.Streams("640x480", "640x480");
    EXPECT_EQ(0, t.driver->SetLiveStream("", "", ""));
    EXPECT_EQ((Targets{std::string(kList) + "Image.I0.Appearance", std::string(kList) + "Image.I1.Appearance",
                       std::string(kList) + "Image.I0.Stream", std::string(kList) + "Image.I1.Stream"}),
              t.Targets());
    // The switch follows the number before the "x", or the whole word if there is none: 1024 and
    // 1280 give 1, 800 gives 0, and "x480" has no number and gives 0.
    struct Case {
        const char* resolution;
        const char* mode;
    } cases[] = {{"1024x768", "1"}, {"800x600", "0"}, {"1280", "1"}, {"x480", "0"}};
    for (const Case& c : cases) {
        t.Clear();
        EXPECT_EQ(0, t.driver->SetStream(c.resolution, "", "")) << c.resolution;
        // The switch comes fifth, after the four reads and ahead of the updates.
        EXPECT_EQ(std::string("/form/enet?enet_source=avs.asp&enet_avs_pixel_mode=") + c.mode,
                  t.Targets()[4]) << c.resolution;
    }
    // Same values: reads and the switch only.
    t.Clear();
    // The last case above left both streams at "x480" with frame rate 15, so nothing differs and
    // no update follows.
    EXPECT_EQ(0, t.driver->SetStream("x480", "15", ""));
    EXPECT_EQ(5u, t.Targets().size());

    // An unknown quality is refused before any request; an I1 "Compression"
    // in capitals only is missing.
    EdimaxCamera q("edimaxv2");
    q.Serve();
    q.Streams("640x480", "320x240");
    EXPECT_EQ(RET_CAMAPI_BAD_ARGUMENT, q.driver->SetStream("", "", "6"));
    EXPECT_EQ(RET_CAMAPI_BAD_ARGUMENT, q.driver->SetStream("640x480&a=b", "", ""));
    EXPECT_TRUE(q.Targets().empty());
    q.camera.EraseParam("root.Image.I1.Appearance.compression");
    q.camera.SetParam("root.Image.I1.Appearance.Compression", "9");
    EXPECT_EQ(RET_CAMAPI_KEY_MISSING, q.driver->SetStream("640x480", "", ""));
    // I0 was read in two requests and the third, for I1, lacked the key, so the call ended before
    // any update.
    EXPECT_EQ(3u, q.Targets().size());

    // V1: one stream, the frame rate read without "root." and written so.
    EdimaxCamera v1("edimaxv1");
    v1.Serve();
    v1.Streams("640x480", "");
    // In this driver quality 3 stands for "50", so the next call finds nothing to change and makes
    // its two reads only.
    v1.camera.SetParam("root.Image.I0.Appearance.Compression", "50");
    EXPECT_EQ(0, v1.driver->SetStream("640x480", "15", "3"));
    EXPECT_EQ(2u, v1.Targets().size());
    EXPECT_EQ(0, v1.driver->SetLiveStream("320x240", "", "1"));
    // The unchanged frame rate is sent along with the two changed values, and the key without
    // "root." sorts first. Quality 1 becomes 100.
    EXPECT_EQ(std::string(kUpdate) + "&Image.I0.Stream.FPS=15&root.Image.I0.Appearance.Compression=100&"
              "root.Image.I0.Appearance.Resolution=320x240",
              v1.Targets().back());
    EXPECT_EQ(std::vector<long long>{2}, v1.SleepSeconds());

    // The I1 write failing after I0: 6, no pause, nothing stored.
    // Routes are tried in order: put the failing one first.
    EdimaxCamera fail("edimaxv2");
    // The query has to match the update exactly, in key order. It also shows that resolution and
    // compression are sent again when just the frame rate changes.
    fail.camera.RouteQuery("GET", "/camera-cgi/admin/param.cgi",
                           "action=update&Image.I1.Stream.FPS=10&root.Image.I1.Appearance.Resolution=640x480&"
                           "root.Image.I1.Appearance.compression=9",
                           FakeReply::Status(500, "Error"));
    fail.Serve();
    fail.Streams("640x480", "640x480");
    EXPECT_EQ(RET_CAMAPI_HTTP_ERROR, fail.driver->SetStream("", "10", ""));
    // The write to I0 is not taken back when the one to I1 fails.
    EXPECT_EQ("10", fail.camera.Param("root.Image.I0.Stream.FPS"));
    EXPECT_TRUE(fail.clock.Sleeps().empty());
}

TEST(EdimaxCatalogue, ShippedModelsWork)
{
    EdimaxCamera t("edimaxv1");
    // Replaces the test's own driver with one made for the shipped model, which is why the class
    // is checked again.
    UseSampleCatalogue(t, "Edimax", "IC-1500");
    ASSERT_NE(nullptr, dynamic_cast<EDIMAXAPI_V1*>(t.driver.get()));
    t.Serve();
    t.Streams("320x240", "320x240");
    EXPECT_EQ(0, t.driver->SetStream("640x480", "15", "3"));
    EXPECT_EQ("640x480", t.camera.Param("root.Image.I0.Appearance.Resolution"));

    // IC-3010 answers its forms with a redirect (302): taken as done.
    EdimaxCamera ic("edimaxv2");
    UseSampleCatalogue(ic, "Edimax", "IC-3010");
    ASSERT_NE(nullptr, dynamic_cast<EDIMAXAPI_V2*>(ic.driver.get()));
    FakeReply moved = FakeReply::Status(302, "Found");
    moved.Header("Location", "/index.asp");
    // Both the RTSP switch below and the resolution switch use this form, so the redirect is met
    // twice.
    ic.camera.Route("GET", "/form/enet", moved);
    ic.Serve();
    ic.Streams("320x240", "320x240");
    ic.camera.SetParam("root.Network.RTSP.Port", "554");
    EXPECT_EQ(0, ic.driver->SetVdoStmType(VIDEO_TYPE_MPEG4, STREAMING_TYPE_RTSP));
    EXPECT_EQ(0, ic.driver->SetStream("640x480", "", ""));
    std::string path;
    int port = 0;
    EXPECT_EQ(0, ic.driver->GetPathPort(path, port));
    EXPECT_EQ("/KyvoStream.sdp", path);
}

TEST(EdimaxCatalogue, TheMotionFormPostAnsweredWithARedirectIsDone)
{
    EdimaxCamera ic("edimaxv2");
    UseSampleCatalogue(ic, "Edimax", "IC-3010");
    FakeReply moved = FakeReply::Status(302, "Found");
    moved.Header("Location", "/index.asp");
    ic.camera.Route("POST", "/form/enet", moved);
    ic.Serve();
    ic.camera.SetParam("root.MD1.Config", "0,0,0,640,480,35");
    EXPECT_EQ(0, ic.driver->SetMotion());
    // The count is the same as with a plain OK answer, so the driver sends no extra request to the
    // Location it was given.
    ASSERT_EQ(4u, ic.Targets().size());
    EXPECT_EQ("enet_source=md.asp&enet_avs_md_enable=Yes&enet_avs_md_delay=0", ic.Bodies()[1]);
    EXPECT_EQ("1,0,0,640,480,35", ic.camera.Param("root.MD1.Config"));
    EXPECT_EQ(std::vector<long long>{2}, ic.SleepSeconds());

    // A form the camera refuses is still no success: the window stays.
    EdimaxCamera refused("edimaxv2");
    UseSampleCatalogue(refused, "Edimax", "IC-3010");
    refused.camera.Route("POST", "/form/enet", FakeReply::Status(500, "Internal Server Error"));
    refused.Serve();
    refused.camera.SetParam("root.MD1.Config", "0,0,0,640,480,35");
    // The exact code is left open; what matters is that the two requests are the read and the
    // refused post, with no update after them.
    EXPECT_NE(0, refused.driver->SetMotion());
    EXPECT_EQ("0,0,0,640,480,35", refused.camera.Param("root.MD1.Config"));
    EXPECT_EQ(2u, refused.Targets().size());
}

TEST(EdimaxStreams, OnePauseAfterBothWrites)
{
    EdimaxCamera t("edimaxv2");
    std::vector<size_t> sleepsAtRequest;
    FakeParamStyle style;
    style.groupItem = "group";
    style.keyPrefix = "root.";
    style.ignored = {"action"};
    // Notes how many pauses had been taken when each request arrived, then lets the store answer
    // as usual. This shows where the pause falls, which the list of sleeps by itself cannot.
    t.camera.Route("GET", "/camera-cgi/admin/param.cgi", [&t, &sleepsAtRequest, style](const FakeCameraRequest& r) {
        sleepsAtRequest.push_back(t.clock.Sleeps().size());
        return t.camera.StoreReply(r, style);
    });
    t.Streams("640x480", "320x240");
    // I0 already has this size and I1 does not; one difference is enough for both streams to be
    // written, giving four reads and two updates.
    EXPECT_EQ(0, t.driver->SetLiveStream("640x480", "", ""));
    ASSERT_EQ(6u, t.Targets().size());
    EXPECT_EQ(std::vector<size_t>(6, 0), sleepsAtRequest);   // no pause between the writes
    EXPECT_EQ(std::vector<long long>{2}, t.SleepSeconds());
    EXPECT_EQ("640x480", t.camera.Param("root.Image.I1.Appearance.Resolution"));
}

TEST(EdimaxParams, CameraFailuresComeBackAsTheyAre)
{
    for (const CatalogFaultResult& fault : CatalogGetFaults()) {
        EdimaxCamera t("edimaxv2");
        CatalogServeFault(t, "GET", "/camera-cgi/admin/param.cgi", fault.fault);
        EXPECT_EQ(fault.result, t.driver->SetStream("640x480", "", "")) << CatalogFaultName(fault.fault);
        int a = 7, b = 7, c = 7, d = 7;
        EXPECT_EQ(fault.result, t.driver->GetMDParam(a, b, c, d)) << CatalogFaultName(fault.fault);
        EXPECT_EQ(7, a);
        // Each of the two calls stops at its first failed request, and a closed connection may
        // record none.
        EXPECT_LE(t.Targets().size(), 2u);
    }
    // MD1.Config beyond the 8192 bytes the driver reads: missing.
    EdimaxCamera t("edimaxv2");
    t.camera.Route("GET", "/camera-cgi/admin/param.cgi", CatalogLongReply("root.MD1.Config=1,0,0,640,480,50\n"));
    int a = 7, b = 7, c = 7, d = 7;
    EXPECT_EQ(RET_CAMAPI_KEY_MISSING, t.driver->GetMDParam(a, b, c, d));
}
