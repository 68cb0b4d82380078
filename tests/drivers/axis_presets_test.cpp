// Presets and lens moves of the AXIS drivers: the preset table is the same in
// all five classes; recalls and moves name the camera index in some.
#include "axisfixture.h"
#include "support/catalogdriver.h"

#include "foundation/camapienums.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

// The fake clock records pauses in microseconds.
const long long kTwoSeconds = 2000000;
const char kStore[] = "/axis-cgi/com/ptzconfig.cgi";

// A POST shows up among the recorded targets as method, path and body in one string, while a GET
// shows its target alone.
std::string Post(const std::string& body) { return std::string("POST ") + kStore + " " + body; }

// The M7 is where the two lists differ: it names the camera in moves but not in recalls. The tests
// below use these to build the expected targets and to pick which classes must check the channel.
bool NamesChannelInMoves(AxisClass c) { return c == AXIS_V3S || c == AXIS_V5S || c == AXIS_V5_M7; }
bool NamesChannelInRecalls(AxisClass c) { return c == AXIS_V3S || c == AXIS_V5S; }

} // namespace

TEST_F(AxisTest, SetPresetClearsTheSlotNamesItAndSettles)
{
    for (AxisClass c : AllAxisClasses()) {
        auto driver = Make(c, "2");
        // Positions count from 0 and the camera's slots from 1, so position 2 is slot 3. The old
        // name gives the removal something to clear.
        FakeAxisPreset(camera, "2", 3, "old");
        Clear();
        EXPECT_EQ(0, driver->SetPreset(2, "kyvo2 Gate A")) << AxisClassName(c);
        // The slot is cleared before it is named, and spaces in the name travel as plus signs.
        std::vector<std::string> expected = {
            Post("camera=2&removeserverpresetno=3"),
            Post("camera=2&setserverpresetname=kyvo2+Gate+A&setserverpresetno=3")};
        EXPECT_EQ(expected, Targets()) << AxisClassName(c);
        // The two requests share one pause. Had each one paused, there would be two entries.
        EXPECT_EQ(std::vector<long long>{kTwoSeconds}, clock.Sleeps());
        EXPECT_EQ("kyvo2 Gate A", FakeAxisPresetName(camera, "2", 3));

        // Bytes outside letters and digits go as upper-case hex.
        Clear();
        // The two bytes C3 A9 become %C3%A9, the slash %2F and the ampersand %26. Sent as it is,
        // the ampersand would start a new item in the body and cut the name short.
        EXPECT_EQ(0, driver->SetPreset(0, "kyvo0 \xC3\xA9/&"));
        EXPECT_EQ(Post("camera=2&setserverpresetname=kyvo0+%C3%A9%2F%26&setserverpresetno=1"),
                  Targets()[1]);
        EXPECT_EQ("kyvo0 \xC3\xA9/&", FakeAxisPresetName(camera, "2", 1));

        Clear();
        // Deleting goes by position alone, so the name passed has no effect.
        EXPECT_EQ(0, driver->DelPreset(2, "ignored"));
        EXPECT_EQ(std::vector<std::string>{Post("camera=2&removeserverpresetno=3")}, Targets());
        EXPECT_EQ(std::vector<long long>{kTwoSeconds}, clock.Sleeps());
        EXPECT_EQ("", FakeAxisPresetName(camera, "2", 3));
    }
}

TEST_F(AxisTest, PresetArgumentsAreCheckedBeforeAnyRequest)
{
    // The marker's 5 bytes and 26 more make 31, the longest name accepted.
    const std::string thirtyOne = "kyvo3" + std::string(26, 'x');
    struct Case {
        const char* name;
        CameraCap cap;
        int position;
        std::string preset;
        int result;
    };
    // With a count of 4 the positions run from 0 to 3. The name must begin with the marker
    // carrying its own position, so "kyvo2 Gate" is refused at position 3. A model without presets
    // gives 7, a bad argument 3.
    const std::vector<Case> cases = {
        {"no presets", AxisCap("0"), 0, "kyvo0", 7},
        {"position at the count", AxisCap("4"), 4, "kyvo4", 3},
        {"negative position", AxisCap("4"), -1, "kyvo-1", 3},
        {"32 bytes", AxisCap("4"), 3, thirtyOne + "x", 3},
        {"another marker", AxisCap("4"), 3, "kyvo2 Gate", 3},
        {"a marker without number", AxisCap("4"), 3, "kyvo Gate", 3},
        {"no marker", AxisCap("4"), 3, "Gate", 3},
        {"a tilde", AxisCap("4"), 3, "kyvo3~Gate", 3},
        {"a line feed", AxisCap("4"), 3, "kyvo3\nGate", 3},
    };
    for (AxisClass c : AllAxisClasses()) {
        for (const Case& k : cases) {
            auto driver = Make(c, "1", k.cap);
            EXPECT_EQ(k.result, driver->SetPreset(k.position, k.preset))
                << AxisClassName(c) << " " << k.name;
        }
        auto none = Make(c, "1", AxisCap("0"));
        // One entry is put in first, to show that the refused calls leave the caller's map alone.
        std::map<int, std::string> presets = {{1, "kept"}};
        EXPECT_EQ(7, none->DelPreset(0, ""));
        EXPECT_EQ(7, none->GetPresets(presets));
        EXPECT_EQ(7, none->LensPreset(0, "kyvo0"));
        EXPECT_EQ(1u, presets.size());
        auto four = Make(c, "1", AxisCap("4"));
        EXPECT_EQ(3, four->DelPreset(4, ""));
        EXPECT_EQ(3, four->LensPreset(-1, ""));
        // The channel goes into every preset-table request as it stands.
        auto unsafe = Make(c, "1&removeserverpresetno=1", AxisCap("4"));
        // This channel would bring a removal item of its own into the body, so all three calls
        // must end with 3 before sending.
        EXPECT_EQ(3, unsafe->SetPreset(0, "kyvo0"));
        EXPECT_EQ(3, unsafe->DelPreset(0, ""));
        EXPECT_EQ(3, unsafe->GetPresets(presets));
        EXPECT_EQ(1u, presets.size());
    }
    // All the drivers above share this camera, so one check at the end covers every class and
    // case.
    EXPECT_TRUE(camera.Requests().empty());

    // Exactly 31 bytes goes out.
    auto driver = Make(AXIS_BASE);
    EXPECT_EQ(0, driver->SetPreset(3, thirtyOne));
    EXPECT_EQ(thirtyOne, FakeAxisPresetName(camera, "1", 4));
}

TEST_F(AxisTest, ARefusedPresetPostEndsWithoutPause)
{
    // Every POST refused: the removal's 5 ends SetPreset before the naming.
    FakeCamera refusing;
    refusing.SetFallback(FakeReply::Status(401, "Unauthorized"));
    // Only the naming refused: the slot is left empty.
    FakeCamera naming;
    // Only a POST that carries a name is refused; the removal before it still reaches the preset
    // table.
    naming.RouteItem("POST", kStore, "setserverpresetname", "",
                     FakeReply::Status(500, "Internal Server Error"));
    FakeServeAxisPresets(naming);
    for (AxisClass c : AllAxisClasses()) {
        // Both cameras serve all the classes, so their records are emptied each time to keep the
        // counts per class.
        refusing.ClearRequests();
        clock.ClearRecord();
        auto driver = MakeAxis(c, refusing.port(), "1", AxisCap());
        EXPECT_EQ(RET_CAMAPI_AUTH, driver->SetPreset(1, "kyvo1")) << AxisClassName(c);
        EXPECT_EQ(1u, refusing.Requests().size());
        EXPECT_EQ(RET_CAMAPI_AUTH, driver->DelPreset(1, ""));
        EXPECT_TRUE(clock.Sleeps().empty());

        naming.ClearRequests();
        // The class before emptied this slot, so it is filled again to show that the old name is
        // lost once more.
        FakeAxisPreset(naming, "1", 2, "kyvo1 old");
        auto second = MakeAxis(c, naming.port(), "1", AxisCap());
        // A 500 to the naming POST comes back as the connection result, not as the HTTP error that
        // a refused GET gives.
        EXPECT_EQ(RET_CAMAPI_CONNECTION, second->SetPreset(1, "kyvo1 new"));
        EXPECT_EQ(2u, naming.Requests().size());
        // The removal had already gone through, so a caller who gets this failure has neither the
        // old preset nor the new one.
        EXPECT_EQ("", FakeAxisPresetName(naming, "1", 2));
        EXPECT_TRUE(clock.Sleeps().empty());
    }
    auto unreachable = MakeAxis(AXIS_V5, FakeCamera::ClosedPort(), "1", AxisCap());
    EXPECT_EQ(RET_CAMAPI_CONNECTION, unreachable->DelPreset(0, ""));
}

TEST_F(AxisTest, GetPresetsKeepsTheRecordersAndRemovesTheRestInOneRequest)
{
    for (AxisClass c : AllAxisClasses()) {
        // Empties all the slots used, because the class before left names behind.
        for (int n = 1; n <= 12; ++n)
            FakeAxisPreset(camera, "1", n, "");
        // With a count of 4 only slots 1 to 4 matter. Slot 1 holds the marker of its own position
        // 0 and is kept. Slot 2 has no marker, and slot 3 carries 5 where 2 is due, so both count
        // as foreign. Slots 5 and 11 lie beyond the count and are neither reported nor removed,
        // marker or not.
        FakeAxisPreset(camera, "1", 1, "kyvo0");
        FakeAxisPreset(camera, "1", 2, "Door");
        FakeAxisPreset(camera, "1", 3, "kyvo5");
        FakeAxisPreset(camera, "1", 5, "kyvo4 beyond the count");
        FakeAxisPreset(camera, "1", 11, "kyvo0");
        auto driver = Make(c, "1", AxisCap("4"));
        Clear();
        // GetPresets adds to the map without emptying it, so this entry stays even though slot 2,
        // which belongs to position 1, is removed.
        std::map<int, std::string> presets = {{1, "the caller's"}};
        EXPECT_EQ(0, driver->GetPresets(presets)) << AxisClassName(c);
        std::map<int, std::string> expected = {{0, "kyvo0"}, {1, "the caller's"}};
        EXPECT_EQ(expected, presets) << AxisClassName(c);
        // One list request, then one GET that names both foreign slots rather than a request for
        // each.
        std::vector<std::string> requests = {
            "/axis-cgi/com/ptz.cgi?query=presetposall&camera=1",
            "/axis-cgi/com/ptzconfig.cgi?camera=1&removeserverpresetno=2&removeserverpresetno=3"};
        EXPECT_EQ(requests, Targets()) << AxisClassName(c);
        EXPECT_EQ("", FakeAxisPresetName(camera, "1", 2));
        EXPECT_EQ("kyvo4 beyond the count", FakeAxisPresetName(camera, "1", 5));
        EXPECT_TRUE(clock.Sleeps().empty());

        // Only the recorder's left: one request.
        Clear();
        // Slots 2 and 3 are empty by now, so there is nothing to remove and the second request is
        // not sent.
        EXPECT_EQ(0, driver->GetPresets(presets));
        EXPECT_EQ(1u, camera.Requests().size());

        // A marked name that is not UTF-8 is foreign.
        FakeAxisPreset(camera, "1", 4, "kyvo3 \xC3");
        Clear();
        EXPECT_EQ(0, driver->GetPresets(presets));
        EXPECT_EQ("/axis-cgi/com/ptzconfig.cgi?camera=1&removeserverpresetno=4", Targets()[1]);
        // Slot 4 has the right marker for position 3, but its last byte C3 opens a two-byte
        // character that does not follow, so the name is removed and not reported.
        EXPECT_EQ(0u, presets.count(3));
    }
}

TEST_F(AxisTest, GetPresetsFailures)
{
    FakeCamera recorded;
    // The replies come from a recorded dialogue, and without it the checks below would mean
    // nothing, hence the ASSERT.
    ASSERT_TRUE(recorded.LoadDialogue(FakeCamera::DataPath("axis/presets-removal-refused.dialogue")));
    FakeCamera refusing;
    refusing.SetFallback(FakeReply::Status(401, "Unauthorized"));
    FakeCamera empty;
    empty.Route("GET", "/axis-cgi/com/ptz.cgi", FakeReply::Ok(""));
    for (AxisClass c : AllAxisClasses()) {
        // The removal refused: the map filled, trimmed, the removal's result.
        recorded.ClearRequests();
        auto driver = MakeAxis(c, recorded.port(), "1", AxisCap("2"));
        std::map<int, std::string> presets;
        // The map is filled before the removal is tried, so a caller can get a failure and a
        // usable list from the same call.
        EXPECT_EQ(RET_CAMAPI_HTTP_ERROR, driver->GetPresets(presets)) << AxisClassName(c);
        EXPECT_EQ((std::map<int, std::string>{{0, "kyvo0 Gate"}}), presets);
        EXPECT_EQ(2u, recorded.Requests().size());

        for (FakeCamera* failing : {&refusing, &empty}) {
            auto other = MakeAxis(c, failing->port(), "1", AxisCap("2"));
            std::map<int, std::string> kept = {{0, "kept"}};
            // A reply of 200 with an empty body is an error and not a camera without presets.
            // Taken as an empty list it would look like success.
            int expected = failing == &refusing ? RET_CAMAPI_AUTH : RET_CAMAPI_HTTP_ERROR;
            EXPECT_EQ(expected, other->GetPresets(kept)) << AxisClassName(c);
            EXPECT_EQ((std::map<int, std::string>{{0, "kept"}}), kept);
        }
    }
    // The record is not cleared between classes: five requests are one list for each class, with
    // no removal after a failed list.
    EXPECT_EQ(5u, refusing.Requests().size());
}

TEST_F(AxisTest, AListCutAtTheLimitRemovesNothing)
{
    FakeCamera cut;
    // The reply opens with a foreign name in slot 2, within the count of 2, so a complete list
    // would have led to its removal.
    cut.Route("GET", "/axis-cgi/com/ptz.cgi", CatalogLongReply("presetposno2=Door\n"));
    for (AxisClass c : AllAxisClasses()) {
        cut.ClearRequests();
        auto driver = MakeAxis(c, cut.port(), "1", AxisCap("2"));
        std::map<int, std::string> presets = {{1, "kept"}};
        EXPECT_EQ(RET_CAMAPI_KEY_MISSING, driver->GetPresets(presets)) << AxisClassName(c);
        EXPECT_EQ((std::map<int, std::string>{{1, "kept"}}), presets);
        // The single request is the list. A list that is not whole gives no ground for removing
        // anything, and the map stays as it was too.
        EXPECT_EQ(1u, cut.Requests().size());
    }
}

TEST_F(AxisTest, LensPresetRecallsAtSpeedFifty)
{
    FakeCamera broken;
    broken.SetFallback(FakeReply::Status(500, "Internal Server Error"));
    FakeCamera refusing;
    refusing.SetFallback(FakeReply::Status(401, "Unauthorized"));
    for (AxisClass c : AllAxisClasses()) {
        // Position 2 is recalled as slot 3, with the same shift by one as when it is stored.
        auto driver = Make(c, "2");
        Clear();
        EXPECT_EQ(0, driver->LensPreset(2, "kyvo2"));
        const std::string expected = NamesChannelInRecalls(c)
                                         ? "/axis-cgi/com/ptz.cgi?camera=2&gotoserverpresetno=3&speed=50"
                                         : "/axis-cgi/com/ptz.cgi?gotoserverpresetno=3&speed=50";
        EXPECT_EQ(std::vector<std::string>{expected}, Targets()) << AxisClassName(c);
        EXPECT_TRUE(clock.Sleeps().empty());
        // The driver is a temporary that lives until the end of the statement, so the call on it
        // is sound. Here a 500 gives 6, and the 401 on the next line gives 5.
        EXPECT_EQ(6, MakeAxis(c, broken.port(), "2", AxisCap())->LensPreset(0, ""));
        EXPECT_EQ(5, MakeAxis(c, refusing.port(), "2", AxisCap())->LensPreset(0, ""));
    }
}

TEST_F(AxisTest, LensMovesByTableWithoutStop)
{
    // Indexed by the value of PTZ_TYPE. The empty first entry fills index 0, which is no move, and
    // the seven moves take 1 to 7.
    const char* moves[] = {"", "move=left", "move=right", "move=up", "move=down",
                           "rzoom=1000", "rzoom=-1000", "move=home"};
    for (AxisClass c : AllAxisClasses()) {
        auto driver = Make(c, "1");
        Clear();
        std::vector<std::string> expected;
        // The loop counts from the first enumerator to the last, so it needs them to follow each
        // other without gaps and in the order of the table.
        for (int type = PTZ_PAN_LEFT; type <= PTZ_HOME; ++type) {
            EXPECT_EQ(0, driver->LensPTZ(static_cast<PTZ_TYPE>(type))) << AxisClassName(c);
            expected.push_back(std::string("/axis-cgi/com/ptz.cgi?") +
                               (NamesChannelInMoves(c) ? "camera=1&" : "") + moves[type]);
        }
        // One request for each move and nothing in between, so no stop is sent after any of them.
        EXPECT_EQ(expected, Targets()) << AxisClassName(c);
        Clear();
        EXPECT_EQ(7, driver->LensPTZ(static_cast<PTZ_TYPE>(0)));
        EXPECT_EQ(7, driver->LensPTZ(static_cast<PTZ_TYPE>(8)));
        // The last argument takes the lens away from the model, and even a valid move then gives
        // 7.
        EXPECT_EQ(7, Make(c, "1", AxisCap("4", "1", "", false))->LensPTZ(PTZ_HOME));
        EXPECT_TRUE(camera.Requests().empty());
        // Home on a zoom-only model goes out.
        CameraCap zoomOnly(CameraDescMap{{"zoom", "yes"}});
        EXPECT_EQ(0, MakeAxis(c, camera.port(), "1", zoomOnly)->LensPTZ(PTZ_HOME));
        // The same model refuses to pan, so home is the exception to the check of what the lens
        // can do.
        EXPECT_EQ(7, MakeAxis(c, camera.port(), "1", zoomOnly)->LensPTZ(PTZ_PAN_LEFT));
        // The channel is checked only where it becomes part of the request; the other classes do
        // not send it with a move.
        if (NamesChannelInMoves(c)) {
            EXPECT_EQ(3, Make(c, "1&move=home")->LensPTZ(PTZ_PAN_LEFT));
        }
        // The M7 is not in this group, since its recalls carry no camera number.
        if (NamesChannelInRecalls(c)) {
            EXPECT_EQ(3, Make(c, "1 2")->LensPreset(0, ""));
        }
        // The one request is home on the zoom-only model. The calls that gave 3 or 7 sent nothing.
        EXPECT_EQ(1u, camera.Requests().size());
    }
    FakeCamera broken;
    broken.SetFallback(FakeReply::Status(500, "Internal Server Error"));
    EXPECT_EQ(6, MakeAxis(AXIS_V5S, broken.port(), "1", AxisCap())->LensPTZ(PTZ_ZOOM_IN));
}
