/*
 * Runs the avipc driver against a fake camera and checks the exact request targets it sends, the
 * results it returns and what it keeps for later calls. AvipcCamera builds the driver from a model
 * text; a test then fills the camera's parameter store or scripts its replies, calls the driver
 * and compares Targets() with the expected list. The store is shared by both sides: a list request
 * reads what SetParam put there, and a successful update changes it. Parameters and routes have to
 * be in place before the driver call that needs them, because the requests go out during that
 * call.
 */
#include "drivers/camapi-avipc.h"

#include "platform/syslogsink.h"
#include "support/catalogdriver.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

// Capabilities the driver is built with. preset=3 admits positions 0 to 2, so number 3 is refused.
// Tests pass a shorter text to take a capability away: without preset, GetPresets gives
// RET_CAMAPI_NOT_POSSIBLE, while without audio_format SetAudio returns 0 and sends nothing.
const char kModel[] =
    "mjpeg=http\nmpeg4=rtsp\npan=yes\ntilt=yes\nzoom=yes\npreset=3\naudio_format=G711,G726,AAC\n";
const char kScript[] = "/cgi-bin/admin/param.cgi";
const char kImageRead[] = "/cgi-bin/admin/param.cgi?action=list&group=Image";
const char kPresetList[] = "/cgi-bin/admin/param.cgi?action=list&group=PTZ.PresetPos";

struct AvipcCamera : CatalogDriver {
    explicit AvipcCamera(const std::string& model = kModel) : CatalogDriver("avipc", model) {}
    // One script lists a group by full names and updates pairs.
    void Serve()
    {
        FakeParamStyle script;
        script.groupItem = "group";
        // action comes with list and update requests alike and names no parameter, so the store is
        // told to pass over it.
        script.ignored = {"action"};
        camera.ServeStore("GET", kScript, script);
    }
    // Seeds the nine keys that a stream write sends back, with one frame rate and one compression
    // for all four streams. The resolution is set for Appearance4 alone and stays 640x480, the
    // value Nine() has built in.
    void Image(const std::string& fps, const std::string& compression)
    {
        for (int i = 1; i <= 4; ++i) {
            camera.SetParam("Image.I0.Stream" + std::to_string(i) + ".FPS", fps);
            camera.SetParam("Image.I0.Appearance" + std::to_string(i) + ".Compression", compression);
        }
        camera.SetParam("Image.I0.Appearance4.Resolution", "640x480");
    }
    // The named-preset CGI: removal by name empties the positions of that name.
    void ServePresets(std::vector<int> removalResults = {})
    {
        // The handler runs long after this function has returned, so the results sit behind a
        // shared pointer and each removal takes the next one from the front. With {200, 401} the
        // first removal goes through and the second is refused; once the list is used up, removals
        // go through again.
        auto results = std::make_shared<std::vector<int>>(removalResults);
        // The handler keeps this raw pointer, so the fixture must stay where it was built while
        // requests can still arrive.
        FakeCamera* store = &camera;
        camera.Route("GET", "/com/ptzconfig.cgi", [store, results](const FakeCameraRequest& r) {
            std::string name;
            if (r.Item("removeserverpresetname", &name)) {
                if (!results->empty()) {
                    int status = results->front();
                    results->erase(results->begin());
                    if (status != 200)
                        return FakeReply::Status(status, "Refused");
                }
                // The name ends at the last '~' of a stored value: "kyvo1 Gate~a~b" has the name
                // "kyvo1 Gate~a". Without a '~', rfind gives npos and substr keeps the whole
                // value, which is how a plain "Door" matches.
                for (const auto& entry : store->Params())
                    if (entry.second.substr(0, entry.second.rfind('~')) == name)
                        store->EraseParam(entry.first);
            }
            return FakeReply::Ok("OK\n");
        });
    }
};

// Builds the one update target a stream change produces. Targets are compared as text, so the
// order counts: four compressions, the resolution, then four frame rates. The same compression
// goes to all four appearances, whichever of them differed.
std::string Nine(const std::string& compression4, const std::string& fps)
{
    return std::string(kScript) + "?action=update&Image.I0.Appearance1.Compression=" + compression4 +
           "&Image.I0.Appearance2.Compression=" + compression4 +
           "&Image.I0.Appearance3.Compression=" + compression4 +
           "&Image.I0.Appearance4.Compression=" + compression4 +
           "&Image.I0.Appearance4.Resolution=640x480&Image.I0.Stream1.FPS=" + fps +
           "&Image.I0.Stream2.FPS=" + fps + "&Image.I0.Stream3.FPS=" + fps +
           "&Image.I0.Stream4.FPS=" + fps;
}

} // namespace

TEST(AvipcDriver, FactoryMakesIt)
{
    AvipcCamera t;
    ASSERT_NE(nullptr, dynamic_cast<AVIPCAPI*>(t.driver.get()));
}

TEST(AvipcDriver, StreamSettingsReadTheImageGroupAndWriteAllNineKeys)
{
    {
        AvipcCamera t;
        ASSERT_TRUE(t.camera.LoadDialogue(FakeCamera::DataPath("avipc/image-group.dialogue")));
        // An empty word leaves that setting as read, and the resolution asked for is the one
        // already listed, so the read is the only request.
        EXPECT_EQ(0, t.driver->SetStream("640x480", "", ""));
        EXPECT_EQ(std::vector<std::string>{kImageRead}, t.Targets());
        // Appearance 4 differs: all four compression keys go to 60 with the rest as read.
        t.Clear();
        // Quality is a word from a table, not a compression: "3" stands for 60 here.
        EXPECT_EQ(0, t.driver->SetLiveStream("", "15", "3"));
        EXPECT_EQ((std::vector<std::string>{kImageRead, Nine("60", "15")}), t.Targets());
        EXPECT_TRUE(t.clock.Sleeps().empty());
    }
    {
        AvipcCamera t;
        t.Serve();
        t.Image("15", "60");
        EXPECT_EQ(0, t.driver->SetStream("", "30", ""));
        EXPECT_EQ((std::vector<std::string>{kImageRead, Nine("60", "30")}), t.Targets());
        // What was stored: the MPEG-4 path asks for the resolution that was set.
        t.driver->SetVdoStmType(VIDEO_TYPE_MPEG4, STREAMING_TYPE_RTSP);
        t.camera.SetParam("Network.RTSP.Port", "8554");
        EXPECT_EQ(0, t.driver->SetStream("800x600", "", ""));
        EXPECT_EQ("800x600", t.camera.Param("Image.I0.Appearance4.Resolution"));
        std::string path;
        int port = 0;
        ASSERT_EQ(0, t.driver->GetPathPort(path, port));
        EXPECT_EQ("/mpeg4/1/media.amp?resolution=800x600", path);
        EXPECT_EQ(8554, port);
        // Recording and live settings are kept apart. SetLiveStream was never called on this
        // camera, so the live path carries no resolution although the recording path does.
        ASSERT_EQ(0, t.driver->GetLivePathPort(path, port));
        EXPECT_EQ("/mpeg4/1/media.amp", path);
    }
}

TEST(AvipcDriver, StreamFailuresWriteAndStoreNothing)
{
    for (const CatalogFaultResult& c : CatalogGetFaults()) {
        AvipcCamera t;
        CatalogServeFault(t, "GET", kScript, c.fault);
        EXPECT_EQ(c.result, t.driver->SetStream("320x240", "", "")) << CatalogFaultName(c.fault);
        // The bound allows for a fault that leaves no request on record; a second target would
        // mean a write followed a failed read.
        EXPECT_LE(t.Targets().size(), 1u) << CatalogFaultName(c.fault);
    }

    // A failing write (6 is no success here) stores nothing.
    AvipcCamera w;
    // Refuses updates only, so the list request still succeeds and the failure falls on the write.
    w.camera.RouteItem("GET", kScript, "action", "update", FakeReply::Status(500, "E"));
    w.Serve();
    w.Image("15", "60");
    w.driver->SetVdoStmType(VIDEO_TYPE_MPEG4, STREAMING_TYPE_RTSP);
    w.camera.SetParam("Network.RTSP.Port", "554");
    EXPECT_EQ(RET_CAMAPI_HTTP_ERROR, w.driver->SetStream("320x240", "", ""));
    std::string path;
    int port = 0;
    // The stored resolution can be seen only through the MPEG-4 path. Had the failed call kept
    // 320x240, the path would end in ?resolution=320x240.
    ASSERT_EQ(0, w.driver->GetPathPort(path, port));
    EXPECT_EQ("/mpeg4/1/media.amp", path);

    // Stream3's frame rate missing, or only past the reply limit: 8, no write.
    for (bool cut : {false, true}) {
        AvipcCamera t;
        t.Serve();
        t.Image("15", "60");
        // Eight of the nine keys remain. The write needs all nine, so one missing value has to
        // stop it even though the frame rate is about to be replaced by 30 anyway.
        t.camera.EraseParam("Image.I0.Stream3.FPS");
        std::string listed;
        for (const auto& entry : t.camera.Params())
            listed += entry.first + "=" + entry.second + "\n";
        t.camera.RouteQuery("GET", kScript, "action=list&group=Image",
                            cut ? CatalogLongReply(listed + "Image.I0.Stream3.FPS=15\n")
                                : FakeReply::Ok(listed));
        EXPECT_EQ(RET_CAMAPI_KEY_MISSING, t.driver->SetStream("", "30", "")) << cut;
        EXPECT_EQ(RET_CAMAPI_KEY_MISSING, t.driver->SetLiveStream("", "30", "")) << cut;
        // Two calls, two reads: neither went on to an update.
        EXPECT_EQ(2u, t.Targets().size()) << cut;
    }
}

TEST(AvipcDriver, UnsafeOrUnknownWordsSendNothing)
{
    // Each row spoils one word and leaves the others empty. The '&' would start another name=value
    // pair in the update, the space would end the request target early, and "%33" is refused
    // although it is the percent-encoded form of 3.
    struct Case {
        const char* resolution;
        const char* frameRate;
        const char* quality;
    } cases[] = {
        {"", "15&Network.RTSP.Port=1", ""},
        {"640x480 HTTP/1.0", "", ""},
        {"", "", "6"},   // outside the table: would write four empty compressions
        {"", "", "%33"},
    };
    for (const Case& c : cases) {
        AvipcCamera t;
        t.Serve();
        EXPECT_EQ(RET_CAMAPI_BAD_ARGUMENT, t.driver->SetLiveStream(c.resolution, c.frameRate, c.quality))
            << c.resolution << c.frameRate << c.quality;
        // No request at all means the words are checked before the group is read, not just before
        // the write.
        EXPECT_TRUE(t.Targets().empty());
    }
}

TEST(AvipcDriver, StreamAndSnapshotPaths)
{
    AvipcCamera t;
    t.Serve();
    std::string path = "untouched";
    int port = -1;
    // No codec has been chosen yet, so there is no path to give. The odd starting values show that
    // a refusal leaves both outputs alone.
    EXPECT_EQ(RET_CAMAPI_NOT_POSSIBLE, t.driver->GetPathPort(path, port));
    t.driver->SetVdoStmType(VIDEO_TYPE_H264, STREAMING_TYPE_RTSP);
    EXPECT_EQ(RET_CAMAPI_NOT_POSSIBLE, t.driver->GetLivePathPort(path, port));
    EXPECT_EQ("untouched", path);
    EXPECT_EQ(-1, port);

    t.driver->SetVdoStmType(VIDEO_TYPE_MJPEG, STREAMING_TYPE_HTTP);
    ASSERT_EQ(0, t.driver->GetPathPort(path, port));
    EXPECT_EQ("/mjpg/1/video.mjpg", path);
    EXPECT_EQ(t.camera.port(), port);

    // No port listed: 8, the path already set, the port kept.
    t.driver->SetVdoStmType(VIDEO_TYPE_MPEG4, STREAMING_TYPE_RTSP);
    port = -1;
    EXPECT_EQ(RET_CAMAPI_KEY_MISSING, t.driver->GetPathPort(path, port));
    EXPECT_EQ("/mpeg4/1/media.amp", path);
    EXPECT_EQ(-1, port);

    SHOT_METHOD method = SHOT_METHOD_NONE;
    ASSERT_EQ(0, t.driver->GetShotPathPort(path, port, method));
    EXPECT_EQ("/cgi-bin/jpg/image.cgi", path);
    EXPECT_EQ(SHOT_METHOD_HTTP_GET, method);
    t.driver->SetShotReso("320x240");
    ASSERT_EQ(0, t.driver->GetShotPathPort(path, port, method));
    EXPECT_EQ("/cgi-bin/jpg/image.cgi?resolution=320x240", path);
    // The bad word shows up when the path is built: GetShotPathPort returns the error and leaves
    // path as it was.
    t.driver->SetShotReso("320x240&x=1");
    path = "untouched";
    EXPECT_EQ(RET_CAMAPI_BAD_ARGUMENT, t.driver->GetShotPathPort(path, port, method));
    EXPECT_EQ("untouched", path);

    // A channel that would add to the path is refused.
    CatalogDriver hostile("avipc", kModel, "admin", "pw", "1/../x");
    hostile.driver->SetVdoStmType(VIDEO_TYPE_MJPEG, STREAMING_TYPE_HTTP);
    EXPECT_EQ(RET_CAMAPI_BAD_ARGUMENT, hostile.driver->GetPathPort(path, port));
    EXPECT_EQ("untouched", path);
}

TEST(AvipcDriver, NamedPresetRequests)
{
    const std::string name30 = "kyvo1" + std::string(25, 'a');
    // Setting demands the marker "kyvo" plus the position number at the start of the name, and at
    // most 30 bytes. Deleting takes a name without the marker, such as "Door 1". In the query a
    // space becomes '+' and '&' becomes %26, so the name stays one item.
    struct Case {
        const char* name;
        const char* model;
        int op;   // 0 set, 1 delete, 2 recall
        int number;
        std::string preset;
        int status;   // the camera's answer
        int result;
        const char* target;   // null: nothing sent
    } cases[] = {
        {"30-byte name", kModel, 0, 1, name30, 200, 0,
         "/com/ptzconfig.cgi?setserverpresetname=kyvo1aaaaaaaaaaaaaaaaaaaaaaaaa"},
        {"31-byte name", kModel, 0, 1, name30 + "a", 200, RET_CAMAPI_BAD_ARGUMENT, nullptr},
        {"wrong marker", kModel, 0, 1, "kyvo2", 200, RET_CAMAPI_BAD_ARGUMENT, nullptr},
        {"encoded, 6 is done", kModel, 0, 2, "kyvo2 Gate&x", 500, 0,
         "/com/ptzconfig.cgi?setserverpresetname=kyvo2+Gate%26x"},
        {"401 is not", kModel, 0, 2, "kyvo2", 401, RET_CAMAPI_AUTH,
         "/com/ptzconfig.cgi?setserverpresetname=kyvo2"},
        {"delete", kModel, 1, 0, "Door 1", 500, 0, "/com/ptzconfig.cgi?removeserverpresetname=Door+1"},
        {"number = count", kModel, 1, 3, "kyvo3", 200, RET_CAMAPI_BAD_ARGUMENT, nullptr},
        {"count 0", "mjpeg=http\n", 1, 0, "kyvo0", 200, RET_CAMAPI_NOT_POSSIBLE, nullptr},
        {"recall", kModel, 2, 0, "kyvo0", 200, 0, "/com/ptz.cgi?gotoserverpresetname=kyvo0"},
    };
    for (const Case& c : cases) {
        AvipcCamera t(c.model);
        // A 500 counts as done for set and delete, whereas a 401 is passed on as RET_CAMAPI_AUTH.
        FakeReply reply = c.status == 200 ? FakeReply::Ok("OK\n") : FakeReply::Status(c.status, "E");
        // Both scripts give the same answer, so the target alone shows which of them an operation
        // uses.
        t.camera.Route("GET", "/com/ptzconfig.cgi", reply);
        t.camera.Route("GET", "/com/ptz.cgi", reply);
        int result = c.op == 0   ? t.driver->SetPreset(c.number, c.preset)
                     : c.op == 1 ? t.driver->DelPreset(c.number, c.preset)
                                 : t.driver->LensPreset(c.number, c.preset);
        EXPECT_EQ(c.result, result) << c.name;
        EXPECT_EQ(c.target ? std::vector<std::string>{c.target} : std::vector<std::string>{},
                  t.Targets())
            << c.name;
    }
}

TEST(AvipcDriver, GetPresetsKeepsTheRecordersAndRemovesTheOthersByName)
{
    AvipcCamera t;
    t.Serve();
    t.ServePresets();
    t.camera.SetParam("PTZ.PresetPos.P0.Pos", "kyvo2~12");   // marker of another position
    t.camera.SetParam("PTZ.PresetPos.P1.Pos", "kyvo1 Gate~a~b");
    // Position 2 is not among the camera's presets. Its entry survives because GetPresets adds to
    // the caller's map and does not clear it first.
    std::map<int, std::string> presets = {{2, "caller's"}};
    ASSERT_EQ(0, t.driver->GetPresets(presets));
    EXPECT_EQ((std::map<int, std::string>{{1, "kyvo1 Gate~a"}, {2, "caller's"}}), presets);
    EXPECT_EQ((std::vector<std::string>{kPresetList,
                                        "/com/ptzconfig.cgi?removeserverpresetname=kyvo2"}),
              t.Targets());
    EXPECT_FALSE(t.camera.HasParam("PTZ.PresetPos.P0.Pos"));

    // Three foreign names, the second removal refused: its result, the third stays.
    AvipcCamera f;
    f.Serve();
    // The first result lets "Door" go, the second refuses "Hall" with 401, and "Yard" is never
    // tried because the loop ends at the first refusal.
    f.ServePresets({200, 401});
    f.camera.SetParam("PTZ.PresetPos.P0.Pos", "Door");
    f.camera.SetParam("PTZ.PresetPos.P1.Pos", "Hall");
    f.camera.SetParam("PTZ.PresetPos.P2.Pos", "Yard");
    // The log is shared by the whole program, so it is emptied here to make the count below cover
    // this one call.
    EKPlatformSyslogClear();
    presets.clear();
    EXPECT_EQ(RET_CAMAPI_AUTH, f.driver->GetPresets(presets));
    EXPECT_TRUE(presets.empty());
    EXPECT_EQ(3u, f.Targets().size());   // the list and two removals
    EXPECT_EQ("Yard", f.camera.Param("PTZ.PresetPos.P2.Pos"));
    int logged = 0;
    for (const EKSyslogLine& line : EKPlatformSyslogRecent())
        logged += line.text.find("camapi-avipc:") != std::string::npos &&
                  line.text.find("GetPresets(): Remove not-utf8 preset failed.") != std::string::npos;
    EXPECT_EQ(1, logged);
}

TEST(AvipcDriver, GetPresetsRemovesNothingFromAListItCannotTrust)
{
    std::string filler;
    // Sizes the filler so that the limit falls inside the preset's name. The filler takes 8165
    // bytes and "PTZ.PresetPos.P0.Pos=kyvo1" 26 more, 8191 together, which makes the final "2"
    // byte 8192.
    while (filler.size() < 8192 - 27)
        filler += "PTZ.Other.Value=0\n";
    filler.resize(8192 - 27);
    // resize() cuts the last filler line short, so its newline is put back; otherwise the preset
    // line would run on from the filler and its key would not be found.
    filler.back() = '\n';
    struct Case {
        const char* name;
        FakeReply reply;
        int result;
    } cases[] = {
        // "kyvo12" cut to "kyvo1" at the limit would remove the real "kyvo1".
        {"cut at the limit", FakeReply::Ok(filler + "PTZ.PresetPos.P0.Pos=kyvo12\n"),
         RET_CAMAPI_KEY_MISSING},
        {"no position named", FakeReply::Ok("PTZ.Other=1\n"), RET_CAMAPI_KEY_MISSING},
        {"401", FakeReply::Status(401, "Unauthorized"), RET_CAMAPI_AUTH},
        {"empty", FakeReply::Ok(""), RET_CAMAPI_HTTP_ERROR},
    };
    for (const Case& c : cases) {
        AvipcCamera t;
        t.camera.Route("GET", kScript, c.reply);
        // Removal would work here if it were asked for, so the single target below proves that the
        // driver did not ask.
        t.ServePresets();
        std::map<int, std::string> presets = {{0, "kept"}};
        EXPECT_EQ(c.result, t.driver->GetPresets(presets)) << c.name;
        EXPECT_EQ((std::map<int, std::string>{{0, "kept"}}), presets) << c.name;
        EXPECT_EQ(std::vector<std::string>{kPresetList}, t.Targets()) << c.name;
    }

    AvipcCamera none("mjpeg=http\n");
    EKPlatformSyslogClear();
    std::map<int, std::string> presets;
    EXPECT_EQ(RET_CAMAPI_NOT_POSSIBLE, none.driver->GetPresets(presets));
    EXPECT_TRUE(none.Targets().empty());
    EXPECT_TRUE(EKPlatformSyslogContains("GetPresets(): No preset capability."));
}

TEST(AvipcDriver, AudioEncodingAndSwitch)
{
    const std::string read = std::string(kScript) + "?action=list&group=AudioSource";
    const std::string enabledRead = std::string(kScript) + "?action=list&group=Audio.A0.Enabled";
    // SetAudio makes two separate read-then-write steps, first the encoding and then the switch,
    // and skips a write whose value is already there. The targets list the requests in that order.
    // G.726 sends its bit rate along with the encoding; AAC sends none.
    struct Case {
        const char* name;
        AUDIO_TYPE audio;
        const char* encoding;
        const char* enabled;
        int result;
        std::vector<std::string> targets;
    } cases[] = {
        {"already right", AUDIO_TYPE_G726, "g726", "yes", 0, {read, enabledRead}},
        {"G.726 with its bit rate", AUDIO_TYPE_G726, "g711", "no", 0,
         {read,
          std::string(kScript) +
              "?action=update&AudioSource.A0.AudioEncoding=g726&AudioSource.A0.BitRate=32000",
          enabledRead, std::string(kScript) + "?action=update&Audio.A0.Enabled=yes"}},
        {"AAC", AUDIO_TYPE_AAC, "g711", "yes", 0,
         {read, std::string(kScript) + "?action=update&AudioSource.A0.AudioEncoding=aac",
          enabledRead}},
        {"PCM refused after the read", AUDIO_TYPE_PCM, "g711", "yes", RET_CAMAPI_BAD_ARGUMENT,
         {read}},
    };
    for (const Case& c : cases) {
        AvipcCamera t;
        t.Serve();
        t.camera.SetParam("AudioSource.A0.AudioEncoding", c.encoding);
        t.camera.SetParam("Audio.A0.Enabled", c.enabled);
        EXPECT_EQ(c.result, t.driver->SetAudio(c.audio)) << c.name;
        EXPECT_EQ(c.targets, t.Targets()) << c.name;
        EXPECT_TRUE(t.clock.Sleeps().empty());
    }
    // A model without audio formats has nothing to set, and that counts as success, not as an
    // error.
    AvipcCamera mute("mjpeg=http\n");
    EXPECT_EQ(0, mute.driver->SetAudio(AUDIO_TYPE_G726));
    EXPECT_TRUE(mute.Targets().empty());
}

TEST(AvipcDriver, LensMoves)
{
    AvipcCamera t;
    // For a lens move a 500 is a failure, unlike for naming or removing a preset.
    t.camera.Route("GET", "/cgi-bin/com/ptz.cgi", FakeReply::Status(500, "E"));
    EXPECT_EQ(RET_CAMAPI_HTTP_ERROR, t.driver->LensPTZ(PTZ_ZOOM_IN));
    EXPECT_EQ(std::vector<std::string>{"/cgi-bin/com/ptz.cgi?rzoom=100"}, t.Targets());

    AvipcCamera ok;
    ok.camera.Route("GET", "/cgi-bin/com/ptz.cgi", FakeReply::Ok("OK\n"));
    EXPECT_EQ(0, ok.driver->LensPTZ(PTZ_HOME));
    EXPECT_EQ(0, ok.driver->LensPTZ(PTZ_ZOOM_OUT));
    EXPECT_EQ((std::vector<std::string>{"/cgi-bin/com/ptz.cgi?move=home&speed=10",
                                        "/cgi-bin/com/ptz.cgi?rzoom=-100"}),
              ok.Targets());
    // Value 8 matches no move the driver knows, so it is refused.
    EXPECT_EQ(RET_CAMAPI_NOT_POSSIBLE, ok.driver->LensPTZ(static_cast<PTZ_TYPE>(8)));

    // Pan alone is not enough for a tilt: the capability is checked for the axis asked for, before
    // anything is sent.
    AvipcCamera fixed("mjpeg=http\npan=yes\n");
    EXPECT_EQ(RET_CAMAPI_NOT_POSSIBLE, fixed.driver->LensPTZ(PTZ_TILT_UP));
    EXPECT_TRUE(fixed.Targets().empty());
}
