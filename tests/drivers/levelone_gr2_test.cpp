/*
 * Runs the level1gr2 driver against a fake camera whose settings sit behind one script, read with
 * action=list and changed with action=update. The tests check that the driver lists a group first,
 * writes just the parameters that differ, pauses after certain writes, and remembers a codec pair
 * only once the camera has accepted it. Presets and lens moves go to separate operator scripts. A
 * Gr2Camera must have its routes and parameters in place before the driver call, since the tests
 * then compare the recorded requests, sleeps and results as exact values.
 */
#include "drivers/camapi-levelone-gr2.h"

#include "support/catalogdriver.h"

#include <gtest/gtest.h>

#include <climits>
#include <list>
#include <map>
#include <string>
#include <vector>

namespace {

// The preset count of 4 makes 0 to 3 the valid preset numbers and makes GetPresets expect four
// labels. Tests replace this text with a shorter one to take capabilities away.
const char kModel[] =
    "mjpeg=http\nmpeg4=rtsp\npan=yes\ntilt=yes\nzoom=yes\npreset=4\naudio_format=G711,AAC\n";
const char kScript[] = "/cgi-bin/admin/param";

std::string List(const std::string& group)
{
    return std::string(kScript) + "?action=list&group=" + group;
}

// The pairs must be given in the alphabetical order the driver sends them in, since targets are
// compared as whole strings. Their names lack the "root." that listings show.
std::string Update(const std::string& pairs)
{
    return std::string(kScript) + "?action=update&" + pairs;
}

struct Gr2Camera : CatalogDriver {
    explicit Gr2Camera(const std::string& model = kModel) : CatalogDriver("level1gr2", model) {}
    // "root." listings by group; updates name the parameters without it.
    void Serve()
    {
        FakeParamStyle tree;
        // A list request is narrowed by its group item. The prefix links the two spellings: the
        // stored "root.Image.I0.MJPEG.FPS" is updated as "Image.I0.MJPEG.FPS". The action item is
        // ignored so that it is not stored as a parameter.
        tree.groupItem = "group";
        tree.keyPrefix = "root.";
        tree.ignored = {"action"};
        camera.ServeStore("GET", kScript, tree);
    }
    void Resolutions(const std::string& value) { camera.SetParam("root.Properties.Image.Resolution", value); }
    // Resolution and rate go to both codecs, and mp4 fills both the minimum and the maximum
    // compression. A test that wants one of them to differ or be missing changes it afterwards.
    void Image(const std::string& reso, const std::string& fps, const std::string& jpg,
               const std::string& mode, const std::string& mp4)
    {
        camera.SetParam("root.Image.I0.MJPEG.Resolution", reso);
        camera.SetParam("root.Image.I0.MPEG4.Resolution", reso);
        camera.SetParam("root.Image.I0.MJPEG.FPS", fps);
        camera.SetParam("root.Image.I0.MPEG4.FPS", fps);
        camera.SetParam("root.Image.I0.MJPEG.Compression", jpg);
        camera.SetParam("root.Image.I0.MPEG4.RateControl.Mode", mode);
        camera.SetParam("root.Image.I0.MPEG4.RateControl.MinCompression", mp4);
        camera.SetParam("root.Image.I0.MPEG4.RateControl.MaxCompression", mp4);
    }
    LevelOneGr2API& Driver() { return CatalogAs<LevelOneGr2API>(*this); }
};

} // namespace

TEST(LevelOneGr2, FactoryMakesIt)
{
    Gr2Camera t;
    ASSERT_NE(nullptr, dynamic_cast<LevelOneGr2API*>(t.driver.get()));
}

TEST(LevelOneGr2, ResolutionListAndSizeWords)
{
    // An entry counts only if a comma ends it. "704x480,352x240,176x120" therefore loses its last
    // size and "640x480" gives an empty list, while an empty entry between two commas is kept.
    struct Split {
        const char* value;
        std::list<std::string> entries;
    } splits[] = {
        {"704x480,352x240,176x120", {"704x480", "352x240"}},
        {"640x480,320x240,", {"640x480", "320x240"}},
        {"640x480", {}},
        {"704x576,,352x288,", {"704x576", "", "352x288"}},
        {"", {}},
    };
    for (const Split& s : splits) {
        Gr2Camera t;
        t.Serve();
        t.Resolutions(s.value);
        // The old entry shows that the caller's list is replaced and not appended to. The failing
        // read further down expects it to be cleared as well.
        std::list<std::string> entries = {"stale"};
        EXPECT_EQ(0, t.Driver().GetCamResoList(entries)) << s.value;
        EXPECT_EQ(s.entries, entries) << s.value;
    }
    Gr2Camera failing;
    failing.camera.Route("GET", kScript, FakeReply::Status(401, "No"));
    std::list<std::string> entries = {"stale"};
    EXPECT_EQ(RET_CAMAPI_AUTH, failing.Driver().GetCamResoList(entries));
    EXPECT_TRUE(entries.empty());
    // When the list cannot be read, the word comes back unchanged. That differs from a list that
    // was read but is empty, which gives the 480-line sizes below.
    EXPECT_EQ("CIF", failing.Driver().GetRealResoText("CIF"));

    // D1, CIF and QCIF become 576-line sizes when the camera lists one of 704x576, 352x288 or
    // 176x144, and 480-line sizes otherwise, even if the result itself is not listed:
    // "640x480,320x240," turns D1 into 704x480. Other words pass through unchanged, and the match
    // is case-sensitive, so "cif" stays "cif".
    struct Word {
        const char* list;
        const char* word;
        const char* value;
    } words[] = {
        {"704x576,352x288,", "D1", "704x576"},  {"352x288,", "CIF", "352x288"},
        {"176x144,", "QCIF", "176x144"},        {"640x480,320x240,", "D1", "704x480"},
        {"640x480,320x240,", "CIF", "352x240"}, {"704x480,", "QCIF", "176x120"},
        {"704x576,", "640x480", "640x480"},     {"704x576,", "cif", "cif"},
        {"704x576", "D1", "704x480"},   // an empty list: the 480-line sizes
    };
    for (const Word& w : words) {
        Gr2Camera t;
        t.Serve();
        t.Resolutions(w.list);
        EXPECT_EQ(w.value, t.Driver().GetRealResoText(w.word)) << w.list << " " << w.word;
    }
}

TEST(LevelOneGr2, CodecPairSwitchesTheRtspServer)
{
    // MJPEG over HTTP needs the RTSP server off and MPEG-4 over RTSP needs it on. The state is
    // read first and written only if it is the wrong one, so a camera that already fits gets no
    // update and no pause.
    struct Case {
        const char* name;
        VIDEO_TYPE video;
        STREAMING_TYPE streaming;
        const char* enabled;
        int result;
        const char* write;   // null: none
    } cases[] = {
        {"MJPEG, RTSP on", VIDEO_TYPE_MJPEG, STREAMING_TYPE_HTTP, "1", 0,
         "General.Network.RTSP.Enabled=0"},
        {"MJPEG, RTSP off", VIDEO_TYPE_MJPEG, STREAMING_TYPE_HTTP, "0", 0, nullptr},
        {"MPEG-4, RTSP off", VIDEO_TYPE_MPEG4, STREAMING_TYPE_RTSP, "0", 0,
         "General.Network.RTSP.Enabled=1"},
        {"H.264", VIDEO_TYPE_H264, STREAMING_TYPE_RTSP, "0", RET_CAMAPI_NOT_POSSIBLE, nullptr},
    };
    for (const Case& c : cases) {
        Gr2Camera t;
        t.Serve();
        t.camera.SetParam("root.General.Network.RTSP.Enabled", c.enabled);
        // The two pairs take their ports from different parameters: MJPEG uses the viewer port
        // 8080 and MPEG-4 the RTSP port 554.
        t.camera.SetParam("root.General.System.HTTPViewerPort2", "8080");
        t.camera.SetParam("root.General.Network.RTSP.R0.Port", "554");
        EXPECT_EQ(c.result, t.driver->SetVdoStmType(c.video, c.streaming)) << c.name;
        std::vector<std::string> targets = {List("General.Network.RTSP")};
        if (c.write)
            targets.push_back(Update(c.write));
        EXPECT_EQ(targets, t.Targets()) << c.name;
        // The 3 second wait belongs to the write; no write, no wait.
        EXPECT_EQ(c.write ? std::vector<long long>{3} : std::vector<long long>{}, t.SleepSeconds())
            << c.name;
        std::string path = "untouched";
        int port = -1;
        // Shows whether the pair was kept: after a refused codec the driver still has no stream to
        // describe and must leave path alone.
        int got = t.driver->GetLivePathPort(path, port);
        if (c.result == 0) {
            EXPECT_EQ(0, got) << c.name;
            EXPECT_EQ(c.video == VIDEO_TYPE_MJPEG ? "/video.mjpg" : "/video.mp4", path) << c.name;
            EXPECT_EQ(c.video == VIDEO_TYPE_MJPEG ? 8080 : 554, port) << c.name;
        } else {
            EXPECT_EQ(RET_CAMAPI_NOT_POSSIBLE, got) << c.name;
            EXPECT_EQ("untouched", path);
        }
    }

    Gr2Camera closed;
    CatalogServeFault(closed, "GET", kScript, CATALOG_FAULT_CLOSED);
    // H.264 would be refused anyway, but the connection error comes back instead, because the read
    // is made before the codec is judged.
    EXPECT_EQ(RET_CAMAPI_CONNECTION, closed.driver->SetVdoStmType(VIDEO_TYPE_H264, STREAMING_TYPE_RTSP));

    Gr2Camera refused;
    // Only updates are refused. The list request must still succeed, or the test would end at the
    // read and never reach the write.
    refused.camera.RouteItem("GET", kScript, "action", "update", FakeReply::Status(401, "No"));
    refused.Serve();
    refused.camera.SetParam("root.General.Network.RTSP.Enabled", "1");
    EXPECT_EQ(RET_CAMAPI_AUTH, refused.driver->SetVdoStmType(VIDEO_TYPE_MJPEG, STREAMING_TYPE_HTTP));
    EXPECT_TRUE(refused.clock.Sleeps().empty());
    std::string path;
    int port = 0;
    // The refused write also means the pair is not remembered, so no path is offered for a stream
    // the camera was not switched to.
    EXPECT_EQ(RET_CAMAPI_NOT_POSSIBLE, refused.driver->GetPathPort(path, port));
}

TEST(LevelOneGr2, EncoderSettings)
{
    Gr2Camera t;
    ASSERT_TRUE(t.camera.LoadDialogue(FakeCamera::DataPath("levelone/gr2-image.dialogue")));
    // D1 has to be translated, hence the second read for the resolution list, and ends up as
    // 704x576. Compression is absent from the expected update, as quality 3 already matches the
    // camera. All changes for both codecs travel in one update, followed by a single pause.
    EXPECT_EQ(0, t.driver->SetStream("D1", "25", "3"));
    EXPECT_EQ((std::vector<std::string>{
                  List("Image.I0"), List("Properties.Image.Resolution"),
                  Update("Image.I0.MJPEG.FPS=25&Image.I0.MJPEG.Resolution=704x576&"
                         "Image.I0.MPEG4.FPS=25&Image.I0.MPEG4.RateControl.Mode=vbr&"
                         "Image.I0.MPEG4.Resolution=704x576")}),
              t.Targets());
    EXPECT_EQ(std::vector<long long>{3}, t.SleepSeconds());

    Gr2Camera same;
    same.Serve();
    // Quality 5 stands for compression 10 in MJPEG and 6 in MPEG-4, and the mode is already vbr,
    // so nothing differs. With no resolution asked for, the resolution list is not read either.
    same.Image("640x480", "30", "10", "vbr", "6");
    EXPECT_EQ(0, same.driver->SetLiveStream("", "", "5"));
    EXPECT_EQ(std::vector<std::string>{List("Image.I0")}, same.Targets());
    EXPECT_TRUE(same.clock.Sleeps().empty());

    Gr2Camera quality;
    quality.Serve();
    // A lower quality level means more compression: level 1 gives 90 for MJPEG and 30 for MPEG-4.
    // The MPEG-4 value is written to both the minimum and the maximum, which pins it.
    quality.Image("640x480", "30", "50", "vbr", "18");
    EXPECT_EQ(0, quality.driver->SetLiveStream("", "", "1"));
    EXPECT_EQ(Update("Image.I0.MJPEG.Compression=90&Image.I0.MPEG4.RateControl.MaxCompression=30&"
                     "Image.I0.MPEG4.RateControl.MinCompression=30"),
              quality.Targets().back());
}

TEST(LevelOneGr2, EncoderFailuresStoreNothing)
{
    Gr2Camera m;
    m.Serve();
    m.Image("640x480", "30", "50", "vbr", "18");
    // The listing must be complete even if the call changes something else: only the rate is
    // requested here, yet the missing compression limit stops it after the read.
    m.camera.EraseParam("root.Image.I0.MPEG4.RateControl.MaxCompression");
    EXPECT_EQ(RET_CAMAPI_KEY_MISSING, m.driver->SetStream("", "10", ""));
    EXPECT_EQ(1u, m.Targets().size());

    Gr2Camera f;
    // The list still works and the update fails, so the error is returned and the pause that
    // follows a good write is skipped.
    f.camera.RouteItem("GET", kScript, "action", "update", FakeReply::Status(500, "E"));
    f.Serve();
    f.Image("640x480", "30", "50", "vbr", "18");
    EXPECT_EQ(RET_CAMAPI_HTTP_ERROR, f.driver->SetStream("", "10", ""));
    EXPECT_TRUE(f.clock.Sleeps().empty());

    // Each fault comes paired with the result code the driver must return for it.
    for (const CatalogFaultResult& x : CatalogGetFaults()) {
        Gr2Camera t;
        CatalogServeFault(t, "GET", kScript, x.fault);
        EXPECT_EQ(x.result, t.driver->SetStream("640x480", "", "")) << CatalogFaultName(x.fault);
    }
    // Both are refused before any request: "0" is not a quality level, and the other would add a
    // parameter of its own to the update.
    for (const char* quality : {"0", "3&Image.I0.MJPEG.FPS=1"}) {
        Gr2Camera u;
        u.Serve();
        EXPECT_EQ(RET_CAMAPI_BAD_ARGUMENT, u.driver->SetStream("", "", quality));
        EXPECT_TRUE(u.Targets().empty());
    }
}

TEST(LevelOneGr2, PathsAndSnapshot)
{
    Gr2Camera t;
    t.Serve();
    // RTSP is already on, so the pair is accepted without a write. The RTSP port is deliberately
    // not stored, which makes GetPathPort fail after it has filled path but before it touches
    // port.
    t.camera.SetParam("root.General.Network.RTSP.Enabled", "1");
    ASSERT_EQ(0, t.driver->SetVdoStmType(VIDEO_TYPE_MPEG4, STREAMING_TYPE_RTSP));
    std::string path;
    int port = -1;
    EXPECT_EQ(RET_CAMAPI_KEY_MISSING, t.driver->GetPathPort(path, port));
    EXPECT_EQ("/video.mp4", path);
    EXPECT_EQ(-1, port);

    // No SetVdoStmType has been made on this driver, so there is no pair to build a path from.
    Gr2Camera fresh;
    path = "untouched";
    EXPECT_EQ(RET_CAMAPI_NOT_POSSIBLE, fresh.driver->GetPathPort(path, port));
    EXPECT_EQ("untouched", path);

    // The driver requests this script itself and waits 1 second before it hands out the snapshot
    // path, which is a different one: /jpg/image.jpg.
    fresh.camera.Route("GET", "/cgi-bin/jpg/image", FakeReply::Ok("x"));
    SHOT_METHOD method = SHOT_METHOD_NONE;
    ASSERT_EQ(0, fresh.driver->GetShotPathPort(path, port, method));
    EXPECT_EQ("/jpg/image.jpg", path);
    EXPECT_EQ(fresh.camera.port(), port);
    EXPECT_EQ(SHOT_METHOD_HTTP_GET, method);
    EXPECT_EQ(std::vector<long long>{1}, fresh.SleepSeconds());

    // If that first request is refused, there is no wait and path, port and method all keep the
    // caller's values.
    Gr2Camera refused;
    refused.camera.Route("GET", "/cgi-bin/jpg/image", FakeReply::Status(401, "No"));
    path = "untouched";
    port = -1;
    method = SHOT_METHOD_NONE;
    EXPECT_EQ(RET_CAMAPI_AUTH, refused.driver->GetShotPathPort(path, port, method));
    EXPECT_EQ("untouched", path);
    EXPECT_EQ(-1, port);
    EXPECT_EQ(SHOT_METHOD_NONE, method);
    EXPECT_TRUE(refused.clock.Sleeps().empty());
}

TEST(LevelOneGr2, MotionWindow)
{
    // Window M1 being on is enough to leave everything alone, but only the exact text "yes"
    // counts: "Yes" still leads to a write. Otherwise M0 is switched on over the full picture. The
    // resolution list gives its size: 704x576 or 704x480 for those families, and 640x480 for
    // another list or an empty one.
    struct Case {
        const char* name;
        const char* m1;
        const char* list;
        const char* write;   // null: none
    } cases[] = {
        {"M1 on", "yes", "704x576,", nullptr},
        {"576 lines", "no", "704x576,352x288,", "Motion.M0.Bottom=576&Motion.M0.Enabled=yes&"
                                                "Motion.M0.Left=0&Motion.M0.Right=704&Motion.M0.Top=0"},
        {"480 lines", "Yes", "352x240,", "Motion.M0.Bottom=480&Motion.M0.Enabled=yes&"
                                         "Motion.M0.Left=0&Motion.M0.Right=704&Motion.M0.Top=0"},
        {"another", "no", "640x480,", "Motion.M0.Bottom=480&Motion.M0.Enabled=yes&"
                                      "Motion.M0.Left=0&Motion.M0.Right=640&Motion.M0.Top=0"},
        {"empty list", "no", "704x576", "Motion.M0.Bottom=480&Motion.M0.Enabled=yes&"
                                        "Motion.M0.Left=0&Motion.M0.Right=640&Motion.M0.Top=0"},
    };
    for (const Case& c : cases) {
        Gr2Camera t;
        t.Serve();
        t.camera.SetParam("root.Motion.M0.Enabled", "no");
        t.camera.SetParam("root.Motion.M1.Enabled", c.m1);
        t.camera.SetParam("root.Motion.M2.Enabled", "no");
        t.Resolutions(c.list);
        EXPECT_EQ(0, t.driver->SetMotion()) << c.name;
        std::vector<std::string> targets = {List("Motion")};
        // The resolution list is fetched only once a write is known to be needed.
        if (c.write) {
            targets.push_back(List("Properties.Image.Resolution"));
            targets.push_back(Update(c.write));
        }
        EXPECT_EQ(targets, t.Targets()) << c.name;
        EXPECT_TRUE(t.clock.Sleeps().empty());
    }

    // Two windows listed only: 8, no write.
    Gr2Camera two;
    two.Serve();
    two.camera.SetParam("root.Motion.M0.Enabled", "no");
    two.camera.SetParam("root.Motion.M1.Enabled", "no");
    EXPECT_EQ(RET_CAMAPI_KEY_MISSING, two.driver->SetMotion());
    EXPECT_EQ(1u, two.Targets().size());
}

TEST(LevelOneGr2, DetectionParameters)
{
    // Inputs are capped at 100 before scaling, so INT_MAX cannot overflow; sensitivity is then
    // multiplied by 5 and threshold by 10. With 30 and 40 the results are 150 and 400: 150 is
    // already stored, so only the threshold is sent. A negative input leaves its parameter as it
    // is.
    struct SetCase {
        int a, b;
        const char* write;   // null: none
    } sets[] = {
        {30, 40, "Motion.M0.Threshold=400"},
        {200, 150, "Motion.M0.Sensitivity=500&Motion.M0.Threshold=1000"},
        {INT_MAX, INT_MAX, "Motion.M0.Sensitivity=500&Motion.M0.Threshold=1000"},
        {-1, -1, nullptr},
        {10, -5, "Motion.M0.Sensitivity=50"},   // "050" is another text
    };
    for (const SetCase& s : sets) {
        Gr2Camera t;
        t.Serve();
        // "050" equals 50 as a number, but the comparison is made on text, so the 10 case still
        // has to write.
        t.camera.SetParam("root.Motion.M0.Sensitivity", s.a == 10 ? "050" : "150");
        t.camera.SetParam("root.Motion.M0.Threshold", "300");
        EXPECT_EQ(0, t.driver->SetMDParam(s.a, s.b, 0, 0)) << s.a << " " << s.b;
        std::vector<std::string> targets = {List("Motion.M0")};
        if (s.write)
            targets.push_back(Update(s.write));
        EXPECT_EQ(targets, t.Targets()) << s.a << " " << s.b;
    }

    // The reverse scaling divides as integers and caps at 100: 250 / 5 = 50, 999 / 10 = 99, 600 /
    // 5 = 120 becomes 100. There is no lower bound, so -20 gives -4, and text that is not a number
    // reads as 0. The last two outputs are set to -1.
    struct GetCase {
        const char* sensitivity;
        const char* threshold;
        int a, b;
    } gets[] = {{"250", "999", 50, 99}, {"600", "2000", 100, 100}, {"-20", "x", -4, 0}};
    for (const GetCase& g : gets) {
        Gr2Camera t;
        t.Serve();
        t.camera.SetParam("root.Motion.M0.Sensitivity", g.sensitivity);
        t.camera.SetParam("root.Motion.M0.Threshold", g.threshold);
        int a = 9, b = 9, c = 9, d = 9;
        ASSERT_EQ(0, t.driver->GetMDParam(a, b, c, d));
        EXPECT_EQ(g.a, a);
        EXPECT_EQ(g.b, b);
        EXPECT_EQ(-1, c);
        EXPECT_EQ(-1, d);
    }
    Gr2Camera missing;
    missing.Serve();
    // Only one of the two parameters is stored. The outputs must stay at 9, so nothing may be
    // assigned until both have been found.
    missing.camera.SetParam("root.Motion.M0.Sensitivity", "250");
    int a = 9, b = 9, c = 9, d = 9;
    EXPECT_EQ(RET_CAMAPI_KEY_MISSING, missing.driver->GetMDParam(a, b, c, d));
    EXPECT_EQ(9, a);
    EXPECT_EQ(9, d);
}

TEST(LevelOneGr2, PresetRequests)
{
    // 5 bytes of marker plus 25 letters make 30 bytes, the longest name accepted; one more is
    // refused without a request.
    const std::string name30 = "kyvo2" + std::string(25, 'b');
    // A stored name must start with "kyvo" and its own number, so number 2 cannot be stored as
    // "kyvo3"; deleting accepts any name. Storing removes the old name first. A 500 reply to a
    // preset request counts as done, whereas a 401 on the removal stops the store from being sent.
    // In the query a space becomes "+" and "&" becomes "%26".
    struct Case {
        const char* name;
        const char* model;
        int op;   // 0 store, 1 delete, 2 recall
        int number;
        std::string preset;
        int status;
        int result;
        std::vector<std::string> targets;
    } cases[] = {
        {"store: removal then store, 6 is done", kModel, 0, 2, "kyvo2 Gate", 500, 0,
         {"/cgi-bin/operator/ptzconfig?removeserverpresetname=kyvo2+Gate",
          "/cgi-bin/operator/ptzconfig?setserverpresetname=kyvo2+Gate"}},
        {"30 bytes", kModel, 0, 2, name30, 200, 0,
         {"/cgi-bin/operator/ptzconfig?removeserverpresetname=" + name30,
          "/cgi-bin/operator/ptzconfig?setserverpresetname=" + name30}},
        {"31 bytes", kModel, 0, 2, name30 + "b", 200, RET_CAMAPI_BAD_ARGUMENT, {}},
        {"another marker", kModel, 0, 2, "kyvo3", 200, RET_CAMAPI_BAD_ARGUMENT, {}},
        {"number = count", kModel, 0, 4, "kyvo4", 200, RET_CAMAPI_BAD_ARGUMENT, {}},
        {"no presets", "mjpeg=http\n", 0, 0, "kyvo0", 200, RET_CAMAPI_NOT_POSSIBLE, {}},
        {"removal refused", kModel, 0, 1, "kyvo1", 401, RET_CAMAPI_AUTH,
         {"/cgi-bin/operator/ptzconfig?removeserverpresetname=kyvo1"}},
        {"delete any name", kModel, 1, 3, "Door&1", 200, 0,
         {"/cgi-bin/operator/ptzconfig?removeserverpresetname=Door%261"}},
        {"recall", kModel, 2, 0, "kyvo0", 500, 0,
         {"/cgi-bin/operator/ptzset?gotoserverpresetname=kyvo0"}},
        {"recall without presets", "mjpeg=http\n", 2, 0, "kyvo0", 200, RET_CAMAPI_NOT_POSSIBLE, {}},
    };
    for (const Case& c : cases) {
        Gr2Camera t(c.model);
        // One reply serves both scripts, so in the 500 case the removal and the store both fail,
        // and both are taken as done.
        FakeReply reply = c.status == 200 ? FakeReply::Ok("OK\n") : FakeReply::Status(c.status, "E");
        t.camera.Route("GET", "/cgi-bin/operator/ptzconfig", reply);
        t.camera.Route("GET", "/cgi-bin/operator/ptzset", reply);
        int result = c.op == 0   ? t.driver->SetPreset(c.number, c.preset)
                     : c.op == 1 ? t.driver->DelPreset(c.number, c.preset)
                                 : t.driver->LensPreset(c.number, c.preset);
        EXPECT_EQ(c.result, result) << c.name;
        EXPECT_EQ(c.targets, t.Targets()) << c.name;
    }
}

TEST(LevelOneGr2, GetPresetsKeysTheRecordersPresetsByTheNumberInTheirNames)
{
    // The camera files a preset in a slot of its own: slot 3 may hold a
    // foreign preset, and the recorder's preset 2 may sit in slot 1.
    struct Case {
        const char* name;
        std::vector<std::string> labels;    // slots 0 to 3
        std::map<int, std::string> presets;
    };
    // The key is the number in the label, not the slot: "kyvo2 Gate" in slot 1 is preset 2. Empty
    // slots ("None"), other names, and numbers outside 0 to 3 such as "kyvo4" and "kyvo-1" are
    // left out. When two slots carry the same number, the lower slot is kept.
    const Case cases[] = {
        {"foreign preset in slot 3 offers no stop", {"None", "None", "None", "Door"}, {}},
        {"own preset filed in another slot keeps its number",
         {"None", "kyvo2 Gate", "None", "None"}, {{2, "kyvo2 Gate"}}},
        {"own and foreign side by side", {"kyvo3", "Door", "None", "kyvo0 Hall"},
         {{0, "kyvo0 Hall"}, {3, "kyvo3"}}},
        {"number beyond the preset count is foreign", {"kyvo4", "kyvo-1", "None", "None"}, {}},
        {"the lower slot wins a number filed twice", {"None", "kyvo1 a", "kyvo1 b", "None"},
         {{1, "kyvo1 a"}}},
    };
    for (const Case& c : cases) {
        Gr2Camera t;
        t.Serve();
        for (size_t slot = 0; slot < c.labels.size(); ++slot)
            t.camera.SetParam("root.PTZ.PresetPos.P" + std::to_string(slot) + ".Label",
                              c.labels[slot]);
        std::map<int, std::string> presets;
        ASSERT_EQ(0, t.driver->GetPresets(presets)) << c.name;
        EXPECT_EQ(c.presets, presets) << c.name;
        EXPECT_EQ(std::vector<std::string>{List("PTZ.PresetPos")}, t.Targets()) << c.name;
    }
}

TEST(LevelOneGr2, GetPresetsKeepsTheCallersEntriesAndFailsWhole)
{
    Gr2Camera t;
    t.Serve();
    t.camera.SetParam("root.PTZ.PresetPos.P0.Label", "None");
    t.camera.SetParam("root.PTZ.PresetPos.P1.Label", "kyvo1");
    t.camera.SetParam("root.PTZ.PresetPos.P2.Label", "None");
    t.camera.SetParam("root.PTZ.PresetPos.P3.Label", "Door");
    // Found presets are merged into the caller's map: 1 is overwritten, while 0 and 7 stay, even
    // though slot 0 reads "None".
    std::map<int, std::string> presets = {{0, "caller's"}, {1, "old"}, {7, "other"}};
    ASSERT_EQ(0, t.driver->GetPresets(presets));
    EXPECT_EQ((std::map<int, std::string>{{0, "caller's"}, {1, "kyvo1"}, {7, "other"}}), presets);

    // With one of the four labels gone the whole call fails, and the map must not receive the
    // "kyvo1" that was still readable.
    t.camera.EraseParam("root.PTZ.PresetPos.P3.Label");
    std::map<int, std::string> kept = {{5, "x"}};
    EXPECT_EQ(RET_CAMAPI_KEY_MISSING, t.driver->GetPresets(kept));
    EXPECT_EQ((std::map<int, std::string>{{5, "x"}}), kept);

    // A last label cut at the reply limit is not read as a shorter one.
    std::string listing = "root.PTZ.PresetPos.P0.Label=None\nroot.PTZ.PresetPos.P1.Label=None\n"
                          "root.PTZ.PresetPos.P2.Label=None\n";
    std::string filler;
    while (filler.size() + listing.size() < 8192 - 36)
        filler += "root.PTZ.Other=0\n";
    // Listing and filler, with the newline added next, come to 8157 bytes. The first 8192 bytes
    // therefore hold only 35 of the last line's 39, ending in "kyvo3 G", which would pass for a
    // valid label if the cut went unnoticed.
    filler.resize(8192 - 36 - listing.size(), 'x');
    filler += "\n";
    Gr2Camera cut;
    cut.camera.Route("GET", kScript,
                     FakeReply::Ok(listing + filler + "root.PTZ.PresetPos.P3.Label=kyvo3 Gate\n"));
    std::map<int, std::string> none;
    EXPECT_EQ(RET_CAMAPI_KEY_MISSING, cut.driver->GetPresets(none));
    EXPECT_TRUE(none.empty());

    Gr2Camera without("mjpeg=http\n");
    EXPECT_EQ(RET_CAMAPI_NOT_POSSIBLE, without.driver->GetPresets(none));
    EXPECT_TRUE(without.Targets().empty());
}

TEST(LevelOneGr2, MovesAndAudio)
{
    // Zoom uses its own query item, 1 for in and 0 for out, while home is sent as a move.
    struct Move {
        PTZ_TYPE type;
        const char* command;
    } moves[] = {{PTZ_PAN_LEFT, "move=left"}, {PTZ_PAN_RIGHT, "move=right"}, {PTZ_TILT_UP, "move=up"},
                 {PTZ_TILT_DOWN, "move=down"}, {PTZ_ZOOM_IN, "zoom=1"},     {PTZ_ZOOM_OUT, "zoom=0"},
                 {PTZ_HOME, "move=home"}};
    for (const Move& m : moves) {
        Gr2Camera t;
        t.camera.Route("GET", "/cgi-bin/operator/ptzset", FakeReply::Ok("OK\n"));
        EXPECT_EQ(0, t.driver->LensPTZ(m.type));
        EXPECT_EQ(std::vector<std::string>{std::string("/cgi-bin/operator/ptzset?") + m.command},
                  t.Targets());
    }
    Gr2Camera failing;
    // A 500 reply is an error for a lens move, unlike for the preset requests.
    failing.camera.Route("GET", "/cgi-bin/operator/ptzset", FakeReply::Status(500, "E"));
    EXPECT_EQ(RET_CAMAPI_HTTP_ERROR, failing.driver->LensPTZ(PTZ_ZOOM_IN));
    // Zoom is a capability of its own: having pan alone does not allow it, and the refusal comes
    // before any request.
    Gr2Camera fixed("mjpeg=http\npan=yes\n");
    EXPECT_EQ(RET_CAMAPI_NOT_POSSIBLE, fixed.driver->LensPTZ(PTZ_ZOOM_IN));
    EXPECT_TRUE(fixed.Targets().empty());

    // The encoding is compared with the camera's lower-case text and written only if it differs.
    // G.726 is not in the model's formats and is refused, but only after the read, so the list
    // request is expected in each case.
    struct Audio {
        AUDIO_TYPE audio;
        const char* encoding;
        int result;
        const char* write;
    } audios[] = {{AUDIO_TYPE_AAC, "g711", 0, "Audio.AudioSource.A0.AudioEncoding=aac"},
                  {AUDIO_TYPE_AAC, "aac", 0, nullptr},
                  {AUDIO_TYPE_G726, "g711", RET_CAMAPI_BAD_ARGUMENT, nullptr}};
    for (const Audio& a : audios) {
        Gr2Camera t;
        t.Serve();
        t.camera.SetParam("root.Audio.AudioSource.A0.AudioEncoding", a.encoding);
        EXPECT_EQ(a.result, t.driver->SetAudio(a.audio));
        std::vector<std::string> targets = {List("Audio.AudioSource")};
        if (a.write)
            targets.push_back(Update(a.write));
        EXPECT_EQ(targets, t.Targets());
    }
    // A model without audio formats turns the call into a success that sends nothing.
    Gr2Camera mute("mjpeg=http\n");
    EXPECT_EQ(0, mute.driver->SetAudio(AUDIO_TYPE_G711));
    EXPECT_TRUE(mute.Targets().empty());
}

TEST(LevelOneGr2, OneParameterByName)
{
    Gr2Camera t;
    t.Serve();
    t.camera.SetParam("root.General.System.HTTPViewerPort2", "8080");
    std::string value = "untouched";
    // Reading takes the full name with "root." and sends it as a bare query item instead of a
    // group, while SetParam below takes the name without the prefix. A missing parameter returns
    // an error and leaves value as it was.
    ASSERT_EQ(0, t.Driver().GetParam("root.General.System.HTTPViewerPort2", value));
    EXPECT_EQ("8080", value);
    EXPECT_EQ(RET_CAMAPI_KEY_MISSING, t.Driver().GetParam("root.Missing", value));
    EXPECT_EQ("8080", value);
    EXPECT_EQ(0, t.Driver().SetParam("General.System.HTTPViewerPort2", "81"));
    EXPECT_EQ((std::vector<std::string>{
                  std::string(kScript) + "?action=list&root.General.System.HTTPViewerPort2",
                  std::string(kScript) + "?action=list&root.Missing",
                  Update("General.System.HTTPViewerPort2=81")}),
              t.Targets());
    // The update named the parameter without "root.", yet it must land on the same entry that was
    // read above.
    EXPECT_EQ("81", t.camera.Param("root.General.System.HTTPViewerPort2"));
}
