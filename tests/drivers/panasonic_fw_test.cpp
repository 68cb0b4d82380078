/*
 * Drives the panasonicfw1 and panasonicfw3 drivers against a fake camera whose /Get lists the
 * settings of a function and whose /Set changes them. The fixture keeps settings and preset names
 * as parameters of the fake camera, so a test can prepare them, call the driver and look at both
 * the recorded targets and what the camera holds afterwards. Motion, audio and delivery settings
 * are read first and written when a value differs. Preset listing reads all positions before it
 * clears a name. MJPEG settings stay in the driver and surface in the paths it returns.
 */
#include "drivers/camapi-panasonic-fw1.h"
#include "drivers/camapi-panasonic-fw3.h"
#include "foundation/camapienums.h"
#include "support/catalogdriver.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

typedef std::vector<std::string> Targets;

// preset=3 allows the numbers 0 to 2, pan, tilt and zoom decide which lens moves are accepted, and
// audio_format supplies the g726 in the MPEG4 path.
const char kModel[] = "mjpeg=http\npreset=3\npan=yes\ntilt=no\nzoom=yes\naudio_format=G726\n";

// Settings by function ("Func"), listed as name:value lines; preset names by
// function and Kind, written by "Set" with "Data".
struct Panasonic : CatalogDriver {
    // The two drivers address preset names through different functions, so the key also picks the
    // function that the preset handlers below listen to.
    explicit Panasonic(const std::string& key = "panasonicfw1", const std::string& model = kModel,
                       bool serve = true)
        : CatalogDriver(key, model), presets(key == "panasonicfw1" ? "PresetName" : "PresetNamePos")
    {
        if (serve)
            Serve();
    }
    void Serve()
    {
        // Func=MotionDetect&Sense=10 ends up as the parameter MotionDetect.Sense. Kind is ignored
        // because it would otherwise count as a setting, and listAll is needed since the driver's
        // /Get names no single settings.
        FakeParamStyle style;
        style.sectionItem = "Func";
        style.ignored = {"Kind"};
        style.listAll = true;
        style.format = "%k:%v";
        // Kind counts from 1, so preset number 0 is stored as preset.1. A position never stored
        // answers with a line that has no Data, which is how the tests present an unreadable
        // position.
        camera.RouteItem("GET", "/Get", "Func", presets, [this](const FakeCameraRequest& r) {
            std::string kind;
            r.Item("Kind", &kind);
            return FakeReply::Ok(camera.HasParam("preset." + kind)
                                     ? "PresetData:" + camera.Param("preset." + kind) + "\n"
                                     : "Other:1\n");
        });
        // An empty Data stores an empty name and does not erase the parameter: a cleared position
        // still answers with its Data line, a never stored one does not.
        camera.RouteItem("GET", "/Set", "Func", presets, [this](const FakeCameraRequest& r) {
            std::string kind, data;
            r.Item("Kind", &kind);
            r.Item("Data", &data);
            camera.SetParam("preset." + kind, data);
            return FakeReply::Ok("OK\n");
        });
        // Registered after the preset handlers, which have to see their function first; the store
        // would file the names under other parameters.
        camera.ServeStore("GET", "/Get", style);
        camera.ServeStore("GET", "/Set", style);
        camera.Route("GET", "/nphControlCamera", FakeReply::Ok("OK\n"));
    }
    std::string presets;
};

Panasonic Fw3(const std::string& model = kModel, bool serve = true)
{
    // Returned as an unnamed temporary so that the fixture is built directly in the caller's
    // variable. The handlers set up by Serve hold this, so a served fixture must not be copied or
    // moved.
    return Panasonic("panasonicfw3", model, serve);
}

} // namespace

TEST(PanasonicFwParams, RepliesReadAsNameColonValueLines)
{
    // Blanks, quotes and line ends around a value are dropped, the first of two equal names wins,
    // and MDSense is accepted for Sense. Values are filled in name order up to the first one
    // missing: a reply with Thresh alone leaves both at u, one with Sense alone still fills Sense.
    struct Case {
        const char* reply;
        int result;
        const char* sense;
        const char* thresh;
    } cases[] = {
        {"Sense:3\nThresh: 10 \n", 0, "3", "10"},
        {"Sense:'4'\r\nnoise\r\nThresh:1\r\nThresh:2\r\n", 0, "4", "1"},
        {"MDSense:7\nSense:8\nThresh:0\n", 0, "7", "0"},
        {"Thresh:5\n", 8, "u", "u"},
        {"Sense:5\n", 8, "5", "u"},
    };
    for (const Case& c : cases) {
        // Not served, so the raw reply routed here is the one the driver gets.
        Panasonic t("panasonicfw1", kModel, false);
        t.camera.Route("GET", "/Get", FakeReply::Ok(c.reply));
        CamParamMap params = {{"Sense", "u"}, {"Thresh", "u"}};
        EXPECT_EQ(c.result, CatalogAs<PanaFw1API>(t).GetParams("MotionDetect", params)) << c.reply;
        EXPECT_EQ(c.sense, params["Sense"]) << c.reply;
        EXPECT_EQ(c.thresh, params["Thresh"]) << c.reply;
        EXPECT_EQ((Targets{"/Get?Func=MotionDetect&Kind=1"}), t.Targets());
    }
    Panasonic t;
    CamParamMap none;
    // An empty map succeeds without a request in both directions; the target list below holds just
    // the later SetParam.
    EXPECT_EQ(0, CatalogAs<PanaFw1API>(t).GetParams("MotionDetect", none));
    EXPECT_EQ(0, CatalogAs<PanaFw1API>(t).SetParams("MotionDetect", none));
    EXPECT_EQ(0, CatalogAs<PanaFw1API>(t).SetParam("AudioSetup", "InputEnable", "0"));
    EXPECT_EQ((Targets{"/Set?Func=AudioSetup&Kind=1&InputEnable=0"}), t.Targets());
    EXPECT_EQ("Basic YWRtaW46cHc=", t.camera.Requests()[0].authorization);
    // A value that would add a parameter is refused before anything is sent.
    t.Clear();
    EXPECT_EQ(3, CatalogAs<PanaFw1API>(t).SetParam("AudioSetup", "InputEnable", "1&Kind=2"));
    EXPECT_TRUE(t.Targets().empty());
}

TEST(PanasonicFwParams, FailuresAndTheCutLastLine)
{
    const CATALOG_FAULT faults[] = {CATALOG_FAULT_AUTH, CATALOG_FAULT_ERROR, CATALOG_FAULT_EMPTY,
                                    CATALOG_FAULT_CLOSED};
    // Paired by index with the faults: refused login 5, error status 6, empty reply 6, closed
    // connection 4.
    const int results[] = {5, 6, 6, 4};
    for (int i = 0; i < 4; ++i) {
        Panasonic t("panasonicfw3", kModel, false);
        // The fault sits on /Get alone. The three setters return the same result as the getter
        // because they read before they write.
        CatalogServeFault(t, "GET", "/Get", faults[i]);
        int s = 1, th = 2, a = 3, o = 4;
        EXPECT_EQ(results[i], t.driver->GetMDParam(s, th, a, o)) << CatalogFaultName(faults[i]);
        EXPECT_EQ(1, s);
        EXPECT_EQ(results[i], t.driver->SetMDParam(50, 50, 0, 0));
        EXPECT_EQ(results[i], t.driver->SetAudio(AUDIO_TYPE_G726));
        EXPECT_EQ(results[i], t.driver->SetStream("", "15", "3"));
    }
    Panasonic cut("panasonicfw1", kModel, false);
    // The cut falls into the Thresh line, so that value counts as missing. Although Sense was
    // complete, s keeps its 1: the outputs are set once both values are known.
    cut.camera.Route("GET", "/Get", CatalogLongReply("Sense:3\nThresh:4"));
    int s = 1, th = 2, a = 3, o = 4;
    EXPECT_EQ(8, cut.driver->GetMDParam(s, th, a, o));
    EXPECT_EQ(1, s);
}

TEST(PanasonicFwMotion, ScaledByFiveBothWays)
{
    Panasonic t;
    // The camera's steps are a fifth of the driver's scale: 4 becomes 20, and 25 would become 125
    // but is capped at 100. The two values this camera does not have are reported as -1.
    t.camera.SetParam("MotionDetect.Sense", "4");
    t.camera.SetParam("MotionDetect.Thresh", "25");
    int s = 0, th = 0, a = 0, o = 0;
    EXPECT_EQ(0, t.driver->GetMDParam(s, th, a, o));
    EXPECT_EQ((std::vector<int>{20, 100, -1, -1}), (std::vector<int>{s, th, a, o}));
    // Text without a number reads as 0, and a huge number ends at the cap of 100. There is no
    // lower cap, so -2 gives -10.
    for (const char* text : {"x", "-2", "999999999999"}) {
        t.camera.SetParam("MotionDetect.Sense", text);
        EXPECT_EQ(0, t.driver->GetMDParam(s, th, a, o));
        EXPECT_EQ(std::string(text) == "-2" ? -10 : std::string(text) == "x" ? 0 : 100, s) << text;
    }

    // Division by five drops the rest, so 57 becomes 11 and matches the stored 11: no write. A -1
    // keeps the stored value, which is still sent along when the other one changes. For 150 fw1
    // writes 30, while fw3 stops at 20, the step for 100.
    struct Case {
        const char* key;
        int sensitivity;
        int threshold;
        const char* sense;
        const char* thresh;
        const char* write;   // "" : nothing written
    } cases[] = {
        {"panasonicfw1", 57, -1, "11", "3", ""},
        {"panasonicfw1", 50, 30, "10", "3", "/Set?Func=MotionDetect&Kind=1&Sense=10&Thresh=6"},
        {"panasonicfw1", 50, -1, "05", "3", "/Set?Func=MotionDetect&Kind=1&Sense=10&Thresh=3"},
        {"panasonicfw1", 150, -1, "1", "3", "/Set?Func=MotionDetect&Kind=1&Sense=30&Thresh=3"},
        {"panasonicfw3", 150, 2147483647, "1", "3",
         "/Set?Func=MotionDetect&Kind=1&Sense=20&Thresh=20"},
        {"panasonicfw3", 100, -1, "1", "3", "/Set?Func=MotionDetect&Kind=1&Sense=20&Thresh=3"},
        {"panasonicfw3", -1, -1, "1", "3", ""},
    };
    for (const Case& c : cases) {
        Panasonic m(c.key);
        m.camera.SetParam("MotionDetect.Sense", c.sense);
        m.camera.SetParam("MotionDetect.Thresh", c.thresh);
        EXPECT_EQ(0, m.driver->SetMDParam(c.sensitivity, c.threshold, 50, 50)) << c.write;
        // The read is expected in every case; the write is added for rows that name one.
        Targets want = {"/Get?Func=MotionDetect&Kind=1"};
        if (*c.write)
            want.push_back(c.write);
        EXPECT_EQ(want, m.Targets());
    }

    Panasonic missing;
    missing.camera.SetParam("MotionDetect.Sense", "1");
    // Thresh is missing on the camera. The call fails even though -1 asks to leave it alone,
    // because a write would have to carry both values.
    EXPECT_EQ(8, missing.driver->SetMDParam(50, -1, 0, 0));
    EXPECT_EQ(1u, missing.Targets().size());
}

TEST(PanasonicFwAudio, SwitchesTheInputOnOnlyWhenOff)
{
    // This model text has no audio_format, so the call succeeds without asking the camera.
    Panasonic silent("panasonicfw1", "preset=3\n");
    EXPECT_EQ(0, silent.driver->SetAudio(AUDIO_TYPE_NONE));
    EXPECT_TRUE(silent.Targets().empty());

    Panasonic t;
    t.camera.SetParam("AudioSetup.InputEnable", "0");
    // The audio type does not show in the requests: AUDIO_TYPE_NONE switches the input on as well.
    EXPECT_EQ(0, t.driver->SetAudio(AUDIO_TYPE_NONE));
    EXPECT_EQ((Targets{"/Get?Func=AudioSetup&Kind=1", "/Set?Func=AudioSetup&Kind=1&InputEnable=1"}),
              t.Targets());
    t.Clear();
    // The camera now holds the 1 written by the first call, so the read is enough.
    EXPECT_EQ(0, t.driver->SetAudio(AUDIO_TYPE_PCM));
    EXPECT_EQ((Targets{"/Get?Func=AudioSetup&Kind=1"}), t.Targets());

    Panasonic missing;
    // Without InputEnable in the reply the state of the input is unknown, and nothing is written.
    EXPECT_EQ(8, missing.driver->SetAudio(AUDIO_TYPE_PCM));
    EXPECT_EQ(1u, missing.Targets().size());
}

TEST(PanasonicFwPresets, StoreClearsThenNamesAtNumberPlusOne)
{
    for (const char* key : {"panasonicfw1", "panasonicfw3"}) {
        Panasonic t(key);
        std::string function = std::string(key) == "panasonicfw1" ? "PresetName" : "PresetNamePos";
        // Number 2 is Kind 3 on the camera. The position is first written with empty Data and then
        // with the name.
        EXPECT_EQ(0, t.driver->SetPreset(2, "kyvo2"));
        // The plus sign and the two bytes of the umlaut must arrive percent-encoded; a bare plus
        // in a query can be read as a blank.
        EXPECT_EQ(0, t.driver->SetPreset(1, "kyvo1+G\xC3\xA4"));
        // Deleting is the clearing write alone, and the name passed in plays no part.
        EXPECT_EQ(0, t.driver->DelPreset(0, "whatever"));
        // The move uses the same shift as the names, so number 0 is sent as Data=1.
        EXPECT_EQ(0, t.driver->LensPreset(0, "x"));
        EXPECT_EQ((Targets{"/Set?Func=" + function + "&Kind=3&Data=",
                           "/Set?Func=" + function + "&Kind=3&Data=kyvo2",
                           "/Set?Func=" + function + "&Kind=2&Data=",
                           "/Set?Func=" + function + "&Kind=2&Data=kyvo1%2BG%C3%A4",
                           "/Set?Func=" + function + "&Kind=1&Data=",
                           "/nphControlCamera?Direction=Preset&PresetOperation=Move&Data=1"}),
                  t.Targets());
    }
}

TEST(PanasonicFwPresets, RefusedNumbersAndNames)
{
    Panasonic t;
    // With preset=3 the numbers end at 2. A name has to start with kyvo and its own number, so
    // kyvo3 or Door at number 2 is refused, and so are names with blanks, quotes, markup, an & or
    // line ends.
    struct Case {
        int number;
        const char* name;
        int result;
    } cases[] = {
        {3, "kyvo3", 3},       {-1, "kyvo-1", 3},          {2, "kyvo3", 3},
        {2, "kyvo 2", 3},      {2, "kyvo2&Kind=1", 3},      {2, "kyvo2<b>", 3},
        {2, "kyvo2'", 3},      {2, "kyvo2\"", 3},           {2, "kyvo2..........x", 3},
        {2, "Door", 3},        {2, "kyvo2\r\n", 3},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.result, t.driver->SetPreset(c.number, c.name)) << c.name;
    EXPECT_EQ(3, t.driver->DelPreset(3, ""));
    EXPECT_EQ(3, t.driver->LensPreset(-1, ""));
    EXPECT_TRUE(t.Targets().empty());

    // Without a preset entry in the model the four calls give 7, not 3, and the caller's map stays
    // as it was.
    Panasonic none("panasonicfw3", "mjpeg=http\n");
    std::map<int, std::string> presets = {{1, "kept"}};
    EXPECT_EQ(7, none.driver->SetPreset(0, "kyvo0"));
    EXPECT_EQ(7, none.driver->DelPreset(0, ""));
    EXPECT_EQ(7, none.driver->LensPreset(0, ""));
    EXPECT_EQ(7, none.driver->GetPresets(presets));
    EXPECT_EQ((std::map<int, std::string>{{1, "kept"}}), presets);
    EXPECT_TRUE(none.Targets().empty());
}

TEST(PanasonicFwPresets, ListingKeepsOwnAndClearsForeignNames)
{
    Panasonic t;
    // One position of each sort: a foreign name to be cleared, an empty one that needs no write,
    // and kyvo2 at Kind 3, which is number 2 and therefore kept.
    t.camera.SetParam("preset.1", "Door");
    t.camera.SetParam("preset.2", "");
    t.camera.SetParam("preset.3", "kyvo2");
    std::map<int, std::string> presets = {{0, "stale"}};
    EXPECT_EQ(0, t.driver->GetPresets(presets));
    // Found names are added to the caller's map without emptying it first, so the entry for 0
    // survives.
    EXPECT_EQ((std::map<int, std::string>{{0, "stale"}, {2, "kyvo2"}}), presets);
    // The clearing write comes after the last read, not between the reads.
    EXPECT_EQ((Targets{"/Get?Func=PresetName&Kind=1", "/Get?Func=PresetName&Kind=2",
                       "/Get?Func=PresetName&Kind=3", "/Set?Func=PresetName&Kind=1&Data="}),
              t.Targets());

    // A marker of another position is foreign.
    Panasonic moved("panasonicfw3");
    // Kind 1 is number 0, so kyvo1 is foreign there and right at Kind 2. At Kind 3 a stray byte in
    // front of the marker makes the name foreign too.
    moved.camera.SetParam("preset.1", "kyvo1");
    moved.camera.SetParam("preset.2", "kyvo1");
    moved.camera.SetParam("preset.3", "\xFF" "kyvo2");
    presets.clear();
    EXPECT_EQ(0, moved.driver->GetPresets(presets));
    EXPECT_EQ((std::map<int, std::string>{{1, "kyvo1"}}), presets);
    EXPECT_EQ("", moved.camera.Param("preset.1"));
    EXPECT_EQ("", moved.camera.Param("preset.3"));
}

TEST(PanasonicFwPresets, APositionWithoutDataIsSkippedAndTheListingGoesOn)
{
    // Position 2 answers without "Data": neither kept nor cleared; the
    // others are listed as usual.
    Panasonic t;
    t.camera.SetParam("preset.1", "Door");
    t.camera.SetParam("preset.3", "kyvo2");
    std::map<int, std::string> presets = {{0, "kept"}};
    EXPECT_EQ(0, t.driver->GetPresets(presets));
    EXPECT_EQ((std::map<int, std::string>{{0, "kept"}, {2, "kyvo2"}}), presets);
    EXPECT_EQ("", t.camera.Param("preset.1"));
    // A clearing write would have created this parameter, so its absence shows the position was
    // left alone.
    EXPECT_FALSE(t.camera.HasParam("preset.2"));
    EXPECT_EQ((Targets{"/Get?Func=PresetName&Kind=1", "/Get?Func=PresetName&Kind=2",
                       "/Get?Func=PresetName&Kind=3", "/Set?Func=PresetName&Kind=1&Data="}),
              t.Targets());

    // A reply cut before its "Data" line is such a position too.
    Panasonic cut("panasonicfw1", kModel, false);
    // The cut text would be a valid name for number 1. If it were read despite the cut, the
    // expected map below would hold a second entry.
    cut.camera.RouteQuery("GET", "/Get", "Func=PresetName&Kind=2", CatalogLongReply("Data:kyvo1"));
    cut.Serve();
    cut.camera.SetParam("preset.1", "kyvo0");
    cut.camera.SetParam("preset.3", "Door");
    presets = {{0, "kept"}};
    EXPECT_EQ(0, cut.driver->GetPresets(presets));
    EXPECT_EQ((std::map<int, std::string>{{0, "kyvo0"}}), presets);
    EXPECT_EQ("", cut.camera.Param("preset.3"));
    // The last request clears Door at Kind 3; the unreadable Kind 2 before it did not end the
    // listing.
    EXPECT_EQ("/Set?Func=PresetName&Kind=3&Data=", cut.Targets().back());
}

TEST(PanasonicFwPresets, AnUnreadListClearsNothing)
{
    // No position answers with "Data": the list is not known, nothing goes.
    Panasonic t;
    std::map<int, std::string> presets = {{0, "kept"}};
    // One readable position is enough for success, as in the test before; with none the result is
    // 8 after all three reads.
    EXPECT_EQ(8, t.driver->GetPresets(presets));
    EXPECT_EQ((std::map<int, std::string>{{0, "kept"}}), presets);
    EXPECT_EQ(3u, t.Targets().size());

    // A failing read.

    Panasonic denied("panasonicfw1", kModel, false);
    // The refusal comes at the last position, after Door has been read at the first. Door must
    // survive, which holds because clearing waits until the reads are through.
    denied.camera.RouteQuery("GET", "/Get", "Func=PresetName&Kind=3",
                             FakeReply::Status(401, "Unauthorized"));
    denied.Serve();
    denied.camera.SetParam("preset.1", "Door");
    denied.camera.SetParam("preset.2", "");
    EXPECT_EQ(5, denied.driver->GetPresets(presets));
    EXPECT_EQ("Door", denied.camera.Param("preset.1"));
    EXPECT_EQ((std::map<int, std::string>{{0, "kept"}}), presets);
}

TEST(PanasonicFwLens, OneRequestPerMoveOnlyWhereTheModelCan)
{
    Panasonic t;
    // Pan and zoom are enabled in the model, tilt is not and gives 7 without a request.
    // HomePosition depends on none of these entries, and the raw values 0 and 8 have no move.
    struct Case {
        int type;
        int result;
        const char* word;
    } cases[] = {
        {PTZ_PAN_LEFT, 0, "PanLeft"},   {PTZ_PAN_RIGHT, 0, "PanRight"}, {PTZ_TILT_UP, 7, ""},
        {PTZ_TILT_DOWN, 7, ""},         {PTZ_ZOOM_IN, 0, "ZoomTele"},   {PTZ_ZOOM_OUT, 0, "ZoomWide"},
        {PTZ_HOME, 0, "HomePosition"},  {0, 7, ""},                     {8, 7, ""},
    };
    for (const Case& c : cases) {
        // One fixture serves all rows, so the recorded requests of the row before have to go.
        t.Clear();
        EXPECT_EQ(c.result, t.driver->LensPTZ(static_cast<PTZ_TYPE>(c.type))) << c.type;
        Targets want;
        if (*c.word)
            want.push_back(std::string("/nphControlCamera?Direction=") + c.word);
        EXPECT_EQ(want, t.Targets()) << c.type;
    }
}

TEST(PanasonicFwPaths, MjpegDetectionAndSnapshot)
{
    Panasonic fw1;
    Panasonic fw3 = Fw3();
    std::string path = "kept";
    int port = -1;
    for (Panasonic* t : {&fw1, &fw3}) {
        path = "kept";
        // No stream type has been chosen yet for either the stream or the detection.
        EXPECT_EQ(7, t->driver->GetPathPort(path, port));
        EXPECT_EQ(7, t->driver->GetDetPathPort(path, port));
        t->driver->SetVdoStmType(VIDEO_TYPE_H264, STREAMING_TYPE_RTSP);
        EXPECT_EQ(7, t->driver->GetLivePathPort(path, port));
        EXPECT_EQ("kept", path);
        t->driver->SetVdoStmType(VIDEO_TYPE_MJPEG, STREAMING_TYPE_HTTP);
        EXPECT_EQ(0, t->driver->GetPathPort(path, port));
        // 320x240 is the size used until one is set.
        EXPECT_EQ("/nphMotionJpeg?Resolution=320x240", path);
        EXPECT_EQ(t->camera.port(), port);
        // With MJPEG over HTTP the settings are not sent to the camera but put into the path.
        // Level 5 becomes Clarity, and the frame rate appears for fw3 alone.
        EXPECT_EQ(0, t->driver->SetLiveStream("640x480", "15", "5"));
        EXPECT_EQ(0, t->driver->GetLivePathPort(path, port));
        EXPECT_EQ(t == &fw1 ? "/nphMotionJpeg?Resolution=640x480&Quality=Clarity"
                            : "/nphMotionJpeg?Resolution=640x480&Framerate=15&Quality=Clarity",
                  path);
        t->driver->SetDetVdoStmType(VIDEO_TYPE_MJPEG, STREAMING_TYPE_HTTP);
        // Detection has its own stream type: the stream moves to MPEG4 and the detection path is
        // still given.
        t->driver->SetVdoStmType(VIDEO_TYPE_MPEG4, STREAMING_TYPE_RTSP);
        EXPECT_EQ(0, t->driver->GetDetPathPort(path, port));
        EXPECT_EQ("/cgi-bin/nphContinuousServerPush?Resolution=320x240&Quality=Standard&MDetect=Setting",
                  path);
        SHOT_METHOD method = SHOT_METHOD_NONE;
        EXPECT_EQ(0, t->driver->GetShotPathPort(path, port, method));
        EXPECT_EQ("/SnapshotJPEG?Resolution=320x240&Quality=Standard", path);
        EXPECT_EQ(SHOT_METHOD_HTTP_GET, method);
        EXPECT_EQ(0, t->driver->SetShotReso("1280x960"));
        EXPECT_EQ(0, t->driver->GetShotPathPort(path, port, method));
        EXPECT_EQ("/SnapshotJPEG?Resolution=1280x960&Quality=Standard", path);
        // The refused text must not replace the 1280x960 set before.
        EXPECT_EQ(3, t->driver->SetShotReso("1280x960&Quality=x"));
        EXPECT_EQ(0, t->driver->GetShotPathPort(path, port, method));
        EXPECT_EQ("/SnapshotJPEG?Resolution=1280x960&Quality=Standard", path);
        EXPECT_TRUE(t->Targets().empty());
    }
    port = -1;
    // The loop left fw1 on MPEG4 over RTSP, which it does not offer; fw3 does, as the next test
    // shows.
    EXPECT_EQ(7, fw1.driver->GetPathPort(path, port));
    EXPECT_EQ(-1, port);
}

TEST(PanasonicFwPaths, Mpeg4OnTheCamerasRtspPort)
{
    Panasonic t = Fw3(kModel, false);
    ASSERT_TRUE(t.camera.LoadDialogue(FakeCamera::DataPath("panasonic/fw3-delivery.dialogue")));
    t.driver->SetVdoStmType(VIDEO_TYPE_MPEG4, STREAMING_TYPE_RTSP);
    std::string path;
    int port = -1;
    // The port is not the HTTP port of the fake camera but comes from one read of VDelivery. The
    // g726 in the path is taken from the model text.
    EXPECT_EQ(0, t.driver->GetPathPort(path, port));
    EXPECT_EQ("/nphMpeg4/g726-320x240", path);
    EXPECT_EQ(554, port);
    EXPECT_EQ((Targets{"/Get?Func=VDelivery&Kind=1"}), t.Targets());

    Panasonic missing = Fw3();
    missing.driver->SetVdoStmType(VIDEO_TYPE_MPEG4, STREAMING_TYPE_RTSP);
    port = -1;
    // This camera holds no VDelivery values, so the port cannot be read and the variable keeps its
    // -1.
    EXPECT_EQ(8, missing.driver->GetLivePathPort(path, port));
    EXPECT_EQ("/nphMpeg4/g726-320x240", path);
    EXPECT_EQ(-1, port);
}

TEST(PanasonicFwStream, Fw3WritesTheNineDeliveryValuesOnce)
{
    Panasonic t = Fw3(kModel, false);
    ASSERT_TRUE(t.camera.LoadDialogue(FakeCamera::DataPath("panasonic/fw3-delivery.dialogue")));
    // The body NG does not make the write fail: the HTTP status decides, and the call below
    // returns 0.
    t.camera.Route("GET", "/Set", FakeReply::Ok("NG\n"));
    t.driver->SetVdoStmType(VIDEO_TYPE_MPEG4, STREAMING_TYPE_RTSP);
    // Level 3 stands for upper bit rates of 256, 512 and 1024 at the widths 192, 320 and 640, and
    // the 15 goes to all three. The size 640x480 is not part of the write; it is kept for the
    // path.
    EXPECT_EQ(0, t.driver->SetStream("640x480", "15", "3"));
    EXPECT_EQ((Targets{"/Get?Func=VDelivery&Kind=1",
                       "/Set?Func=VDelivery&Kind=1&192bitrateH=256&192bitrateL=32&192framerate=15&"
                       "320bitrateH=512&320bitrateL=64&320framerate=15&640bitrateH=1024&"
                       "640bitrateL=192&640framerate=15"}),
              t.Targets());
    EXPECT_TRUE(t.SleepSeconds().empty());
    std::string path;
    int port = 0;
    EXPECT_EQ(0, t.driver->GetPathPort(path, port));
    EXPECT_EQ("/nphMpeg4/g726-640x480", path);

    // The camera holds it all already, or only the frame rate is kept.
    t.Clear();
    // The routed /Set changes no stored value, so the camera still reports 30 and the bit rates of
    // level 3. The new size alone causes no write.
    EXPECT_EQ(0, t.driver->SetLiveStream("320x240", "30", "3"));
    EXPECT_EQ(0, t.driver->SetLiveStream("", "", ""));
    EXPECT_EQ((Targets{"/Get?Func=VDelivery&Kind=1", "/Get?Func=VDelivery&Kind=1"}), t.Targets());
}

TEST(PanasonicFwStream, Fw3ChangesOnlyWhatDiffers)
{
    // One differing value sends all nine. In the first row just the 192 rate differs from 30. In
    // the second, level 5 doubles the upper bit rates, the lower ones stay, and the empty frame
    // rate keeps the camera's own 15, 30 and 30.
    struct Case {
        const char* frameRate;
        const char* quality;
        const char* stored192;   // the camera's 192framerate
        const char* write;
    } cases[] = {
        {"30", "", "15",
         "192bitrateH=256&192bitrateL=32&192framerate=30&320bitrateH=512&320bitrateL=64&"
         "320framerate=30&640bitrateH=1024&640bitrateL=192&640framerate=30"},
        {"", "5", "15",
         "192bitrateH=512&192bitrateL=32&192framerate=15&320bitrateH=1024&320bitrateL=64&"
         "320framerate=30&640bitrateH=2048&640bitrateL=192&640framerate=30"},
    };
    for (const Case& c : cases) {
        Panasonic t = Fw3();
        // Stored in the reverse of the order expected in the write, so the order of the request
        // does not follow this list.
        const char* values[][2] = {{"640framerate", "30"}, {"320framerate", "30"},
                                   {"192framerate", c.stored192}, {"640bitrateL", "192"},
                                   {"640bitrateH", "1024"}, {"320bitrateL", "64"},
                                   {"320bitrateH", "512"}, {"192bitrateL", "32"},
                                   {"192bitrateH", "256"}};
        for (auto& v : values)
            t.camera.SetParam(std::string("VDelivery.") + v[0], v[1]);
        // No stream type is set here, and the delivery values are written all the same.
        EXPECT_EQ(0, t.driver->SetStream("", c.frameRate, c.quality));
        ASSERT_EQ(2u, t.Targets().size());
        EXPECT_EQ(std::string("/Set?Func=VDelivery&Kind=1&") + c.write, t.Targets()[1]);
    }

    // HTTP streaming sends nothing; a missing name or a failed write stores nothing.
    Panasonic http = Fw3();
    http.driver->SetVdoStmType(VIDEO_TYPE_MJPEG, STREAMING_TYPE_HTTP);
    EXPECT_EQ(0, http.driver->SetStream("640x480", "5", "1"));
    EXPECT_TRUE(http.Targets().empty());

    Panasonic missing = Fw3();
    // One of the nine names is present, which is not enough: the driver stops after the read.
    missing.camera.SetParam("VDelivery.640framerate", "30");
    EXPECT_EQ(8, missing.driver->SetStream("640x480", "5", "1"));
    EXPECT_EQ(1u, missing.Targets().size());

    Panasonic refused = Fw3(kModel, false);
    ASSERT_TRUE(refused.camera.LoadDialogue(FakeCamera::DataPath("panasonic/fw3-delivery.dialogue")));
    refused.camera.Route("GET", "/Set", FakeReply::Status(500, "Internal Server Error"));
    EXPECT_EQ(6, refused.driver->SetStream("640x480", "5", "1"));
    // Switching to MJPEG makes the stored size visible without another request. The 320x240 below
    // shows that 640x480 was not kept after the failed write.
    refused.driver->SetVdoStmType(VIDEO_TYPE_MJPEG, STREAMING_TYPE_HTTP);
    std::string path;
    int port = 0;
    EXPECT_EQ(0, refused.driver->GetPathPort(path, port));
    EXPECT_EQ("/nphMotionJpeg?Resolution=320x240", path);
}

TEST(PanasonicFwStream, UnsafeOrUnknownWordsSendAndStoreNothing)
{
    // Each row spoils one argument: an added parameter, a trailing blank, an unknown level and a
    // level followed by a stray character.
    struct Case {
        const char* resolution;
        const char* frameRate;
        const char* quality;
    } cases[] = {
        {"640x480&Quality=5", "", ""}, {"", "15 ", ""}, {"", "", "7"}, {"", "", "3#"},
    };
    for (const char* key : {"panasonicfw1", "panasonicfw3"}) {
        for (const Case& c : cases) {
            Panasonic t(key);
            t.driver->SetVdoStmType(VIDEO_TYPE_MJPEG, STREAMING_TYPE_RTSP);
            // Both drivers check the words before anything else is done with them, so even fw3,
            // which would start with a read, sends nothing.
            EXPECT_EQ(3, t.driver->SetStream(c.resolution, c.frameRate, c.quality)) << key;
            EXPECT_EQ(3, t.driver->SetLiveStream(c.resolution, c.frameRate, c.quality)) << key;
            EXPECT_TRUE(t.Targets().empty());
        }
    }
}
