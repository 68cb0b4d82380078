/*
 * Checks the stored positions and lens moves of the Sony drivers by what reaches a fake camera. A
 * test builds a Sony for one generation key, calls the driver, then compares the result code, the
 * recorded requests and the seconds slept. Preset numbers count from 0 in the driver and from 1 on
 * the camera, and a stored name counts as the driver's own when it starts with "kyvo" and its own
 * preset number. Reading the list also cleans it: positions holding other names are cleared, so
 * several tests check that a failed read clears nothing.
 */
#include "sonyfixture.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

typedef std::vector<std::string> Targets;
typedef std::vector<long long> Pauses;
typedef std::map<int, std::string> Presets;

// Keeps the POST bodies alone, in order of arrival, so that a test can assert that a clear goes
// before a set without listing the inquiry GETs as well.
std::vector<std::string> Posts(const Sony& t)
{
    std::vector<std::string> out;
    for (const FakeCameraRequest& r : t.camera.Requests()) {
        if (r.method == "POST")
            out.push_back(r.body);
    }
    return out;
}

} // namespace

TEST(SonyPresets, StoreAndClearByPostThenSettle)
{
    // Both generations must send the same bodies. Preset 2 is position 3, so SetPreset clears 3
    // and then sets it, with the space in the name sent as "+". DelPreset(0) clears position 1,
    // and its name argument leaves no trace in the body.
    for (const char* key : {"sonygen2", "sonygen3"}) {
        Sony t(key);
        EXPECT_EQ(0, t.driver->SetPreset(2, "kyvo2 Gate"));
        EXPECT_EQ(0, t.driver->DelPreset(0, "any"));
        EXPECT_EQ((std::vector<std::string>{"PresetClear=3", "PresetSet=3,kyvo2+Gate",
                                            "PresetClear=1"}),
                  Posts(t));
        EXPECT_EQ("/command/presetposition.cgi", t.camera.Requests()[0].target);
        EXPECT_EQ("Basic YWRtaW46cHc=", t.camera.Requests()[0].authorization);
        // Three posts but two pauses of 2 seconds, so the wait is not taken after each request.
        EXPECT_EQ((Pauses{2, 2}), t.SleepSeconds());
        // 31 bytes with the marker are taken.
        t.Clear();
        EXPECT_EQ(0, t.driver->SetPreset(1, "kyvo1" + std::string(26, 'a')));
    }
}

TEST(SonyPresets, RefusedNumbersAndNames)
{
    Sony t("sonygen3");
    // The model has preset=4, so 0 to 3 are valid and 4 and -1 fall outside. A name must carry the
    // marker of its own number, which rules out "Gate", "kyvo" and "kyvo3" for number 2. The
    // characters , % & + and = are refused; they have a meaning of their own in the position list
    // or the form body. The last row is 5 + 27 = 32 bytes, one more than is accepted.
    struct Case {
        int number;
        std::string name;
        int result;
    } cases[] = {
        {4, "kyvo4", 3},    {-1, "kyvo-1", 3},   {2, "kyvo2,x", 3},
        {2, "kyvo2%", 3},   {2, "kyvo2&a=1", 3}, {2, "kyvo2+", 3},
        {2, "kyvo2=", 3},   {2, "Gate", 3},      {2, "kyvo3", 3},
        {2, "kyvo", 3},     {2, "kyvo2" + std::string(27, 'a'), 3},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.result, t.driver->SetPreset(c.number, c.name)) << c.name;
    EXPECT_EQ(3, t.driver->DelPreset(4, ""));
    EXPECT_EQ(3, t.driver->LensPreset(-1, ""));
    // Covers every call above: a bad number or name is refused before a request goes out.
    EXPECT_TRUE(t.Targets().empty());

    // Without a preset entry in the model even a valid number and name give 7, and GetPresets
    // leaves the caller's map as it was.
    Sony none("sonygen2", "mjpeg=http\n");
    Presets presets = {{1, "kept"}};
    EXPECT_EQ(7, none.driver->SetPreset(0, "kyvo0"));
    EXPECT_EQ(7, none.driver->DelPreset(0, ""));
    EXPECT_EQ(7, none.driver->LensPreset(0, ""));
    EXPECT_EQ(7, none.driver->GetPresets(presets));
    EXPECT_EQ((Presets{{1, "kept"}}), presets);
    EXPECT_TRUE(none.Targets().empty());

    // Generation 4 answers the preset calls with 2. A pan returns 0 but sends nothing, although
    // the model says pan=yes.
    Sony gen4("sonygen4");
    EXPECT_EQ(2, gen4.driver->SetPreset(0, "kyvo0"));
    EXPECT_EQ(2, gen4.driver->GetPresets(presets));
    EXPECT_EQ(0, gen4.driver->LensPTZ(PTZ_PAN_LEFT));
    EXPECT_TRUE(gen4.Targets().empty());

    // The fault has to be routed before Serve, which routes the same path with "OK"; in the other
    // order the 500 would not be seen.
    Sony refused("sonygen3", kSonyModel, false);
    refused.camera.Route("POST", "/command/presetposition.cgi", FakeReply::Status(500, "Error"));
    refused.Serve();
    EXPECT_EQ(4, refused.driver->SetPreset(1, "kyvo1"));
    // SetPreset normally posts twice. Here the clear fails, so the set is not sent and no settling
    // pause is taken.
    EXPECT_EQ(1u, refused.Targets().size());
    EXPECT_TRUE(refused.SleepSeconds().empty());
}

TEST(SonyPresets, Gen3ListKeepsOwnAndClearsForeignInOnePost)
{
    Sony t("sonygen3", kSonyModel, false);
    ASSERT_TRUE(t.camera.LoadDialogue(FakeCamera::DataPath("sony/gen3-camera.dialogue")));
    t.Serve();
    // Seeded entries show that the result is merged into the map: 3 changes from "old" to "kyvo3",
    // while 1 is not found on the camera and stays "stale".
    Presets presets = {{1, "stale"}, {3, "old"}};
    EXPECT_EQ(0, t.driver->GetPresets(presets));
    // 1: first pair wins; "02" is not position 2; the last name is read whole.
    EXPECT_EQ((Presets{{0, "kyvo0 Hall"}, {1, "stale"}, {3, "kyvo3"}}), presets);
    EXPECT_EQ((std::vector<std::string>{"PresetClear=3"}), Posts(t));
    EXPECT_TRUE(t.SleepSeconds().empty());

    // In the first row position 1 holds "kyvo1", which belongs at position 2, and position 3
    // starts with a stray byte before its marker, so both are cleared in one post. An empty list
    // and a number without a name are valid and clear nothing, and a trailing comma does no harm.
    struct Case {
        const char* list;
        Presets kept;
        std::vector<std::string> posts;
    } cases[] = {
        {"1,kyvo1,2,kyvo1,3,\xFFkyvo2,4,kyvo3", {{1, "kyvo1"}, {3, "kyvo3"}}, {"PresetClear=1,3"}},
        {"", {}, {}},
        {"4", {}, {}},
        {"4,kyvo3,", {{3, "kyvo3"}}, {}},
    };
    for (const Case& c : cases) {
        Sony s("sonygen3");
        s.camera.SetParam("presetposition.PresetName", c.list);
        Presets got;
        EXPECT_EQ(0, s.driver->GetPresets(got)) << c.list;
        EXPECT_EQ(c.kept, got) << c.list;
        EXPECT_EQ(c.posts, Posts(s)) << c.list;
    }
}

TEST(SonyPresets, Gen2PositionsByKey)
{
    Sony t("sonygen2");
    // The name ends at the first comma, so "kyvo0,1,2" is read as "kyvo0". ",x" has an empty name
    // and is left alone, whereas "Door" and the misplaced "kyvo1" are cleared together as 2 and 4.
    t.Set("presetposition", {{"PrePos1", "kyvo0,1,2"}, {"PrePos2", "Door,0"}, {"PrePos3", ",x"},
                             {"PrePos4", "kyvo1"}});
    Presets presets;
    EXPECT_EQ(0, t.driver->GetPresets(presets));
    EXPECT_EQ((Presets{{0, "kyvo0"}}), presets);
    EXPECT_EQ((std::vector<std::string>{"PresetClear=2,4"}), Posts(t));

    // One PrePos key is enough for a valid list; the absent positions are neither an error nor a
    // reason to clear.
    Sony some("sonygen2");
    some.Set("presetposition", {{"PrePos3", "kyvo2"}});
    EXPECT_EQ(0, some.driver->GetPresets(presets));
    EXPECT_TRUE(Posts(some).empty());
}

TEST(SonyPresets, AnUnreadListClearsNothing)
{
    // The first two rows answer with keys the generation does not read its positions from. The
    // CatalogLongReply rows do contain "Door", which a good read would clear, yet they must give 8
    // and no POST.
    struct Case {
        const char* key;
        FakeReply reply;
        int result;
    } cases[] = {
        {"sonygen2", FakeReply::Ok("PresetCall=1\n"), 8},
        {"sonygen3", FakeReply::Ok("PrePos1=Door\n"), 8},
        {"sonygen3", CatalogLongReply("PresetName=1,Door,2,kyvo1"), 8},
        {"sonygen2", CatalogLongReply("PrePos1=Door&PrePos2=kyvo1"), 8},
        {"sonygen3", FakeReply::Status(401, "Unauthorized"), 5},
        {"sonygen2", FakeReply::Ok(""), 6},
    };
    for (const Case& c : cases) {
        Sony t(c.key, kSonyModel, false);
        t.camera.Route("GET", "/command/inquiry.cgi", c.reply);
        t.Serve();
        Presets presets = {{0, "kept"}};
        EXPECT_EQ(c.result, t.driver->GetPresets(presets)) << c.key;
        EXPECT_EQ((Presets{{0, "kept"}}), presets);
        EXPECT_TRUE(Posts(t).empty());
    }
    // The clear of position 2 fails after a good read, so the result is 4 but the map still
    // receives "kyvo0".
    Sony refused("sonygen3", kSonyModel, false);
    refused.camera.Route("POST", "/command/presetposition.cgi", FakeReply::Status(500, "Error"));
    refused.Serve();
    refused.camera.SetParam("presetposition.PresetName", "1,kyvo0,2,Door");
    Presets presets;
    EXPECT_EQ(4, refused.driver->GetPresets(presets));
    EXPECT_EQ((Presets{{0, "kyvo0"}}), presets);
}

TEST(SonyLens, CallsMovesStopsAndHome)
{
    for (const char* key : {"sonygen2", "sonygen3"}) {
        Sony t(key);
        bool gen2 = std::string(key) == "sonygen2";
        // Preset 3 is called as position 4. The number after the comma differs by generation: 3
        // for generation 2, 15 for generation 3.
        EXPECT_EQ(0, t.driver->LensPreset(4 - 1, "x"));
        EXPECT_EQ(0, t.driver->LensPTZ(PTZ_TILT_UP));
        EXPECT_EQ(0, t.driver->LensPTZ(PTZ_HOME));
        // The model has zoom=no, so a zoom gives 7, as do the two cast values; none of the three
        // adds a request to the list below.
        EXPECT_EQ(7, t.driver->LensPTZ(PTZ_ZOOM_IN));
        EXPECT_EQ(7, t.driver->LensPTZ(static_cast<PTZ_TYPE>(0)));
        EXPECT_EQ(7, t.driver->LensPTZ(static_cast<PTZ_TYPE>(8)));
        EXPECT_EQ((Targets{std::string("/command/presetposition.cgi?PresetCall=4,") +
                               (gen2 ? "3" : "15"),
                           "/command/ptzf.cgi?Move=up,5", "/command/ptzf.cgi?Move=stop,motor",
                           "/command/presetposition.cgi?HomePos=ptz-recall"}),
                  t.Targets());
        EXPECT_TRUE(t.SleepSeconds().empty());
    }
    // A zoom is stopped with "stop,zoom", where a pan or tilt uses "stop,motor".
    Sony zoom("sonygen3", "preset=2\nzoom=yes\n");
    EXPECT_EQ(0, zoom.driver->LensPTZ(PTZ_ZOOM_IN));
    EXPECT_EQ((Targets{"/command/ptzf.cgi?Move=tele,5", "/command/ptzf.cgi?Move=stop,zoom"}),
              zoom.Targets());

    // A move answered with an error status: generation 2 stops it, 3 reports it.
    for (const char* key : {"sonygen2", "sonygen3"}) {
        Sony t(key, kSonyModel, false);
        t.camera.Route("GET", "/command/ptzf.cgi", FakeReply::Status(500, "Error"));
        t.camera.Route("GET", "/command/presetposition.cgi", FakeReply::Status(500, "Error"));
        t.Serve();
        bool gen2 = std::string(key) == "sonygen2";
        EXPECT_EQ(gen2 ? 0 : 6, t.driver->LensPTZ(PTZ_PAN_RIGHT)) << key;
        // Two requests are the move and its stop; one means that generation 3 gave up after the
        // move.
        EXPECT_EQ(gen2 ? 2u : 1u, t.Targets().size());
        EXPECT_EQ(gen2 ? 0 : 6, t.driver->LensPTZ(PTZ_HOME)) << key;
        EXPECT_EQ(0, t.driver->LensPreset(0, ""));
    }
    // Generation 2 overlooks an error status but not a failed connection: both calls return 4.
    Sony closed("sonygen2");
    CatalogServeFault(closed, "GET", "", CATALOG_FAULT_CLOSED);
    EXPECT_EQ(4, closed.driver->LensPTZ(PTZ_PAN_LEFT));
    EXPECT_EQ(4, closed.driver->LensPreset(0, ""));
}
