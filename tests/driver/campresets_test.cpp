/*
 * Tests the handling of presets stored in a camera, with literal data and small callbacks standing
 * in for the network. The position and name checks run alone. The scan reads each name and removes
 * foreign presets as it goes, while the collect only fills a list that a later call turns into
 * requests. Positions in the calls start at 0 and the numbers sent to a camera at 1, so foreign
 * positions 1, 3 and 4 go out as 2, 4 and 5.
 */
#include "driver/campresets.h"

#include "foundation/camapienums.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The description map holds text, so the count is passed as a string; "0" describes a model
// without presets.
CameraCap CapWithPresets(const char* count)
{
    CameraDescMap desc = {{"api", "acti"}, {"preset", count}};
    return CameraCap(desc);
}

} // namespace

TEST(CamPresets, PositionMustLieWithinTheModelsCount)
{
    CameraCap none = CapWithPresets("0");
    CameraCap four = CapWithPresets("4");
    int count = -1;
    // Without presets even position 0 is "not possible" rather than a bad argument, and count is
    // still written: it goes from -1 to 0.
    EXPECT_EQ(RET_CAMAPI_NOT_POSSIBLE, CamPresetCheckPosition(none, 0, &count));
    EXPECT_EQ(0, count);
    EXPECT_EQ(RET_CAMAPI_SUCCESS, CamPresetCheckPosition(four, 0, &count));
    EXPECT_EQ(4, count);
    // The count pointer may be left out. With four presets, 3 is the last valid position.
    EXPECT_EQ(RET_CAMAPI_SUCCESS, CamPresetCheckPosition(four, 3));
    EXPECT_EQ(RET_CAMAPI_BAD_ARGUMENT, CamPresetCheckPosition(four, 4));
    EXPECT_EQ(RET_CAMAPI_BAD_ARGUMENT, CamPresetCheckPosition(four, -1));
}

TEST(CamPresets, NameMustCarryItsOwnMarkerAndFit)
{
    std::string exact31 = "Front door camera view kyvo2 ab";
    // The length is the point of this name, so it is pinned to exactly the limit of 31 passed
    // below. Its marker stands in the middle, which is allowed.
    exact31.resize(31, 'x');
    ASSERT_EQ(31u, exact31.size());
    // The refused rows are, in order: a 32nd character, the marker of another position, no marker,
    // the forbidden comma, and a line break, which is refused although the call forbids just the
    // comma.
    struct Case {
        std::string name;
        int position;
        int result;
    } cases[] = {
        {"Gate kyvo2", 2, 0},
        {exact31, 2, 0},
        {exact31 + "y", 2, RET_CAMAPI_BAD_ARGUMENT},
        {"Gate kyvo3", 2, RET_CAMAPI_BAD_ARGUMENT},
        {"Gate", 2, RET_CAMAPI_BAD_ARGUMENT},
        {"Gate, left kyvo2", 2, RET_CAMAPI_BAD_ARGUMENT},
        {"Gate\r\nX: kyvo2", 2, RET_CAMAPI_BAD_ARGUMENT},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.result, CamPresetCheckName(c.name, c.position, 31, ",")) << c.name;
}

TEST(CamPresets, ScanKeepsOwnPresetsAndRemovesForeignOnesInOrder)
{
    // Camera preset 1 carries the marker of position 0, 2 that of 5, 3 has no
    // name, 4 a name without marker, 5 the right marker in broken UTF-8.
    std::vector<std::string> names = {"Gate kyvo0", "Yard kyvo5", "", "Door", "kyvo4 \xff"};
    std::vector<int> removed;
    // Position 9 lies outside the five scanned, so its survival shows that the scan adds to the
    // map and doesn't clear it.
    std::map<int, std::string> presets = {{9, "kept"}};
    int count = 0;
    EXPECT_EQ(0, CamPresetScan(
                     5, [&names](int p) { return names[p]; },
                     [&removed](int p) { removed.push_back(p); return 0; }, presets, &count));
    std::map<int, std::string> expected = {{0, "Gate kyvo0"}, {9, "kept"}};
    EXPECT_EQ(expected, presets);
    EXPECT_EQ((std::vector<int>{1, 3, 4}), removed);
    // The count covers removals: 1, 3 and 4. The empty name at 2 is neither stored nor removed.
    EXPECT_EQ(3, count);

    // The first failing removal ends the scan.
    removed.clear();
    // Emptied so that the size check below counts just what this run stores: position 0, read
    // before the removal at 1 fails.
    presets.clear();
    EXPECT_EQ(RET_CAMAPI_CONNECTION,
              CamPresetScan(
                  5, [&names](int p) { return names[p]; },
                  [&removed](int p) { removed.push_back(p); return RET_CAMAPI_CONNECTION; },
                  presets));
    EXPECT_EQ((std::vector<int>{1}), removed);
    EXPECT_EQ(1u, presets.size());
}

TEST(CamPresets, CollectThenRemoveInOneRequestOrSeveral)
{
    // "Door 2" has a space here, so that the requests below have something to encode.
    std::vector<std::string> names = {"Gate kyvo0", "Yard kyvo5", "", "Door 2", "kyvo4 \xff"};
    std::map<int, std::string> presets = {{9, "kept"}};
    std::vector<CamForeignPreset> foreign;
    CamPresetCollect(5, [&names](int p) { return names[p]; }, presets, foreign);
    std::map<int, std::string> expected = {{0, "Gate kyvo0"}, {9, "kept"}};
    EXPECT_EQ(expected, presets);
    ASSERT_EQ(3u, foreign.size());
    EXPECT_EQ(1, foreign[0].position);
    // Entry 1 is camera position 3, since the empty name at 2 is left out of the list.
    EXPECT_EQ("Door 2", foreign[1].name);

    CamPresetRemoval axis;
    // This path already has a query, so the first item is joined with & where the other paths get
    // a question mark.
    axis.path = "axis-cgi/com/ptzconfig.cgi?camera=1";
    axis.item = "removeserverpresetno";
    axis.word = CamPresetNumberWord;
    CamPresetRemoval vivotek;
    vivotek.method = CAM_METHOD_POST;
    vivotek.path = "/cgi-bin/operator/preset.cgi";
    vivotek.item = "delpos";
    vivotek.word = CamPresetNameWord;
    CamPresetRemoval sony;
    sony.method = CAM_METHOD_POST;
    sony.path = "/command/presetposition.cgi";
    sony.item = "PresetClear";
    // In this form the item name is written once and the numbers follow it, as in
    // PresetClear=2,4,5.
    sony.form = CAM_LIST_COMMA;
    sony.word = CamPresetNumberWord;
    CamPresetRemoval single;
    single.path = "/com/ptzconfig.cgi";
    single.item = "removeserverpresetname";
    single.word = CamPresetNameWord;
    // Three foreign presets then make three requests, in list order.
    single.onePerRequest = true;
    struct Case {
        const char* name;
        CamPresetRemoval how;
        std::vector<std::string> requests;
    } cases[] = {
        {"one GET, the item repeated", axis,
         {"axis-cgi/com/ptzconfig.cgi?camera=1&removeserverpresetno=2&removeserverpresetno=4"
          "&removeserverpresetno=5"}},
        {"one POST of encoded names", vivotek,
         {"/cgi-bin/operator/preset.cgi?delpos=Yard+kyvo5&delpos=Door+2&delpos=kyvo4+%FF"}},
        {"one POST, a comma list", sony, {"/command/presetposition.cgi?PresetClear=2,4,5"}},
        {"one request per preset", single,
         {"/com/ptzconfig.cgi?removeserverpresetname=Yard+kyvo5",
          "/com/ptzconfig.cgi?removeserverpresetname=Door+2",
          "/com/ptzconfig.cgi?removeserverpresetname=kyvo4+%FF"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> sent;
        CAM_METHOD method = CAM_METHOD_GET;
        // Records what would be sent and reports success with 0. The items arrive in the path even
        // when the method is POST.
        CamSendFn send = [&sent, &method](CAM_METHOD m, const std::string& path, std::string*) {
            method = m;
            sent.push_back(path);
            return 0;
        };
        // One foreign list serves all rows, so a removal must leave it unchanged.
        EXPECT_EQ(0, CamPresetRemoveForeign(send, c.how, foreign)) << c.name;
        EXPECT_EQ(c.requests, sent) << c.name;
        EXPECT_EQ(c.how.method, method) << c.name;
    }

    // Nothing foreign: no request. A failure ends the removals; 6 goes on
    // only where the camera's 6 counts as done.
    int calls = 0;
    CamSendFn six = [&calls](CAM_METHOD, const std::string&, std::string*) {
        ++calls;
        return RET_CAMAPI_HTTP_ERROR;
    };
    EXPECT_EQ(0, CamPresetRemoveForeign(six, single, {}));
    EXPECT_EQ(0, calls);
    EXPECT_EQ(RET_CAMAPI_HTTP_ERROR, CamPresetRemoveForeign(six, single, foreign));
    EXPECT_EQ(1, calls);
    single.sixIsSuccess = true;
    // The counter runs on from the failed call: 1 plus one request for each of three presets gives
    // 4.
    EXPECT_EQ(0, CamPresetRemoveForeign(six, single, foreign));
    EXPECT_EQ(4, calls);

    // A word that is not a safe value (a raw name) sends nothing.
    CamPresetRemoval raw = vivotek;
    // "Yard kyvo5" contains a space. The refusal comes before sending: had the callback run, the
    // result would be its HTTP error and calls would be 1.
    raw.word = [](const CamForeignPreset& p) { return p.name; };
    calls = 0;
    EXPECT_EQ(RET_CAMAPI_BAD_ARGUMENT, CamPresetRemoveForeign(six, raw, foreign));
    EXPECT_EQ(0, calls);
}

TEST(CamPresets, TextAfterLastDelimiter)
{
    EXPECT_EQ("Gate kyvo0", CamTextAfterLast("1,10,20,Gate kyvo0'", ',', '\''));
    EXPECT_EQ("Gate", CamTextAfterLast("Gate", ',', '\''));
    // The end character cuts at its last occurrence, so the quote inside a'b stays. With no end
    // character given, as in the next line, a trailing quote is kept.
    EXPECT_EQ("a'b", CamTextAfterLast("x,a'b'c", ',', '\''));
    EXPECT_EQ("c'", CamTextAfterLast("a,b,c'", ','));
}
