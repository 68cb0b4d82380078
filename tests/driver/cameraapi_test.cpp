#include "driver/cameraapi.h"

#include "support/fakecamera.h"
#include "support/fastclock.h"
#include "support/loopbackserver.h"

#include <chrono>

#include <gtest/gtest.h>

namespace {

// A driver with the base behaviour that lets the test call the protected
// requests and read the fields.
class BareDriver : public CameraAPI {
public:
    BareDriver(int port, const std::string& user = "", const std::string& password = "")
        : CameraAPI("127.0.0.1", port, user, password, "1")
    {
    }
    using CameraAPI::ReadParam;
    using CameraAPI::ReadParams;
    using CameraAPI::SendHttpGet;
    using CameraAPI::SendHttpPost;
    using CameraAPI::WriteParams;

    std::string Reso() const { return reso; }
    std::string Fps() const { return fps; }
    std::string Quality() const { return quality; }
    std::string LiveReso() const { return liveReso; }
    std::string LiveFps() const { return liveFps; }
    std::string LiveQuality() const { return liveQuality; }
    std::string ShotReso() const { return shotReso; }
    int Types() const { return vdoType * 1000 + stmType * 100 + detVdoType * 10 + detStmType; }
};

} // namespace

TEST(CameraAPI, DefaultsOfEverySlot)
{
    BareDriver driver(80);
    EXPECT_EQ(0, driver.Types());
    EXPECT_EQ(0, driver.SetStream("", "", ""));
    EXPECT_EQ("", driver.Reso());
    EXPECT_EQ(0, driver.SetStream("640x480", "", "5"));
    EXPECT_EQ(0, driver.SetStream("", "15", ""));
    EXPECT_EQ("640x480", driver.Reso());
    EXPECT_EQ("15", driver.Fps());
    EXPECT_EQ("5", driver.Quality());
    EXPECT_EQ(0, driver.SetLiveStream("320x240", "5", "1"));
    EXPECT_EQ(0, driver.SetLiveStream("", "", ""));
    EXPECT_EQ("320x240", driver.LiveReso());
    EXPECT_EQ("5", driver.LiveFps());
    EXPECT_EQ("1", driver.LiveQuality());
    EXPECT_EQ(0, driver.SetShotReso("640x480"));
    EXPECT_EQ(0, driver.SetShotReso(""));
    EXPECT_EQ("", driver.ShotReso());
    EXPECT_EQ(0, driver.SetVdoStmType(VIDEO_TYPE_H264, STREAMING_TYPE_RTSP));
    EXPECT_EQ(0, driver.SetDetVdoStmType(VIDEO_TYPE_MJPEG, STREAMING_TYPE_HTTP));
    EXPECT_EQ(3112, driver.Types());

    EXPECT_EQ(0, driver.SetDetStream());
    EXPECT_EQ(0, driver.SetMotion());
    EXPECT_EQ(0, driver.SetMDParam(1, 2, 3, 4));
    EXPECT_EQ(0, driver.SetAudio(AUDIO_TYPE_G711));
    EXPECT_EQ(0, driver.LensPTZ(PTZ_PAN_LEFT));
    EXPECT_EQ(2, driver.SetPreset(0, "kyvo0"));
    EXPECT_EQ(2, driver.DelPreset(0, "kyvo0"));
    EXPECT_EQ(2, driver.LensPreset(0, "kyvo0"));

    std::map<int, std::string> presets = {{1, "stale"}};
    EXPECT_EQ(2, driver.GetPresets(presets));
    EXPECT_TRUE(presets.empty());
    int a = 5, b = 5, c = 5, d = 5;
    EXPECT_EQ(2, driver.GetMDParam(a, b, c, d));
    EXPECT_EQ(-1, a);
    EXPECT_EQ(-1, b);
    EXPECT_EQ(-1, c);
    EXPECT_EQ(-1, d);
    std::string path = "stale";
    int port = 9;
    SHOT_METHOD method = SHOT_METHOD_MJPEG;
    EXPECT_EQ(2, driver.GetShotPathPort(path, port, method));
    EXPECT_EQ("", path);
    EXPECT_EQ(0, port);
    EXPECT_EQ(SHOT_METHOD_NONE, method);
    for (auto getter : {&CameraAPI::GetPathPort, &CameraAPI::GetLivePathPort,
                        &CameraAPI::GetDetPathPort}) {
        path = "stale";
        port = 9;
        EXPECT_EQ(2, (driver.*getter)(path, port));
        EXPECT_EQ("", path);
        EXPECT_EQ(0, port);
    }
    releaseCameraAPI(nullptr);
}

TEST(CameraAPI, GetWritesTheRequestLineAndAuthorizationOnly)
{
    FakeCamera camera;
    camera.Route("GET", "/cgi-bin/x", FakeReply::Ok("a=1\n"));
    BareDriver anonymous(camera.port());
    BareDriver admin(camera.port(), "admin", "secret");
    BareDriver passwordOnly(camera.port(), "", "pw");

    EXPECT_EQ(0, anonymous.SendHttpGet("/cgi-bin/x?a&b"));
    EXPECT_EQ(0, admin.SendHttpGet("cgi-bin/x"));
    EXPECT_EQ(0, passwordOnly.SendHttpGet("//cgi-bin/x"));
    auto requests = camera.Requests();
    ASSERT_EQ(3u, requests.size());
    EXPECT_EQ("GET /cgi-bin/x?a&b HTTP/1.0\r\n\r\n", requests[0].head);
    EXPECT_EQ("GET /cgi-bin/x HTTP/1.0\r\nAuthorization: Basic YWRtaW46c2VjcmV0\r\n\r\n",
              requests[1].head);
    EXPECT_EQ("Basic OnB3", requests[2].authorization);   // ":pw"
    EXPECT_EQ("/cgi-bin/x", requests[2].target);
    for (const auto& request : requests)
        EXPECT_FALSE(request.hasHost);
}

TEST(CameraAPI, PostSendsTheQueryAsAFormBody)
{
    FakeCamera camera;
    camera.Route("POST", "/cgi-bin/set.cgi", FakeReply::Ok("OK\n"));
    BareDriver driver(camera.port(), "admin", "secret");
    EXPECT_EQ(0, driver.SendHttpPost("/cgi-bin/set.cgi?a=1&b=two"));
    std::string reply = "unchanged";
    // The client keeps no POST body: an accepted POST with a reply gives 6.
    EXPECT_EQ(6, driver.SendHttpPost("/cgi-bin/set.cgi?c=3", reply));
    EXPECT_EQ("unchanged", reply);
    auto requests = camera.Requests();
    ASSERT_EQ(2u, requests.size());
    EXPECT_EQ("POST", requests[0].method);
    EXPECT_EQ("/cgi-bin/set.cgi", requests[0].target);
    EXPECT_EQ("a=1&b=two", requests[0].body);
    EXPECT_EQ("Basic YWRtaW46c2VjcmV0", requests[0].authorization);

    // Refused credentials read as for a GET; any other failed POST is a
    // transfer failure.
    FakeCamera refusing;
    refusing.Route("POST", "/cgi-bin/set.cgi", FakeReply::Status(401, "Unauthorized"));
    refusing.Route("POST", "/cgi-bin/other.cgi", FakeReply::Status(500, "Oops"));
    BareDriver other(refusing.port());
    EXPECT_EQ(5, other.SendHttpPost("/cgi-bin/set.cgi?a=1"));
    EXPECT_EQ(4, other.SendHttpPost("/cgi-bin/other.cgi?a=1"));
    BareDriver nobody(FakeCamera::ClosedPort());
    EXPECT_EQ(4, nobody.SendHttpPost("/x?a=1"));
}

TEST(CameraAPI, ResultsOfTheCameraAnswers)
{
    FakeCamera camera;
    camera.Route("GET", "/ok", FakeReply::Ok("value=1\n"));
    camera.Route("GET", "/empty", FakeReply::Ok(""));
    camera.Route("GET", "/401", FakeReply::Status(401, "Unauthorized"));
    camera.Route("GET", "/404", FakeReply::Status(404, "Not Found"));
    camera.Route("GET", "/500", FakeReply::Status(500, "Internal Server Error"));
    camera.Route("GET", "/http2", FakeReply::Raw("HTTP/2.0 200 OK\r\n\r\nbody"));
    camera.Route("GET", "/novalue", FakeReply::Raw("HTTP/1.0 200 OK\r\nContent-Type:\r\n\r\nbody"));
    camera.Route("GET", "/nostatus", FakeReply::Raw("\r\n"));
    // Heads the camera cut before their empty line: a failed transfer.
    camera.Route("GET", "/cutheader", FakeReply::Raw("HTTP/1.0 200 OK\r\nContent-Ty"));
    camera.Route("GET", "/cutstatus", FakeReply::Raw("HTTP/1.0 200 OK\r\n"));
    camera.Route("POST", "/cutheader", FakeReply::Raw("HTTP/1.0 200 OK\r\nContent-Ty"));
    camera.Route("POST", "/cutstatus", FakeReply::Raw("HTTP/1.0 200 OK\r\n"));
    // An HTTP/1.1 camera may chunk its reply even to an HTTP/1.0 request.
    camera.Route("GET", "/chunked",
                 FakeReply::Raw("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                                "6\r\nvalue=\r\n2\r\n1\n\r\n0\r\n\r\n"));
    struct Case {
        const char* path;
        int withoutReply;
        int withReply;
        const char* reply;
    } cases[] = {
        {"/ok", 0, 0, "value=1\n"},
        {"/empty", 0, 6, "unchanged"},
        {"/401", 5, 5, "unchanged"},
        {"/404", 6, 6, "unchanged"},
        {"/500", 6, 6, "unchanged"},
        {"/http2", 6, 6, "unchanged"},
        {"/novalue", 1, 1, "unchanged"},
        {"/nostatus", 4, 4, "unchanged"},
        {"/cutheader", 4, 4, "unchanged"},
        {"/cutstatus", 4, 4, "unchanged"},
        {"/chunked", 0, 0, "value=1\n"},
    };
    BareDriver driver(camera.port());
    for (const Case& c : cases) {
        std::string reply = "unchanged";
        EXPECT_EQ(c.withoutReply, driver.SendHttpGet(c.path)) << c.path;
        EXPECT_EQ(c.withReply, driver.SendHttpGet(c.path, reply)) << c.path;
        EXPECT_EQ(c.reply, reply) << c.path;
    }
    // The POST road reads a cut head as the GET road does.
    EXPECT_EQ(4, driver.SendHttpPost("/cutheader?a=1"));
    EXPECT_EQ(4, driver.SendHttpPost("/cutstatus?a=1"));
    BareDriver nobody(FakeCamera::ClosedPort());
    std::string reply = "unchanged";
    EXPECT_EQ(4, nobody.SendHttpGet("/ok"));
    EXPECT_EQ(4, nobody.SendHttpGet("/ok", reply));
    EXPECT_EQ("unchanged", reply);
    // A request line that would break in two never leaves the driver.
    EXPECT_EQ(4, driver.SendHttpGet("/ok\r\nX-Injected: 1"));
}

TEST(CameraAPI, AWriteAndAReadEndWithinTheirDeadlineWhateverTheCameraSends)
{
    // The driver's 10 s on a clock forty times as fast: a quarter second. The
    // trickling peers send a byte every 0.5 s and 2 s of that clock.
    const int scale = 40;
    ScaledClock clock(scale);
    std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nX-Padding: " + std::string(200, 'p') +
                        "\r\nContent-Length: 8\r\n\r\nvalue=1\n";
    for (const HostilePeer& peer : HostileHttpPeers(reply, scale)) {
        SCOPED_TRACE(peer.name);
        LoopbackServer camera;
        camera.SetScript(peer.script);
        BareDriver driver(camera.port());
        bool keptOpen = std::string(peer.name).find("kept open") != std::string::npos;
        auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(keptOpen ? 0 : 4, driver.WriteParams("/set.cgi", {{"value", "2"}}));
        std::string value = "unchanged";
        EXPECT_EQ(keptOpen ? 0 : 4, driver.ReadParam("/get.cgi?value", "value", value, "="));
        EXPECT_EQ(keptOpen ? "1" : "unchanged", value);
        double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_LT(elapsed, keptOpen ? 0.4 : 1.5);
    }
}

TEST(CameraAPI, ReplyBodyIsCutAt8192Bytes)
{
    std::string body;
    for (int i = 0; body.size() < 20000; ++i)
        body += std::to_string(i % 10);
    FakeCamera camera;
    camera.Route("GET", "/big", FakeReply::Ok(body));
    BareDriver driver(camera.port());
    std::string reply;
    EXPECT_EQ(0, driver.SendHttpGet("/big", reply));
    EXPECT_EQ(body.substr(0, 8192), reply);
}

TEST(CameraAPI, ParameterReadsAndWritesThroughTheFakeCamerasStore)
{
    FakeCamera camera;
    camera.SetParam("VIDEO_FPS_NUM", "30");
    camera.SetParam("VIDEO_RESOLUTION", "640x480");
    camera.ServeParamReads("GET", "/cgi-bin/cmd/encoder", "%k='%v'", FAKE_CRLF);
    camera.ServeParamWrites("GET", "/cgi-bin/cmd/system");
    BareDriver driver(camera.port());

    CamParamMap params = {{"VIDEO_RESOLUTION", ""}, {"VIDEO_FPS_NUM", ""}};
    std::string request;
    ASSERT_EQ(0, CamBuildParamRead("/cgi-bin/cmd/encoder", params, request));
    EXPECT_EQ(0, driver.ReadParams(request, params, "="));
    EXPECT_EQ("30", params["VIDEO_FPS_NUM"]);
    EXPECT_EQ("640x480", params["VIDEO_RESOLUTION"]);

    std::string value = "old";
    EXPECT_EQ(8, driver.ReadParam("/cgi-bin/cmd/encoder?VIDEO_FPS_NUM", "NONE", value, "="));
    EXPECT_EQ("old", value);
    EXPECT_EQ(0, driver.ReadParam("/cgi-bin/cmd/encoder?VIDEO_FPS_NUM", "VIDEO_FPS_NUM", value, "="));
    EXPECT_EQ("30", value);

    EXPECT_EQ(0, driver.WriteParams("/cgi-bin/cmd/system", {{"RTSP_AUTHEN", "1"}, {"B", "2"}}));
    EXPECT_EQ("1", camera.Param("RTSP_AUTHEN"));
    EXPECT_EQ(3, driver.WriteParams("/cgi-bin/cmd/system", {{"A", "x\ny"}}));
    auto requests = camera.Requests();
    ASSERT_EQ(4u, requests.size());
    EXPECT_EQ("/cgi-bin/cmd/encoder?VIDEO_FPS_NUM&VIDEO_RESOLUTION", requests[0].target);
    EXPECT_EQ("/cgi-bin/cmd/system?B=2&RTSP_AUTHEN=1", requests[3].target);
}

TEST(FakeCamera, RecordedDialoguesAndLineEnds)
{
    FakeCamera camera;
    ASSERT_TRUE(camera.LoadDialogue(FakeCamera::DataPath("generic/params.dialogue")));
    BareDriver driver(camera.port());
    std::string reply;
    ASSERT_EQ(0, driver.SendHttpGet("/cgi-bin/cmd/system?V2_PORT_RTSP", reply));
    EXPECT_EQ("V2_PORT_RTSP='7070'\r\nRTSP_AUTHEN='1'\r\n", reply);
    ASSERT_EQ(0, driver.SendHttpGet("/param.cgi?action=list", reply));
    EXPECT_EQ("root.A=1\rroot.B=2\r", reply);
    EXPECT_EQ(6, driver.SendHttpGet("/cgi-bin/cmd/system?OTHER", reply));   // 404
}

TEST(FakeCamera, AWriteChangesTheNextRead)
{
    FakeCamera camera;
    camera.SetParam("VIDEO_FPS_NUM", "30");
    camera.ServeParams("GET", "/cgi-bin/cmd/encoder", "%k='%v'", FAKE_CRLF);
    BareDriver driver(camera.port());
    std::string fps;
    ASSERT_EQ(0, driver.ReadParam("/cgi-bin/cmd/encoder?VIDEO_FPS_NUM", "VIDEO_FPS_NUM", fps, "="));
    EXPECT_EQ("30", fps);
    ASSERT_EQ(0, driver.WriteParams("/cgi-bin/cmd/encoder", {{"VIDEO_FPS_NUM", "15"}}));
    ASSERT_EQ(0, driver.ReadParam("/cgi-bin/cmd/encoder?VIDEO_FPS_NUM", "VIDEO_FPS_NUM", fps, "="));
    EXPECT_EQ("15", fps);
}

TEST(FakeCamera, GroupListingsAndPostedWrites)
{
    FakeCamera camera;
    camera.SetParam("root.Image.I0.Stream.FPS", "30");
    camera.SetParam("root.Image.I1.Stream.FPS", "10");
    camera.ServeGroupReads("GET", "/axis-cgi/admin/param.cgi", "group", "root.", "%k=%v");
    camera.ServeParamWrites("POST", "/cgi-bin/set.cgi", {"action"});
    BareDriver driver(camera.port());
    std::string reply;
    ASSERT_EQ(0, driver.SendHttpGet("/axis-cgi/admin/param.cgi?action=list&group=Image.I0", reply));
    EXPECT_EQ("root.Image.I0.Stream.FPS=30\n", reply);
    ASSERT_EQ(0, driver.SendHttpPost("/cgi-bin/set.cgi?action=update&fps=5"));
    EXPECT_EQ("5", camera.Param("fps"));
    EXPECT_FALSE(camera.HasParam("action"));
}
