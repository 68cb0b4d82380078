/*
 * Drives PanasonicGr2API against a fake camera and checks its result codes, the paths it hands out
 * and the exact requests it sends. Gr2 joins the camera to a driver made from model text; a test
 * seeds parameters, calls the driver, then compares Targets() with an expected list, so an extra,
 * missing or reordered request fails. Settings live in the fake's parameter store, which getdata
 * lists and set_jpeg updates. Routes added before Serve() win over the ones it adds, which is how
 * the failure tests replace a single reply. Clear() between steps confines a comparison to the
 * requests that follow it.
 */
#include "drivers/camapi-panasonic-gr2.h"
#include "drivers/samplecatalogue.h"
#include "foundation/camapienums.h"
#include "support/catalogdriver.h"
#include "support/logsearch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

typedef std::vector<std::string> Targets;

// Four presets, pan and tilt but no zoom: the preset tests take 1 to 4 as valid numbers, and the
// lens test expects both zoom moves to be refused.
const char kModel[] = "mjpeg=http\npreset=4\npan=yes\ntilt=yes\nzoom=no\n";
// Common start of the motion requests. Tests append &preno=1, with &area_sens before it when the
// sensitivity has to change.
const char kArea[] = "/cgi-bin/set_vmdarea?area1_ulx=0&area1_uly=56&area1_brx=638&area1_bry=438"
                     "&area1_state=enable";

// With serve false a test can add its own routes first and call Serve() afterwards, or do without
// the usual routes. The two parameters are seeded either way.
struct Gr2 : CatalogDriver {
    explicit Gr2(const std::string& model = kModel, bool serve = true)
        : CatalogDriver("panasonicgr2", model)
    {
        // Stored values carry a lead character that the driver drops on reading, so =4 is read as
        // quality 4.
        camera.SetParam("LIVEQUAL", "=4");
        camera.SetParam("VMDSENSE", "[mid]");
        if (serve)
            Serve();
    }
    void Serve()
    {
        FakeParamStyle list;
        list.listAll = true;
        list.stores = false;
        list.format = "%k,%v";
        camera.ServeStore("GET", "/cgi-bin/getdata", list);
        camera.Route("GET", "/cgi-bin/getuid", FakeReply::Ok("UID=u1\n"));
        // Writes the new level back with its lead character, so the next getdata shows it. The
        // test that expects no second write of the same quality depends on this.
        camera.Route("GET", "/cgi-bin/set_jpeg", [this](const FakeCameraRequest& r) {
            std::string level;
            r.Item("jpeg_quality", &level);
            camera.SetParam("LIVEQUAL", "=" + level);
            return FakeReply::Ok("OK\n");
        });
        // These paths answer OK but change nothing in the store, so a test that needs another
        // VMDSENSE has to set it itself.
        for (const char* path : {"/cgi-bin/set_vmdarea", "/cgi-bin/camposiset",
                                 "/cgi-bin/set_preposi", "/cgi-bin/camctrl"})
            camera.Route("GET", path, FakeReply::Ok("OK\n"));
    }
    PanasonicGr2API& api() { return CatalogAs<PanasonicGr2API>(*this); }
};

} // namespace

TEST(PanasonicGr2Words, SensitivityBandsBothWays)
{
    Gr2 t;
    // Covers both edges of the bands: 0-15 low, 16-30 mid, 31-45 high, 46-60 high3, 61-75 high2,
    // and high1 from 76 with no upper limit. A negative number has no word. The numbered words run
    // downwards as sensitivity rises.
    struct Case {
        int number;
        const char* word;
    } cases[] = {{-1, ""},        {0, "low"},       {15, "low"},     {16, "mid"},
                 {30, "mid"},     {31, "high"},     {45, "high"},    {46, "high3"},
                 {60, "high3"},   {61, "high2"},    {75, "high2"},   {76, "high1"},
                 {1000, "high1"}};
    for (const Case& c : cases)
        EXPECT_EQ(c.word, t.api().SenIntToStrText(c.number)) << c.number;
    // A word turns back into the top of its band, 100 for high1, so mid gives 30 and 30 gives mid
    // again. Matching is exact: a different case or an unknown word gives 0, the same as the empty
    // text.
    struct Back {
        const char* word;
        int number;
    } backs[] = {{"low", 15}, {"mid", 30}, {"high", 45}, {"high3", 60}, {"high2", 75},
                 {"high1", 100}, {"", 0}, {"High1", 0}, {"high4", 0}};
    for (const Back& b : backs)
        EXPECT_EQ(b.number, t.api().SenStrToIntText(b.word)) << b.word;
    EXPECT_EQ("320", t.api().GetRealResoText("QVGA"));
    EXPECT_EQ("640", t.api().GetRealResoText("640x480"));
    EXPECT_EQ("", t.api().GetRealResoText("800x600"));
    // Quality words run against the camera's scale: 5 becomes 0 here, and 1 becomes 9 in the
    // shipped model test. A word outside the table gives the empty text.
    EXPECT_EQ("0", t.api().GetRealQualText("5"));
    EXPECT_EQ("", t.api().GetRealQualText("6"));
}

TEST(PanasonicGr2Params, LeadCharacterDroppedAndEmptyValues)
{
    Gr2 t("mjpeg=http\n", false);
    ASSERT_TRUE(t.camera.LoadDialogue(FakeCamera::DataPath("panasonic/gr2-getdata.dialogue")));
    std::string value = "u";
    EXPECT_EQ(0, t.api().GetParam("LIVEQUAL", value));
    EXPECT_EQ("4", value);
    // A parameter that is not listed gives 8 and leaves the caller's text alone, so the 4 from the
    // read before is still there.
    EXPECT_EQ(8, t.api().GetParam("MISSING", value));
    EXPECT_EQ("4", value);
    int s = 0, th = 0, a = 0, o = 0;
    EXPECT_EQ(0, t.driver->GetMDParam(s, th, a, o));
    // Sensitivity is the one value this driver supplies; the other three are set to -1 rather than
    // left at 0.
    EXPECT_EQ((std::vector<int>{75, -1, -1, -1}), (std::vector<int>{s, th, a, o}));

    // A value found empty reads as the empty text; the sensitivity then as 0.
    for (const char* stored : {"", "=", "x"}) {
        // The first character is dropped whatever it is, so "=" and "x" both come out empty, and
        // "" has nothing to drop. All three count as found, with result 0 instead of the 8 of a
        // missing name.
        Gr2 e;
        e.camera.SetParam("LIVEQUAL", stored);
        e.camera.SetParam("VMDSENSE", stored);
        EXPECT_EQ(0, e.api().GetParam("LIVEQUAL", value));
        EXPECT_EQ("", value);
        EXPECT_EQ(0, e.driver->GetMDParam(s, th, a, o));
        EXPECT_EQ(0, s);
    }
}

TEST(PanasonicGr2Paths, AFreshUidForEveryStreamPath)
{
    Gr2 t("mjpeg=http\n", false);
    ASSERT_TRUE(t.camera.LoadDialogue(FakeCamera::DataPath("panasonic/gr2-getdata.dialogue")));
    t.driver->SetVdoStmType(VIDEO_TYPE_MJPEG, STREAMING_TYPE_HTTP);
    std::string path;
    int port = 0;
    EXPECT_EQ(0, t.driver->GetPathPort(path, port));
    // The path has no leading slash, and framerate and resolution are left out until a stream call
    // has stored them.
    EXPECT_EQ("cgi-bin/jpeg?connect=start&UID=7f3a01&ch=1", path);
    EXPECT_EQ(t.camera.port(), port);
    EXPECT_EQ("Basic YWRtaW46cHc=", t.camera.Requests()[0].authorization);
    EXPECT_EQ(0, t.driver->SetLiveStream("QVGA", "10", ""));
    EXPECT_EQ(0, t.driver->GetLivePathPort(path, port));
    EXPECT_EQ("cgi-bin/jpeg?connect=start&framerate=10&resolution=320&UID=7f3a02&ch=1", path);
    // The second path asks getuid again and gets 7f3a02, so the first UID is not reused.
    // SetLiveStream sends a getdata even though no quality was given, and no set_jpeg.
    EXPECT_EQ((Targets{"/cgi-bin/getuid?FILE=2&vcodec=jpeg&ch=1", "/cgi-bin/getdata",
                       "/cgi-bin/getuid?FILE=2&vcodec=jpeg&ch=1"}),
              t.Targets());
}

TEST(PanasonicGr2Paths, RefusedPairsMissingUidsAndSnapshots)
{
    Gr2 t;
    std::string path = "kept";
    int port = -1;
    // No stream type has been chosen yet, so the call is refused before a request goes out.
    EXPECT_EQ(7, t.driver->GetPathPort(path, port));
    t.driver->SetVdoStmType(VIDEO_TYPE_H264, STREAMING_TYPE_HTTP);
    EXPECT_EQ(7, t.driver->GetLivePathPort(path, port));
    EXPECT_TRUE(t.Targets().empty());
    t.driver->SetVdoStmType(VIDEO_TYPE_MPEG4, STREAMING_TYPE_RTSP);
    EXPECT_EQ(7, t.driver->GetLivePathPort(path, port));
    // MPEG4 over RTSP gets as far as asking for a UID and is then refused with 7, whereas H264
    // over HTTP was refused without a request.
    EXPECT_EQ((Targets{"/cgi-bin/getuid?FILE=2&vcodec=mpeg4&ch=1"}), t.Targets());
    EXPECT_EQ("kept", path);
    EXPECT_EQ(-1, port);

    // One reply has no UID at all; the other has one whose & would add a second ch item to the
    // stream path. Neither may reach the caller's path.
    for (const char* reply : {"SESSION=1\n", "UID=a&ch=2\n"}) {
        Gr2 m("mjpeg=http\n", false);
        m.camera.Route("GET", "/cgi-bin/getuid", FakeReply::Ok(reply));
        m.driver->SetVdoStmType(VIDEO_TYPE_MJPEG, STREAMING_TYPE_HTTP);
        EXPECT_NE(0, m.driver->GetPathPort(path, port)) << reply;
        EXPECT_EQ("kept", path);
    }
    Gr2 m("mjpeg=http\n", false);
    m.camera.Route("GET", "/cgi-bin/getuid", FakeReply::Ok("SESSION=1\n"));
    m.driver->SetVdoStmType(VIDEO_TYPE_MJPEG, STREAMING_TYPE_HTTP);
    EXPECT_EQ(8, m.driver->GetPathPort(path, port));

    SHOT_METHOD method = SHOT_METHOD_NONE;
    EXPECT_EQ(0, t.driver->GetShotPathPort(path, port, method));
    // The snapshot path, unlike the stream path, starts with a slash. It is handed out although
    // the stream type set above was refused.
    EXPECT_EQ("/cgi-bin/camera", path);
    EXPECT_EQ(SHOT_METHOD_HTTP_GET, method);
    EXPECT_EQ(0, t.driver->SetShotReso("VGA"));
    EXPECT_EQ(0, t.driver->GetShotPathPort(path, port, method));
    EXPECT_EQ("/cgi-bin/camera?resolution=640", path);
}

TEST(PanasonicGr2Paths, AnUnsafeChannelSendsNothing)
{
    for (const char* channel : {"1&vcodec=mpeg4", "1 2", "1#"}) {
        // Gr2 takes no channel, so the driver is built on CatalogDriver directly. Each text holds
        // a character that would break or extend a request: an ampersand, a space or a hash.
        CatalogDriver t("panasonicgr2", kModel, "admin", "pw", channel);
        t.driver->SetVdoStmType(VIDEO_TYPE_MJPEG, STREAMING_TYPE_HTTP);
        std::string path = "kept";
        int port = -1;
        EXPECT_EQ(3, t.driver->GetPathPort(path, port)) << channel;
        EXPECT_EQ("kept", path);
        EXPECT_TRUE(t.camera.Requests().empty());
    }
}

TEST(PanasonicGr2Stream, QualityWrittenOnlyWhenItDiffers)
{
    Gr2 t;
    t.driver->SetVdoStmType(VIDEO_TYPE_MJPEG, STREAMING_TYPE_HTTP);
    // Quality 5 means camera level 0, which differs from the stored 4, so getdata is followed by a
    // set_jpeg.
    EXPECT_EQ(0, t.driver->SetLiveStream("VGA", "15", "5"));
    EXPECT_EQ((Targets{"/cgi-bin/getdata", "/cgi-bin/set_jpeg?jpeg_quality=0"}), t.Targets());
    t.Clear();
    EXPECT_EQ(0, t.driver->SetStream("QVGA", "5", "5"));
    // Empty words leave the earlier choices in place: the path below still has framerate 5 and
    // resolution 320 from the call before. With level 0 already stored, both calls stop after
    // reading.
    EXPECT_EQ(0, t.driver->SetStream("", "", ""));
    EXPECT_EQ((Targets{"/cgi-bin/getdata", "/cgi-bin/getdata"}), t.Targets());
    EXPECT_TRUE(t.SleepSeconds().empty());
    std::string path;
    int port = 0;
    EXPECT_EQ(0, t.driver->GetPathPort(path, port));
    EXPECT_EQ("cgi-bin/jpeg?connect=start&framerate=5&resolution=320&UID=u1&ch=1", path);
}

TEST(PanasonicGr2Stream, FailuresAndRefusedWordsStoreNothing)
{
    const CATALOG_FAULT faults[] = {CATALOG_FAULT_AUTH, CATALOG_FAULT_ERROR, CATALOG_FAULT_EMPTY,
                                    CATALOG_FAULT_CLOSED};
    // Paired by index with faults: refused login 5, error status 6, empty reply 6, closed
    // connection 4.
    const int results[] = {5, 6, 6, 4};
    for (int i = 0; i < 4; ++i) {
        // The fault has to be added before Serve(), otherwise the normal getdata route would
        // answer first.
        Gr2 t(kModel, false);
        CatalogServeFault(t, "GET", "/cgi-bin/getdata", faults[i]);
        t.Serve();
        EXPECT_EQ(results[i], t.driver->SetStream("", "", "")) << CatalogFaultName(faults[i]);
        int s = 1, th = 1, a = 1, o = 1;
        EXPECT_EQ(results[i], t.driver->GetMDParam(s, th, a, o));
        EXPECT_EQ(1, s);
        // A negative sensitivity asks for no change, yet the current value is read first, so the
        // read failure still comes back.
        EXPECT_EQ(results[i], t.driver->SetMDParam(-1, 0, 0, 0));
    }
    Gr2 refused(kModel, false);
    refused.camera.Route("GET", "/cgi-bin/set_jpeg", FakeReply::Status(401, "Unauthorized"));
    refused.Serve();
    refused.driver->SetVdoStmType(VIDEO_TYPE_MJPEG, STREAMING_TYPE_HTTP);
    EXPECT_EQ(5, refused.driver->SetStream("VGA", "15", "1"));
    std::string path;
    int port = 0;
    EXPECT_EQ(0, refused.driver->GetPathPort(path, port));
    // The size and rate of the failed call are missing from the path: they are stored only once
    // the quality write has succeeded.
    EXPECT_EQ("cgi-bin/jpeg?connect=start&UID=u1&ch=1", path);

    Gr2 missing;
    missing.camera.EraseParam("LIVEQUAL");
    // LIVEQUAL must be listed even when the call names no quality.
    EXPECT_EQ(8, missing.driver->SetStream("VGA", "", ""));

    Gr2 words;
    // Size words must match exactly, including case, and are checked before getdata is requested.
    // The last one would otherwise carry an extra item into the stream path.
    for (const char* bad : {"800x600", "640X480", "VGA&ch=2"})
        EXPECT_EQ(3, words.driver->SetStream(bad, "", "")) << bad;
    EXPECT_EQ(3, words.driver->SetLiveStream("", "", "6"));
    EXPECT_EQ(3, words.driver->SetLiveStream("", "10&x", ""));
    EXPECT_TRUE(words.Targets().empty());
}

TEST(PanasonicGr2Stream, TheShippedModelsSizesAreTaken)
{
    Gr2 t;
    // Replaces the fixture's driver with one the factory makes from the shipped catalogue; it
    // keeps talking to the same fake camera.
    UseSampleCatalogue(t, "Panasonic", "BB-HCM581");
    ASSERT_NE(nullptr, dynamic_cast<PanasonicGr2API*>(t.driver.get()));
    t.driver->SetVdoStmType(VIDEO_TYPE_MJPEG, STREAMING_TYPE_HTTP);
    struct Case {
        const char* size;
        const char* word;
    } cases[] = {{"1280x1024", "1280"}, {"640x480", "640"}, {"320x240", "320"}};
    for (const Case& c : cases) {
        // The pass before left level 9 in the store. Without this reset, quality 1, which is also
        // 9, would match and the expected set_jpeg would not be sent.
        t.camera.SetParam("LIVEQUAL", "=4");
        t.Clear();
        EXPECT_EQ(0, t.driver->SetStream(c.size, "10", "1")) << c.size;
        EXPECT_EQ((Targets{"/cgi-bin/getdata", "/cgi-bin/set_jpeg?jpeg_quality=9"}), t.Targets());
        std::string path;
        int port = 0;
        EXPECT_EQ(0, t.driver->GetPathPort(path, port));
        EXPECT_EQ(std::string("cgi-bin/jpeg?connect=start&framerate=10&resolution=") + c.word +
                      "&UID=u1&ch=1",
                  path);
        SHOT_METHOD method = SHOT_METHOD_NONE;
        EXPECT_EQ(0, t.driver->SetShotReso(c.size));
        EXPECT_EQ(0, t.driver->GetShotPathPort(path, port, method));
        EXPECT_NE(std::string::npos, path.find(std::string("?resolution=") + c.word)) << path;
    }
}

TEST(PanasonicGr2Motion, FixedWindowAndSensitivityWord)
{
    Gr2 t;
    // Switching motion on sends the window without a sensitivity and without reading getdata
    // first.
    EXPECT_EQ(0, t.driver->SetMotion());
    t.camera.SetParam("VMDSENSE", "[high3]");
    // 50 falls in the 46-60 band, high3, which is already stored, so the call ends after the read.
    // With mid stored, the same call also writes.
    EXPECT_EQ(0, t.driver->SetMDParam(50, 10, 20, 30));
    t.camera.SetParam("VMDSENSE", "[mid]");
    EXPECT_EQ(0, t.driver->SetMDParam(50, 10, 20, 30));
    // A negative sensitivity has no word, so the camera is read and nothing is written.
    EXPECT_EQ(0, t.driver->SetMDParam(-5, 10, 20, 30));
    EXPECT_EQ((Targets{std::string(kArea) + "&preno=1", "/cgi-bin/getdata", "/cgi-bin/getdata",
                       std::string(kArea) + "&area_sens=high3&preno=1", "/cgi-bin/getdata"}),
              t.Targets());
    Gr2 missing;
    missing.camera.EraseParam("VMDSENSE");
    EXPECT_EQ(8, missing.driver->SetMDParam(50, 0, 0, 0));
    EXPECT_EQ(1u, missing.Targets().size());
}

TEST(PanasonicGr2Presets, OneToCountWithTheMarkerOfTheNumber)
{
    Gr2 t;
    EXPECT_EQ(0, t.driver->SetPreset(3, "kyvo3 Gate"));
    EXPECT_EQ(0, t.driver->DelPreset(4, "x"));
    EXPECT_EQ(0, t.driver->LensPreset(2, "x"));
    // Storing a preset takes three requests in order: delete the old position, store the new one,
    // then name it. The number in the name, kyvo3, must equal the preset number. Delete and move
    // ignore their name.
    EXPECT_EQ((Targets{"/cgi-bin/camposiset?presetdel=3", "/cgi-bin/camposiset?presetset=3",
                       "/cgi-bin/set_preposi?preno=3&preposiid_display=1&preposiid=kyvo3+Gate",
                       "/cgi-bin/camposiset?presetdel=4", "/cgi-bin/camctrl?preset=2"}),
              t.Targets());
    t.Clear();
    struct Case {
        int number;
        // Numbers 0 and 5 lie outside 1 to 4; the others fail on a marker of another number, no
        // marker, or a line break after the marker.
        const char* name;
    } refused[] = {{0, "kyvo0"}, {5, "kyvo5"}, {3, "kyvo4"}, {3, "Gate"}, {3, "kyvo3\n"}};
    // A name whose naming request would pass the request limit: nothing is
    // deleted or stored first.
    const std::string longName = "kyvo3 " + std::string(700, '&');
    // Each & takes three characters as %26 in a query, so 700 of them grow to 2100.
    EXPECT_EQ(3, t.driver->SetPreset(3, longName));
    for (const Case& c : refused)
        EXPECT_EQ(3, t.driver->SetPreset(c.number, c.name)) << c.name;
    EXPECT_EQ(3, t.driver->DelPreset(0, ""));
    EXPECT_EQ(3, t.driver->LensPreset(5, ""));
    EXPECT_TRUE(t.Targets().empty());
    EXPECT_TRUE(AnyLogHolds("SetPreset(): Invalid preset name length: kyvo4"));
    // A line break in a refused name must not reach the log unchanged, where it could start a line
    // of its own.
    EXPECT_TRUE(AnyLogHolds("Invalid preset name length: kyvo3\x0a") == false);
    EXPECT_TRUE(AnyLogHolds("camapi-panasonic-gr2:"));

    Gr2 none("mjpeg=http\n");
    // A model without presets answers 7 for a number that would otherwise be in range, not the 3
    // of a bad number.
    EXPECT_EQ(7, none.driver->SetPreset(1, "kyvo1"));
    EXPECT_EQ(7, none.driver->DelPreset(1, ""));
    EXPECT_EQ(7, none.driver->LensPreset(1, ""));
    std::map<int, std::string> presets = {{1, "x"}};
    // The caller's map is emptied even though the listing is not supported.
    EXPECT_EQ(2, none.driver->GetPresets(presets));
    EXPECT_TRUE(presets.empty());

    Gr2 failing(kModel, false);
    failing.camera.Route("GET", "/cgi-bin/camposiset", FakeReply::Status(500, "Internal Server Error"));
    failing.Serve();
    EXPECT_EQ(6, failing.driver->SetPreset(1, "kyvo1"));
    // The failed delete ends the call; no position is stored or named after it.
    EXPECT_EQ(1u, failing.Targets().size());
}

TEST(PanasonicGr2Lens, MovesAreOneRequest)
{
    Gr2 t;
    struct Case {
        // Held as an int so that 9, which is none of the moves listed here, can be cast and shown
        // to be refused.
        int type;
        int result;
        const char* query;
    } cases[] = {
        {PTZ_PAN_LEFT, 0, "pan=-2&tilt=0"}, {PTZ_PAN_RIGHT, 0, "pan=2&tilt=0"},
        {PTZ_TILT_UP, 0, "pan=0&tilt=-2"},  {PTZ_TILT_DOWN, 0, "pan=0&tilt=2"},
        {PTZ_ZOOM_IN, 7, ""},               {PTZ_ZOOM_OUT, 7, ""},
        {PTZ_HOME, 0, "preset=0"},          {9, 7, ""},
    };
    for (const Case& c : cases) {
        t.Clear();
        EXPECT_EQ(c.result, t.driver->LensPTZ(static_cast<PTZ_TYPE>(c.type))) << c.type;
        Targets want;
        // An empty query stands for a refused move, for which no request at all may be seen.
        if (*c.query)
            want.push_back(std::string("/cgi-bin/camctrl?") + c.query);
        EXPECT_EQ(want, t.Targets());
    }
}
