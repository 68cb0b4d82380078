// ACTi presets and lens moves: the recorder's slots by their marker, foreign
// presets removed one request each, a stop after every move but home.
#include "actifixture.h"

#include "foundation/camapienums.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

// Drives the preset and lens calls of both ACTi drivers against fake cameras, then checks the
// request targets, the pauses on the fake clock and the result codes. Positions count from 0 in
// the driver and slots from 1 in the camera, so position 2 is slot 3. A name counts as the
// recorder's when it starts with "kyvo" and its own position number. The fake keeps slot n as the
// parameter "encoder.preset<n>", which the tests seed and read directly. Clear() empties the
// request and pause records but not those parameters, so later steps in a test build on what
// earlier ones left.
const long long kThreeSeconds = 3000000;
// GetPresets pauses for four seconds, while storing or deleting a preset pauses for three; two
// constants keep a mix-up of the two visible.
const long long kFourSeconds = 4000000;
const char kList[] = "/cgi-bin/cmd/encoder?PTZ_PRESET_GET";

} // namespace

// Runs store, delete and recall on one slot in turn, so the delete finds what the store left. The
// position has to be read first because the store request carries it: "1200,340,2" comes back as
// the part after "3,1,".
TEST_F(ActiTest, SetPresetReadsThePositionClearsAndStores)
{
    for (ActiClass c : kActiClasses) {
        FakeCamera& camera = Camera(c);
        camera.SetParam("encoder.XYZ_POS_GET", "1200,340,2");
        auto driver = Make(c);
        Clear();
        EXPECT_EQ(0, driver->SetPreset(2, "kyvo2 Gate \xC3\xA9")) << ActiClassName(c);
        // Slot 3 is cleared with "3,0" before the new entry is sent. The name goes last and
        // form-encoded: the space becomes "+" and the two UTF-8 bytes of the accented letter
        // become %C3%A9.
        std::vector<std::string> expected = {
            "/cgi-bin/cmd/encoder?XYZ_POS_GET", "/cgi-bin/cmd/encoder?PTZ_PRESET_SET=3,0",
            "/cgi-bin/cmd/encoder?PTZ_PRESET_SET=3,1,1200,340,2,3,3,5,10,kyvo2+Gate+%C3%A9"};
        EXPECT_EQ(expected, Targets(c));
        // One pause covers the clear and the store together; a second one would make the vector
        // longer and fail here.
        EXPECT_EQ(std::vector<long long>{kThreeSeconds}, clock.Sleeps());
        // The fake holds the decoded name, so this checks that the encoding in the request can be
        // undone without loss.
        EXPECT_EQ("kyvo2 Gate \xC3\xA9", camera.Param("encoder.preset3"));

        Clear();
        EXPECT_EQ(0, driver->DelPreset(2, ""));
        EXPECT_EQ(std::vector<std::string>{"/cgi-bin/cmd/encoder?PTZ_PRESET_SET=3,0"}, Targets(c));
        EXPECT_EQ(std::vector<long long>{kThreeSeconds}, clock.Sleeps());
        EXPECT_FALSE(camera.HasParam("encoder.preset3"));

        Clear();
        // Recall goes by position alone: position 0 becomes GO=1, and no list or position read
        // comes before it. It doesn't pause either.
        EXPECT_EQ(0, driver->LensPreset(0, "kyvo0"));
        EXPECT_EQ(std::vector<std::string>{"/cgi-bin/cmd/encoder?PTZ_PRESET_GO=1"}, Targets(c));
        EXPECT_TRUE(clock.Sleeps().empty());

        // No lens position: 8 and the slot left as it was.
        camera.SetParam("encoder.preset2", "kyvo1 old");
        camera.EraseParam("encoder.XYZ_POS_GET");
        Clear();
        EXPECT_EQ(RET_CAMAPI_KEY_MISSING, driver->SetPreset(1, "kyvo1 new"));
        // The single request is the position read. As the clear comes after it, a failed read
        // can't cost the camera its old preset.
        EXPECT_EQ(1u, camera.Requests().size());
        EXPECT_EQ("kyvo1 old", camera.Param("encoder.preset2"));
    }
}

// The position text is copied from the camera's answer into the store request, so a character with
// a meaning in a URL would change that request. With "1200&PTZ_PRESET_SET=1,0" the part after "&"
// would become a second item that clears slot 1.
TEST_F(ActiTest, APositionTheStoreCannotCarryLeavesThePresetAlone)
{
    for (ActiClass c : kActiClasses) {
        FakeCamera& camera = Camera(c);
        auto driver = Make(c);
        for (const char* position : {"1200&PTZ_PRESET_SET=1,0", "1200 340", "12#0", "12?0"}) {
            // Seeded anew for each position, so a slot lost in one round can't be hidden by, or
            // blamed on, another.
            camera.SetParam("encoder.preset3", "kyvo2 old");
            camera.SetParam("encoder.XYZ_POS_GET", position);
            Clear();
            EXPECT_EQ(RET_CAMAPI_BAD_ARGUMENT, driver->SetPreset(2, "kyvo2 new"))
                << ActiClassName(c) << " " << position;
            // The refusal falls between the read and the clear: one request has gone out, the slot
            // still has its old name, and no pause was taken.
            EXPECT_EQ(std::vector<std::string>{"/cgi-bin/cmd/encoder?XYZ_POS_GET"}, Targets(c));
            EXPECT_EQ("kyvo2 old", camera.Param("encoder.preset3"));
            EXPECT_TRUE(clock.Sleeps().empty());
        }
    }
}

TEST_F(ActiTest, PresetArgumentsAreCheckedBeforeAnyRequest)
{
    // Five characters of marker and 26 of filler make 31, the longest name accepted below; one
    // more "x" makes 32 and is refused with 3.
    const std::string thirtyOne = "kyvo1" + std::string(26, 'x');
    for (ActiClass c : kActiClasses) {
        // With a preset count of "0" the four preset calls return 7, even where the position and
        // name would otherwise be fine.
        auto none = Make(c, ActiCap("0"));
        std::map<int, std::string> presets = {{3, "kept"}};
        Clear();
        EXPECT_EQ(7, none->SetPreset(0, "kyvo0"));
        EXPECT_EQ(7, none->DelPreset(0, ""));
        EXPECT_EQ(7, none->LensPreset(0, ""));
        EXPECT_EQ(7, none->GetPresets(presets));
        EXPECT_TRUE(clock.Sleeps().empty());   // no pause before the 7
        auto driver = Make(c);
        // The default capability has 4 presets, so positions 0 to 3 are valid and -1 and 4 are the
        // nearest ones outside. The names carry the matching number, which leaves the range as the
        // reason for the 3.
        for (int position : {-1, 4}) {
            EXPECT_EQ(3, driver->SetPreset(position, "kyvo" + std::to_string(position)));
            EXPECT_EQ(3, driver->DelPreset(position, ""));
            EXPECT_EQ(3, driver->LensPreset(position, ""));
        }
        EXPECT_EQ(3, driver->SetPreset(1, thirtyOne + "x"));
        // A marker must name its own position: "kyvo3" at position 2 would later be read back as
        // foreign and removed.
        EXPECT_EQ(3, driver->SetPreset(2, "kyvo3"));
        // The name is the last field of a comma-separated entry, so a comma inside it would split
        // it in two.
        EXPECT_EQ(3, driver->SetPreset(2, "kyvo2,Gate"));
        EXPECT_EQ(3, driver->SetPreset(2, "Gate"));
        // Checked before the accepted call below, which does send requests.
        EXPECT_TRUE(Camera(c).Requests().empty()) << ActiClassName(c);
        // Set only now, since the 31-character name passes the checks and SetPreset goes on to
        // read the position.
        Camera(c).SetParam("encoder.XYZ_POS_GET", "1,2,3");
        EXPECT_EQ(0, driver->SetPreset(1, thirtyOne));
        EXPECT_EQ((std::map<int, std::string>{{3, "kept"}}), presets);
    }
}

TEST_F(ActiTest, GetPresetsReportsTheRecordersAndRemovesTheRestOneByOne)
{
    for (ActiClass c : kActiClasses) {
        FakeCamera& camera = Camera(c);
        // Of the slots seeded here, 1 holds the marker of position 0 and is the recorder's. Slot 2
        // should say "kyvo1" but says "kyvo5", and slot 4 has no marker, so both are foreign. Slot
        // 5 lies beyond the 4 presets of the capability.
        camera.SetParam("encoder.preset1", "kyvo0 Gate");
        camera.SetParam("encoder.preset2", "kyvo5");
        camera.SetParam("encoder.preset4", "Door");
        camera.SetParam("encoder.preset5", "Beyond");
        auto driver = Make(c);
        Clear();
        std::map<int, std::string> presets = {{2, "the caller's"}};
        EXPECT_EQ(0, driver->GetPresets(presets)) << ActiClassName(c);
        // Found presets are added to the caller's map, which isn't emptied first: the entry at 2
        // stays although slot 3 is empty.
        EXPECT_EQ((std::map<int, std::string>{{0, "kyvo0 Gate"}, {2, "the caller's"}}), presets);
        std::vector<std::string> expected = {kList, "/cgi-bin/cmd/encoder?PTZ_PRESET_SET=2,0",
                                             "/cgi-bin/cmd/encoder?PTZ_PRESET_SET=4,0"};
        EXPECT_EQ(expected, Targets(c)) << ActiClassName(c);
        // A single pause for the whole call, however many removals follow the list.
        EXPECT_EQ(std::vector<long long>{kFourSeconds}, clock.Sleeps());
        // A foreign name beyond the capability's count is neither reported nor removed.
        EXPECT_TRUE(camera.HasParam("encoder.preset5"));

        // A marked name that is not UTF-8 is removed.
        camera.SetParam("encoder.preset2", "kyvo1 \xFF");
        Clear();
        EXPECT_EQ(0, driver->GetPresets(presets));
        // Index 0 is the list request, so index 1 is the first removal. Slot 4 was emptied by the
        // call before, which leaves slot 2 as the foreign one.
        EXPECT_EQ("/cgi-bin/cmd/encoder?PTZ_PRESET_SET=2,0", Targets(c)[1]);
    }
}

TEST_F(ActiTest, BothListFormsFromRecordedDialogues)
{
    FakeCamera get;
    ASSERT_TRUE(get.LoadDialogue(FakeCamera::DataPath("acti/presets-get.dialogue")));
    auto acti = MakeActi(ACTI_BASE, get.port(), ActiCap("4"));
    std::map<int, std::string> presets;
    // Preset 3 is foreign and its removal refused: the result, position 0 kept.
    EXPECT_EQ(RET_CAMAPI_HTTP_ERROR, acti->GetPresets(presets));
    EXPECT_EQ((std::map<int, std::string>{{0, "kyvo0 Gate"}}), presets);
    // The list and the one refused removal. Presets already recognised stay in the map even though
    // the call returns an error.
    EXPECT_EQ(2u, get.Requests().size());

    FakeCamera numbered;
    ASSERT_TRUE(numbered.LoadDialogue(FakeCamera::DataPath("acti/presets-numbered.dialogue")));
    auto tcm = MakeActi(ACTI_TCM, numbered.port(), ActiCap("10"));
    // Needed because GetPresets adds to the map; position 0 from the first camera would otherwise
    // still be there.
    presets.clear();
    EXPECT_EQ(0, tcm->GetPresets(presets));
    // Positions 8 and 9 are slots 9 and 10, the step from one digit to two in the numbered form.
    EXPECT_EQ((std::map<int, std::string>{{8, "kyvo8"}, {9, "kyvo9 Gate"}}), presets);
    std::vector<std::string> expected = {kList, "/cgi-bin/cmd/encoder?PTZ_PRESET_SET=1,0"};
    std::vector<std::string> seen;
    for (const FakeCameraRequest& r : numbered.Requests())
        seen.push_back(r.target);
    EXPECT_EQ(expected, seen);
}

TEST_F(ActiTest, AListCutAtTheLimitRemovesNothing)
{
    // "kyvo11" at slot 11 cut to "kyvo1" would read as foreign.
    std::string body;
    while (body.size() < 8192 - 40)
        body += "PTZ_PRESET_GET='1,1,100,200,3,3,5,10,kyvo0'\n";
    body += "PTZ_PRESET_GET='12,1,100,200,3,3,5,10,kyvo";
    body.resize(8192 - 1, '1');
    body += "1'\n";
    FakeCamera cut;
    cut.Route("GET", "/cgi-bin/cmd/encoder", FakeReply::Ok(body));
    for (ActiClass c : kActiClasses) {
        cut.ClearRequests();
        auto driver = MakeActi(c, cut.port(), ActiCap("20"));
        std::map<int, std::string> presets = {{3, "kept"}};
        // A list that is too long gives 8 as a whole. The complete slot 1 lines at its start
        // aren't reported either, so the caller's map stays as it was.
        EXPECT_EQ(RET_CAMAPI_KEY_MISSING, driver->GetPresets(presets)) << ActiClassName(c);
        EXPECT_EQ((std::map<int, std::string>{{3, "kept"}}), presets);
        // The one request is the list; a removal would have been counted as a second.
        EXPECT_EQ(1u, cut.Requests().size());
    }
}

TEST_F(ActiTest, AFailedListIsItsResultAfterThePause)
{
    // Two ways for a list to fail with the same code: an error status, and a 200 with no body. The
    // fixture therefore answers "OK" when no slot is filled.
    FakeCamera broken;
    broken.SetFallback(FakeReply::Status(500, "Internal Server Error"));
    FakeCamera empty;
    empty.SetFallback(FakeReply::Ok(""));
    for (ActiClass c : kActiClasses) {
        for (FakeCamera* camera : {&broken, &empty}) {
            camera->ClearRequests();
            auto driver = MakeActi(c, camera->port(), ActiCap());
            std::map<int, std::string> presets = {{0, "kept"}};
            Clear();
            EXPECT_EQ(RET_CAMAPI_HTTP_ERROR, driver->GetPresets(presets)) << ActiClassName(c);
            EXPECT_EQ((std::map<int, std::string>{{0, "kept"}}), presets);
            EXPECT_EQ(1u, camera->Requests().size());
            // The pause is taken although the list then fails, unlike the 7 for a camera without
            // presets.
            EXPECT_EQ(std::vector<long long>{kFourSeconds}, clock.Sleeps());
        }
        auto unreachable = MakeActi(c, FakeCamera::ClosedPort(), ActiCap());
        std::map<int, std::string> presets;
        EXPECT_EQ(RET_CAMAPI_CONNECTION, unreachable->GetPresets(presets));
        EXPECT_EQ(RET_CAMAPI_HTTP_ERROR, MakeActi(c, broken.port(), ActiCap())->LensPreset(1, ""));
        EXPECT_EQ(RET_CAMAPI_HTTP_ERROR, MakeActi(c, broken.port(), ActiCap())->DelPreset(1, ""));
    }
}

TEST_F(ActiTest, LensMovesStopAfterASuccessfulMove)
{
    // The models word the same move differently. The base model has a separate ZOOM key and writes
    // a plain 5 for pan and tilt; TCM puts zoom under MOVE too and writes 0x5, twice for pan and
    // tilt. Home is the same for both.
    struct Row {
        PTZ_TYPE type;
        const char* acti;
        const char* tcm;
    } rows[] = {
        {PTZ_PAN_LEFT, "MOVE=LEFT,5", "MOVE=LEFT,0x5,0x5"},
        {PTZ_PAN_RIGHT, "MOVE=RIGHT,5", "MOVE=RIGHT,0x5,0x5"},
        {PTZ_TILT_UP, "MOVE=UP,5", "MOVE=UP,0x5,0x5"},
        {PTZ_TILT_DOWN, "MOVE=DOWN,5", "MOVE=DOWN,0x5,0x5"},
        {PTZ_ZOOM_IN, "ZOOM=TELE,0x5", "MOVE=TELE,0x5"},
        {PTZ_ZOOM_OUT, "ZOOM=WIDE,0x5", "MOVE=WIDE,0x5"},
        {PTZ_HOME, "MOVE=HOME", "MOVE=HOME"},
    };
    for (ActiClass c : kActiClasses) {
        auto driver = Make(c);
        for (const Row& row : rows) {
            Clear();
            EXPECT_EQ(0, driver->LensPTZ(row.type));
            std::vector<std::string> expected = {std::string("/cgi-bin/cmd/encoder?") +
                                                 (c == ACTI_BASE ? row.acti : row.tcm)};
            // Home ends by itself at a known place, so a stop might cut it short; the other moves
            // run until they are told to stop.
            if (row.type != PTZ_HOME)
                expected.push_back("/cgi-bin/cmd/encoder?MOVE=STOP");
            EXPECT_EQ(expected, Targets(c)) << ActiClassName(c) << " " << row.type;
            EXPECT_TRUE(clock.Sleeps().empty());
        }
        Clear();
        // Raw values 0 and 8 get 7 rather than a request, and so does a camera described without
        // pan, tilt and zoom, even for home.
        EXPECT_EQ(7, driver->LensPTZ(static_cast<PTZ_TYPE>(0)));
        EXPECT_EQ(7, driver->LensPTZ(static_cast<PTZ_TYPE>(8)));
        EXPECT_EQ(7, Make(c, ActiCap("4", "G711", false))->LensPTZ(PTZ_HOME));
        EXPECT_TRUE(Camera(c).Requests().empty());
    }
    // A refused move sends no stop.
    FakeCamera refusing;
    refusing.SetFallback(FakeReply::Status(401, "Unauthorized"));
    EXPECT_EQ(RET_CAMAPI_AUTH, MakeActi(ACTI_BASE, refusing.port(), ActiCap())->LensPTZ(PTZ_PAN_LEFT));
    // The 401 ends the call with the move request; the stop is sent only once a move was accepted.
    EXPECT_EQ(1u, refusing.Requests().size());
}
