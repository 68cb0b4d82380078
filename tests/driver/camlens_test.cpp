/*
 * Drives CamLensPTZ and the small word and stream pair tables with fixed data, without a camera. A
 * row of the move test hands its preset results to Lens, whose two callbacks log what would be
 * sent and return those results, so both the returned code and the order of move and stop can be
 * compared. The table test calls its lookups directly.
 */
#include "driver/camlens.h"

#include "driver/campairs.h"
#include "driver/camwords.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Zoom out and tilt have no row. Zoom out passes the model check, since PanZoomCap says zoom, and
// so ends with 2 for the missing row; adding a row here would change that case.
const CamLensMove kMoves[] = {
    {PTZ_PAN_LEFT, "MOVE", "LEFT,5"},  {PTZ_PAN_RIGHT, "MOVE", "RIGHT,5"},
    {PTZ_ZOOM_IN, "ZOOM", "TELE,0x5"}, {PTZ_HOME, "MOVE", "HOME"},
};

struct Lens {
    std::vector<std::string> sent;
    int moveResult = 0;
    int stopResult = 0;

    int Run(const CameraCap& cap, int type, CAM_LENS_STOP policy)
    {
        return CamLensPTZ(
            cap, type, kMoves,
            [this](const CamLensMove& m) {
                sent.push_back(std::string(m.key) + "=" + m.value);
                return moveResult;
            },
            [this]() {
                sent.push_back("STOP");
                return stopResult;
            },
            policy);
    }
};

CameraCap PanZoomCap()
{
    CameraDescMap desc = {{"api", "acti"}, {"pan", "yes"}, {"zoom", "yes"}};
    return CameraCap(desc);
}

} // namespace

TEST(CamLens, MovesAreCheckedAgainstTheModelAndFollowedByAStop)
{
    CameraCap cap = PanZoomCap();
    // A stop's result replaces the move's: move 0 and stop 6 give 6, and under
    // CAM_LENS_STOP_ALWAYS move 4 and stop 0 give 0. Home sends no stop, so its stop result of 4
    // does not show.
    struct Case {
        const char* name;
        int type;
        CAM_LENS_STOP policy;
        int moveResult;
        int stopResult;
        int result;
        std::vector<std::string> sent;
    } cases[] = {
        {"pan then stop", PTZ_PAN_LEFT, CAM_LENS_STOP_AFTER_SUCCESS, 0, 6, 6, {"MOVE=LEFT,5", "STOP"}},
        {"home has no stop", PTZ_HOME, CAM_LENS_STOP_ALWAYS, 0, 4, 0, {"MOVE=HOME"}},
        {"failed move sends no stop", PTZ_PAN_RIGHT, CAM_LENS_STOP_AFTER_SUCCESS, 4, 0, 4,
         {"MOVE=RIGHT,5"}},
        {"stop after a failed move", PTZ_PAN_RIGHT, CAM_LENS_STOP_ALWAYS, 4, 0, 0,
         {"MOVE=RIGHT,5", "STOP"}},
        {"camera stops itself", PTZ_ZOOM_IN, CAM_LENS_STOP_NEVER, 0, 4, 0, {"ZOOM=TELE,0x5"}},
        {"no tilt on this model", PTZ_TILT_UP, CAM_LENS_STOP_ALWAYS, 0, 0, 7, {}},
        {"type 0", 0, CAM_LENS_STOP_ALWAYS, 0, 0, 7, {}},
        {"type 8", 8, CAM_LENS_STOP_ALWAYS, 0, 0, 7, {}},
        {"no row for zoom out", PTZ_ZOOM_OUT, CAM_LENS_STOP_ALWAYS, 0, 0, 2, {}},
    };
    for (const Case& c : cases) {
        Lens lens;
        lens.moveResult = c.moveResult;
        lens.stopResult = c.stopResult;
        EXPECT_EQ(c.result, lens.Run(cap, c.type, c.policy)) << c.name;
        EXPECT_EQ(c.sent, lens.sent) << c.name;
    }
}

TEST(CamTables, WordsAndServedPairs)
{
    static const CamWord kQuality[] = {{"1", "100"}, {"2", "80"}, {"5", "35"}};
    EXPECT_EQ("80", CamWordFind(kQuality, "2"));
    EXPECT_EQ("", CamWordFind(kQuality, "3"));
    EXPECT_EQ("60", CamWordFind(kQuality, "", "60"));
    EXPECT_EQ("5", CamWordFindBack(kQuality, "35"));
    EXPECT_TRUE(CamWordKnown(kQuality, "1"));
    // 100 is in the second column, so it is a value and not a known word.
    EXPECT_FALSE(CamWordKnown(kQuality, "100"));

    static const CamStreamPair kServed[] = {{VIDEO_TYPE_MJPEG, STREAMING_TYPE_RTSP},
                                            {VIDEO_TYPE_MPEG4, STREAMING_TYPE_RTSP}};
    EXPECT_EQ(0, CamCheckPair(kServed, VIDEO_TYPE_MPEG4, STREAMING_TYPE_RTSP));
    // MJPEG is served, but not over HTTP; the pair has to match as a whole.
    EXPECT_EQ(RET_CAMAPI_NOT_POSSIBLE, CamCheckPair(kServed, VIDEO_TYPE_MJPEG, STREAMING_TYPE_HTTP));
    EXPECT_EQ(RET_CAMAPI_NOT_POSSIBLE, CamCheckPair(kServed, VIDEO_TYPE_NONE, STREAMING_TYPE_NONE));
}
