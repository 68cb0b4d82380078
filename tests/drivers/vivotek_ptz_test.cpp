/*
 * Checks motion windows, presets, lens movement and audio codecs against the fake camera. Motion
 * and audio calls read first and write only if something has to change. Preset calls work through
 * a separate address, and a name belongs to the driver only when a marker word and the number of
 * its slot open it. The tests compare exact requests, their order and the pauses between them,
 * since a deletion or write sent after a failed read would change the camera's settings on false
 * grounds.
 */
#include "drivers/camapi-vivotek7-v1.h"
#include "drivers/vivotekcamera.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

typedef std::vector<std::string> Targets;

// The full write for window 0: 320 by 240 at the top left corner, switched on together with motion
// detection itself in one request.
const char kWindow7v2[] =
    "/cgi-bin/admin/setparam.cgi?motion_c0_enable=1&motion_c0_win_i0_enable=1&"
    "motion_c0_win_i0_height=240&motion_c0_win_i0_left=0&motion_c0_win_i0_name=Ekvane&"
    "motion_c0_win_i0_top=0&motion_c0_win_i0_width=320";

} // namespace

TEST(VivotekMotion, WindowIsWrittenOnlyWhenNoneIsEnabled)
{
    // The search stops at the first enabled window, so "0", "1", "0" costs two reads. A missing
    // key also ends it, but counts as "none enabled": a single "0" gives two reads and then the
    // write.
    struct Case {
        const char* name;
        std::vector<const char*> windows;   // values of windows 0.. present on the camera
        size_t reads;
        bool writes;
    } cases[] = {
        {"window 1 enabled", {"0", "1", "0"}, 2, false},
        {"window 0 enabled", {"1"}, 1, false},
        {"none enabled", {"0", "0", "0"}, 3, true},
        {"no key for window 1", {"0"}, 2, true},
    };
    for (const Case& c : cases) {
        VivotekCamera t("vivotek7v2");
        t.Serve();
        // Motion detection starts switched off. If a window is already enabled it has to stay off,
        // which shows that the driver leaves an existing setup alone altogether.
        t.camera.SetParam("motion_c0_enable", "0");
        for (size_t i = 0; i < c.windows.size(); ++i)
            t.camera.SetParam("motion_c0_win_i" + std::to_string(i) + "_enable", c.windows[i]);
        EXPECT_EQ(0, t.driver->SetMotion()) << c.name;
        Targets targets = t.Targets();
        ASSERT_EQ(c.reads + (c.writes ? 1 : 0), targets.size()) << c.name;
        EXPECT_EQ("/cgi-bin/admin/getparam.cgi?motion_c0_win_i0_enable", targets[0]);
        if (c.writes) {
            EXPECT_EQ(kWindow7v2, targets.back()) << c.name;
        }
        EXPECT_EQ(c.writes ? "1" : "0", t.camera.Param("motion_c0_enable")) << c.name;
        EXPECT_TRUE(t.clock.Sleeps().empty());
    }
    // No motion key is stored on this camera, and the window is still written, here with the
    // dotted key names of the 7v1 class.
    VivotekCamera one("vivotek7v1");
    one.Serve();
    EXPECT_EQ(0, one.driver->SetMotion());
    EXPECT_EQ("/cgi-bin/admin/setparam.cgi?motion.enabled=1&motion.winenabled.0=1&"
              "motion.winheight.0=240&motion.winleft.0=0&motion.winname.0=Ekvane&"
              "motion.wintop.0=0&motion.winwidth.0=320",
              one.Targets().back());
}

TEST(VivotekMotion, AFailedWindowReadWritesNothing)
{
    for (const char* key : {"vivotek7v1", "vivotek7v2", "vivotek2mp"}) {
        // A failed read must not pass for a missing key. The missing key would permit the write,
        // while a fault has to end the call and be returned.
        for (const CatalogFaultResult& fault : CatalogGetFaults()) {
            VivotekCamera t(key);
            CatalogServeFault(t, "GET", "/cgi-bin/admin/getparam.cgi", fault.fault);
            t.Serve();
            // Both key families are switched off beforehand, so a wrongly sent write would show in
            // the stored values whichever class sent it.
            t.camera.SetParam("motion_c0_enable", "0");
            t.camera.SetParam("motion.enabled", "0");
            EXPECT_EQ(fault.result, t.driver->SetMotion()) << key << " " << CatalogFaultName(fault.fault);
            for (const std::string& target : t.Targets())
                EXPECT_EQ(std::string::npos, target.find("setparam")) << key << " " << target;
            EXPECT_EQ("0", t.camera.Param("motion_c0_enable"));
            EXPECT_EQ("0", t.camera.Param("motion.enabled"));
            EXPECT_TRUE(t.clock.Sleeps().empty());
        }
    }
}

TEST(VivotekMotion, DetectionValues)
{
    VivotekCamera t("vivotek2mp");
    t.Serve();
    // The sensitivity 150 is cut to 100 on reading, while the object size 20 passes unchanged. The
    // two middle values do not exist on this camera and come back as -1.
    t.Set({{"motion_c0_win_i0_sensitivity", "150"}, {"motion_c0_win_i0_objsize", "20"}});
    int a = 9, b = 9, c = 9, d = 9;
    EXPECT_EQ(0, t.driver->GetMDParam(a, b, c, d));
    EXPECT_EQ((std::vector<int>{100, -1, -1, 20}), (std::vector<int>{a, b, c, d}));
    EXPECT_EQ("/cgi-bin/admin/getparam.cgi?motion_c0_win_i0_objsize&motion_c0_win_i0_sensitivity",
              t.Targets()[0]);
    // Text without a number reads as 0 and is not an error.
    t.camera.SetParam("motion_c0_win_i0_sensitivity", "abc");
    EXPECT_EQ(0, t.driver->GetMDParam(a, b, c, d));
    EXPECT_EQ(0, a);

    // The values are compared as text: "050" and 50 are the same number, yet asking for 50 below
    // leads to a write.
    t.camera.SetParam("motion_c0_win_i0_sensitivity", "050");
    t.Clear();
    // -1 means "leave as it is", and the two middle arguments have no effect here, so the call
    // ends after its read.
    EXPECT_EQ(0, t.driver->SetMDParam(-1, 10, 10, -1));
    EXPECT_EQ(1u, t.Targets().size());
    // The object size was given as -1, so the 20 just read is sent back with the new sensitivity.
    EXPECT_EQ(0, t.driver->SetMDParam(50, 1, 2, -1));
    EXPECT_EQ("/cgi-bin/admin/setparam.cgi?motion_c0_win_i0_objsize=20&motion_c0_win_i0_sensitivity=50",
              t.Targets().back());
    t.Clear();
    EXPECT_EQ(0, t.driver->SetMDParam(50, 0, 0, 20));
    EXPECT_EQ(1u, t.Targets().size());
    // Writing does not apply the limit that reading does: 150 is stored as 150.
    EXPECT_EQ(0, t.driver->SetMDParam(150, 0, 0, 30));
    EXPECT_EQ("150", t.camera.Param("motion_c0_win_i0_sensitivity"));
    EXPECT_TRUE(t.clock.Sleeps().empty());

    t.camera.EraseParam("motion_c0_win_i0_objsize");
    // The sensitivity is still present, but with one key missing no output is set, and "a" keeps
    // its 7.
    a = 7;
    EXPECT_EQ(RET_CAMAPI_KEY_MISSING, t.driver->GetMDParam(a, b, c, d));
    EXPECT_EQ(7, a);
    EXPECT_EQ(RET_CAMAPI_KEY_MISSING, t.driver->SetMDParam(1, 0, 0, 1));
}

TEST(VivotekPresets, ForeignPresetsLeaveInOneRecordedRequest)
{
    VivotekCamera t("vivotek7v2");
    ASSERT_TRUE(t.camera.LoadDialogue(FakeCamera::DataPath("vivotek/presets-7v2.dialogue")));
    // The map is added to, not emptied: slot 2 keeps "earlier" next to the newly found slot 1.
    std::map<int, std::string> presets = {{2, "earlier"}};
    EXPECT_EQ(0, t.driver->GetPresets(presets));
    EXPECT_EQ((std::map<int, std::string>{{1, "kyvo1 hall"}, {2, "earlier"}}), presets);
    ASSERT_EQ(2u, t.camera.Requests().size());
    EXPECT_EQ("POST", t.camera.Requests()[1].method);
    // Both foreign names travel in one body, with the blank in "Gate 2" sent as a plus sign.
    EXPECT_EQ("delpos=Door&delpos=Gate+2", t.camera.Requests()[1].body);
    EXPECT_TRUE(t.clock.Sleeps().empty());
}

TEST(VivotekPresets, MarkersDecideWhatStays)
{
    VivotekCamera t("vivotek2mp", "preset=6\n");
    t.Serve();
    t.camera.Route("GET", "/cgi-bin/operator/preset.cgi", FakeReply::Ok("OK\n"));
    // Only slot 0 stays. "kyvo2" sits in slot 1, "kyvo-1" has a negative number, "kyvox kyvo3"
    // does not start with the marker and its number, and the byte 0xff spoils "kyvo4" even though
    // its number fits. The empty name in slot 5 is a free slot, so it is neither listed nor
    // deleted.
    t.Set({{"camctrl_c0_preset_i0_name", "kyvo 0"}, {"camctrl_c0_preset_i1_name", "kyvo2"},
           {"camctrl_c0_preset_i2_name", "kyvo-1"}, {"camctrl_c0_preset_i3_name", "kyvox kyvo3"},
           {"camctrl_c0_preset_i4_name", "kyvo4\xff"}, {"camctrl_c0_preset_i5_name", ""}});
    std::map<int, std::string> presets;
    EXPECT_EQ(0, t.driver->GetPresets(presets));
    EXPECT_EQ((std::map<int, std::string>{{0, "kyvo 0"}}), presets);
    EXPECT_EQ("/cgi-bin/operator/preset.cgi?delpos=kyvo2&delpos=kyvo%2D1&delpos=kyvox+kyvo3&"
              "delpos=kyvo4%FF",
              t.Targets().back());

    // A slot key the camera lacks: 8 and nothing deleted.
    t.camera.EraseParam("camctrl_c0_preset_i5_name");
    t.Clear();
    EXPECT_EQ(RET_CAMAPI_KEY_MISSING, t.driver->GetPresets(presets));
    EXPECT_EQ(1u, t.Targets().size());
}

TEST(VivotekPresets, GroupReadOf7v1CountsMissingSlotsFree)
{
    VivotekCamera t("vivotek7v1");
    // This class fetches the whole camctrl group at once. Slots 0 and 2 do not appear in the reply
    // and count as free, unlike the named reads of the other classes, where a missing slot key is
    // an error.
    t.camera.RouteQuery("GET", "/cgi-bin/admin/getparam.cgi", "camctrl",
                        FakeReply::Ok("camctrl.presetname.1='kyvo1'\ncamctrl.presetname.3='Porch'\n"));
    t.camera.Route("POST", "/cgi-bin/admin/preset.cgi", FakeReply::Ok("OK\n"));
    std::map<int, std::string> presets;
    EXPECT_EQ(0, t.driver->GetPresets(presets));
    EXPECT_EQ((std::map<int, std::string>{{1, "kyvo1"}}), presets);
    ASSERT_EQ(2u, t.camera.Requests().size());
    EXPECT_EQ("/cgi-bin/admin/getparam.cgi?camctrl", t.camera.Requests()[0].target);
    EXPECT_EQ("delpos=Porch", t.camera.Requests()[1].body);
}

TEST(VivotekPresets, AGroupReplyCutAtTheLimitIsNoList)
{
    // The 8192-byte limit falls inside the name "Door key" of slot 1; slot 2
    // lies beyond it.
    const std::string head = "camctrl.presetname.0='kyvo0'\ncamctrl.presetname.1='Door";
    std::string filler;
    // The 32 spare bytes leave room for one more 30-byte line. With the 55 bytes of head the
    // filler grows to 8130, which makes 8185 in all and keeps the subtraction below from going
    // negative.
    while (filler.size() + head.size() + 32 < 8192)
        filler += "camctrl.other.setting=0000000\n";
    std::string body = "camctrl.presetname.0='kyvo0'\n" + filler + "camctrl.presetname.1='Door";
    // Four x bytes bring 8185 to 8189, and "key" then ends exactly at byte 8192. The closing quote
    // is the first byte beyond the limit.
    body += std::string(8192 - body.size() - 3, 'x');
    body += "key'\ncamctrl.presetname.2='kyvo2'\n";
    ASSERT_GT(body.size(), 8192u);
    // The second reply ends at the limit by itself, so a full buffer has to be treated as cut even
    // when nothing follows it.
    for (const std::string& reply : {body, body.substr(0, 8192)}) {
        VivotekCamera t("vivotek7v1");
        t.camera.RouteQuery("GET", "/cgi-bin/admin/getparam.cgi", "camctrl", FakeReply::Ok(reply));
        t.camera.Route("POST", "/cgi-bin/admin/preset.cgi", FakeReply::Ok("OK\n"));
        // Slot 2 and slot 5 must survive: a cut reply may neither change the list nor cause a
        // deletion, because the slots behind the cut are unknown.
        std::map<int, std::string> presets = {{2, "kyvo2"}, {5, "kept"}};
        EXPECT_EQ(RET_CAMAPI_KEY_MISSING, t.driver->GetPresets(presets)) << reply.size();
        EXPECT_EQ((std::map<int, std::string>{{2, "kyvo2"}, {5, "kept"}}), presets);
        EXPECT_EQ(1u, t.camera.Requests().size());
    }
}

TEST(VivotekPresets, BulkDeleteOverTheLimitSplitsIntoWholeNames)
{
    // Sixty names make a body of 1909 bytes: ten items of 30, fifty of 31 and 59 separators. That
    // cannot fit into one request of at most 1023 bytes.
    const int count = 60;
    VivotekCamera t("vivotek7v2", "preset=" + std::to_string(count) + "\n");
    t.Serve();
    t.camera.Route("POST", "/cgi-bin/operator/preset.cgi", FakeReply::Ok("OK\n"));
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) {
        names.push_back("Foreign preset number " + std::to_string(i));
        t.camera.SetParam("camctrl_c0_preset_i" + std::to_string(i) + "_name", names.back());
    }
    std::map<int, std::string> presets;
    ASSERT_EQ(0, t.driver->GetPresets(presets));
    std::vector<FakeCameraRequest> requests = t.camera.Requests();
    // The first request is the read, so more than two means at least two deletions.
    ASSERT_GT(requests.size(), 2u);
    std::vector<std::string> deleted;
    for (size_t i = 1; i < requests.size(); ++i) {
        EXPECT_EQ("POST", requests[i].method);
        // The limit covers address and body together. The address with its question mark takes 28
        // bytes, which leaves 995 for the body.
        EXPECT_LE(requests[i].body.size() + std::string("cgi-bin/operator/preset.cgi?").size(), 1023u);
        for (const std::string& item : FakeQueryItems(requests[i].body)) {
            ASSERT_EQ(0u, item.find("delpos="));
            deleted.push_back(FakeDecode(item.substr(7)));
        }
    }
    // Comparing the decoded names in order shows that none was lost, sent twice or split between
    // two requests.
    EXPECT_EQ(names, deleted);
}

TEST(VivotekPresets, SetAndDelete)
{
    VivotekCamera t("vivotek7v2");
    std::vector<size_t> sleepsBefore;   // pauses made before each preset request
    t.Serve();
    // Each preset request notes how many pauses came before it, which tells a pause between delete
    // and add from one after both.
    t.camera.Route("POST", "/cgi-bin/operator/preset.cgi", [&t, &sleepsBefore](const FakeCameraRequest&) {
        sleepsBefore.push_back(t.clock.Sleeps().size());
        return FakeReply::Ok("OK\n");
    });
    // The slot exists but has no name. The driver still sends the delete with an empty name before
    // it adds the new one.
    t.camera.SetParam("camctrl_c0_preset_i2_name", "");
    EXPECT_EQ(0, t.driver->SetPreset(2, "kyvo2 Gate"));
    std::vector<FakeCameraRequest> r = t.camera.Requests();
    ASSERT_EQ(3u, r.size());
    EXPECT_EQ("/cgi-bin/admin/getparam.cgi?camctrl_c0_preset_i2_name", r[0].target);
    EXPECT_EQ("delpos=", r[1].body);
    EXPECT_EQ("addpos=kyvo2+Gate", r[2].body);
    EXPECT_EQ(std::vector<long long>{4}, t.SleepSeconds());
    EXPECT_EQ((std::vector<size_t>{0, 0}), sleepsBefore);   // the pause follows the add

    // Clear drops the logged pauses as well as the requests, so the next check sees only the two
    // seconds of the delete.
    t.Clear();
    // Deleting takes the name as given. It needs no marker, and the slot is not read first.
    EXPECT_EQ(0, t.driver->DelPreset(1, "Any name"));
    EXPECT_EQ("delpos=Any+name", t.camera.Requests()[0].body);
    EXPECT_EQ(std::vector<long long>{2}, t.SleepSeconds());

    t.Clear();
    // Five characters plus 25 make 30, the longest name this class accepts; one more is refused
    // below.
    const std::string thirty = "kyvo1" + std::string(25, 'a');
    // Four slots give positions 0 to 3, so these two lie just outside.
    for (int position : {-1, 4})
        EXPECT_EQ(RET_CAMAPI_BAD_ARGUMENT, t.driver->SetPreset(position, "kyvo1"));
    EXPECT_EQ(RET_CAMAPI_BAD_ARGUMENT, t.driver->SetPreset(1, thirty + "a"));
    // The number in the name must be that of the slot, or GetPresets would later take the preset
    // for a foreign one and delete it.
    EXPECT_EQ(RET_CAMAPI_BAD_ARGUMENT, t.driver->SetPreset(1, "kyvo2"));
    EXPECT_EQ(RET_CAMAPI_BAD_ARGUMENT, t.driver->SetPreset(1, "kyvo1\r\nX: y"));
    EXPECT_EQ(RET_CAMAPI_BAD_ARGUMENT, t.driver->DelPreset(4, "x"));
    EXPECT_TRUE(t.Targets().empty());
    t.camera.SetParam("camctrl_c0_preset_i1_name", "old");
    EXPECT_EQ(0, t.driver->SetPreset(1, thirty));

    // Refused POSTs: 5 as for a GET, the add not sent after a failed delete.
    VivotekCamera f("vivotek7v2");
    f.Serve();
    f.camera.SetParam("camctrl_c0_preset_i0_name", "x");
    f.camera.Route("POST", "/cgi-bin/operator/preset.cgi", FakeReply::Status(401, "Unauthorized"));
    EXPECT_EQ(RET_CAMAPI_AUTH, f.driver->SetPreset(0, "kyvo0"));
    // The two requests are the read of the old name and the refused delete.
    EXPECT_EQ(2u, f.Targets().size());
    EXPECT_EQ(RET_CAMAPI_AUTH, f.driver->DelPreset(0, "x"));
    EXPECT_TRUE(f.clock.Sleeps().empty());

    // The megapixel camera: GETs, the new name deleted first, no pause, no limit.
    VivotekCamera m("vivotek2mp");
    m.camera.Route("GET", "/cgi-bin/operator/preset.cgi", FakeReply::Ok("OK\n"));
    const std::string longName = "kyvo3" + std::string(40, 'b');
    EXPECT_EQ(0, m.driver->SetPreset(3, longName));
    EXPECT_EQ((Targets{"/cgi-bin/operator/preset.cgi?delpos=" + longName,
                       "/cgi-bin/operator/preset.cgi?addpos=" + longName}),
              m.Targets());
    EXPECT_TRUE(m.clock.Sleeps().empty());
    VivotekCamera m2("vivotek2mp");
    m2.camera.Route("GET", "/cgi-bin/operator/preset.cgi", FakeReply::Status(401, "Unauthorized"));
    EXPECT_EQ(RET_CAMAPI_AUTH, m2.driver->DelPreset(0, "x"));

    // Without a preset line in the catalogue entry the four preset calls are refused, and the
    // camera is not contacted.
    VivotekCamera none("vivotek7v2", "pan=yes\n");
    std::map<int, std::string> presets;
    EXPECT_EQ(RET_CAMAPI_NOT_POSSIBLE, none.driver->GetPresets(presets));
    EXPECT_EQ(RET_CAMAPI_NOT_POSSIBLE, none.driver->SetPreset(0, "kyvo0"));
    EXPECT_EQ(RET_CAMAPI_NOT_POSSIBLE, none.driver->DelPreset(0, "kyvo0"));
    EXPECT_EQ(RET_CAMAPI_NOT_POSSIBLE, none.driver->LensPreset(0, "kyvo0"));
    EXPECT_TRUE(none.Targets().empty());
}

TEST(VivotekLens, MovesAndRecalls)
{
    VivotekCamera one("vivotek7v1");
    one.camera.SetFallback(FakeReply::Ok("OK\n"));
    // Zoom is a real move that this model lacks, while 0 and 8 are not moves at all. The result is
    // the same for both, and nothing is sent.
    EXPECT_EQ(RET_CAMAPI_NOT_POSSIBLE, one.driver->LensPTZ(PTZ_ZOOM_IN));
    EXPECT_EQ(RET_CAMAPI_NOT_POSSIBLE, one.driver->LensPTZ(static_cast<PTZ_TYPE>(0)));
    EXPECT_EQ(RET_CAMAPI_NOT_POSSIBLE, one.driver->LensPTZ(static_cast<PTZ_TYPE>(8)));
    EXPECT_TRUE(one.Targets().empty());
    EXPECT_EQ(0, one.driver->LensPTZ(PTZ_TILT_DOWN));
    EXPECT_EQ(0, one.driver->LensPreset(3, "kyvo3 x"));
    std::vector<FakeCameraRequest> r = one.camera.Requests();
    ASSERT_EQ(2u, r.size());
    EXPECT_EQ("/cgi-bin/camctrl.cgi?move=down", r[0].target);
    // On 7v1 moves are sent as GET but recalls as POST, with the name encoded in the body.
    EXPECT_EQ("POST", r[1].method);
    EXPECT_EQ("/cgi-bin/recall.cgi", r[1].path);
    EXPECT_EQ("recall=kyvo3+x", r[1].body);

    VivotekCamera two("vivotek7v2", "pan=yes\npreset=4\n");
    // The same answer gives different errors: status 500 is an HTTP error for the GET of a move,
    // but a connection error for the POST of a recall. An empty preset name is still sent.
    two.camera.SetFallback(FakeReply::Status(500, "Internal Server Error"));
    EXPECT_EQ(RET_CAMAPI_NOT_POSSIBLE, two.driver->LensPTZ(PTZ_ZOOM_IN));
    EXPECT_EQ(RET_CAMAPI_HTTP_ERROR, two.driver->LensPTZ(PTZ_HOME));
    EXPECT_EQ(RET_CAMAPI_CONNECTION, two.driver->LensPreset(0, ""));
    EXPECT_EQ((Targets{"/cgi-bin/viewer/camctrl.cgi?channel=0&camid=1&move=home",
                       "/cgi-bin/viewer/recall.cgi"}),
              two.Targets());

    VivotekCamera mp("vivotek2mp");
    mp.camera.SetFallback(FakeReply::Status(404, "Not Found"));
    EXPECT_EQ(RET_CAMAPI_HTTP_ERROR, mp.driver->LensPTZ(PTZ_ZOOM_OUT));
    // A special character in a recalled name is encoded, not refused: "&" becomes %26 and "="
    // becomes %3D, so the name remains one parameter.
    EXPECT_EQ(RET_CAMAPI_HTTP_ERROR, mp.driver->LensPreset(1, "kyvo1&x=1"));
    for (int position : {-1, 4})
        EXPECT_EQ(RET_CAMAPI_BAD_ARGUMENT, mp.driver->LensPreset(position, "kyvo1"));
    EXPECT_EQ((Targets{"/cgi-bin/viewer/camctrl.cgi?channel=0&camid=1&zoom=wide",
                       "/cgi-bin/viewer/recall.cgi?recall=kyvo1%26x%3D1"}),
              mp.Targets());
}

TEST(VivotekAudio, CodecWords)
{
    // Two requests mean read and write, one means the read alone. The codec word is compared with
    // its case, so "aac4" on 7v1 is replaced by "AAC4". G.711 is refused only after the read.
    struct Case {
        const char* name;
        const char* key;
        const char* param;
        const char* current;
        AUDIO_TYPE audio;
        int result;
        size_t requests;
        const char* after;
    } cases[] = {
        {"7v2 aac over amr", "vivotek7v2", "audioin_c0_s0_codectype", "gamr", AUDIO_TYPE_AAC, 0, 2, "aac4"},
        {"7v2 already amr", "vivotek7v2", "audioin_c0_s0_codectype", "gamr", AUDIO_TYPE_AMR, 0, 1, "gamr"},
        {"7v1 case counts", "vivotek7v1", "audio_type", "aac4", AUDIO_TYPE_AAC, 0, 2, "AAC4"},
        {"g711 refused after the read", "vivotek2mp", "audioin_c0_s0_codectype", "gamr", AUDIO_TYPE_G711, 3, 1, "gamr"},
    };
    for (const Case& c : cases) {
        VivotekCamera t(c.key);
        t.Serve();
        t.camera.SetParam(c.param, c.current);
        EXPECT_EQ(c.result, t.driver->SetAudio(c.audio)) << c.name;
        EXPECT_EQ(c.requests, t.Targets().size()) << c.name;
        EXPECT_EQ(c.after, t.camera.Param(c.param)) << c.name;
        EXPECT_EQ(c.requests == 2 ? std::vector<long long>{2} : std::vector<long long>{},
                  t.SleepSeconds()) << c.name;
    }
    // A model without an audio entry in the catalogue has nothing to set: the call succeeds
    // without a request.
    VivotekCamera quiet("vivotek7v2", "pan=yes\n");
    EXPECT_EQ(0, quiet.driver->SetAudio(AUDIO_TYPE_AAC));
    EXPECT_TRUE(quiet.Targets().empty());
    // Written but not echoed: 8, no pause.
    VivotekCamera mute("vivotek7v2");
    mute.Serve(false);
    mute.camera.SetParam("audioin_c0_s0_codectype", "gamr");
    EXPECT_EQ(RET_CAMAPI_KEY_MISSING, mute.driver->SetAudio(AUDIO_TYPE_AAC));
    EXPECT_TRUE(mute.clock.Sleeps().empty());
}
