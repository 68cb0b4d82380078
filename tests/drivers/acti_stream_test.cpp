// Codec selection and stream settings of the ACTi drivers: read, compare,
// write what differs in one request, then one 3-second settle.
#include "actifixture.h"

#include "foundation/camapienums.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Checks how the ACTi drivers choose a codec and change resolution, frame rate and quality.
// SetVdoStmType and the stream setters first read the camera's values and write only if something
// differs, and a successful write is followed by one three-second pause. An empty word passed to a
// stream setter means "keep what the camera has". The fake cameras store what is written, so
// repeating a call shows whether the driver then finds nothing to do. Selected() and Encoder() put
// a camera into a known state before that.
const long long kThreeSeconds = 3000000;

// Puts the camera where a SetVdoStmType for this encoder over RTSP finds nothing to write: method
// 3, RTSP authentication on, a single stream. A test then changes the one value it wants to
// differ.
void Selected(FakeCamera& camera, const char* encoder)
{
    camera.SetParam("system.V2_STREAMING_METHOD", "3");
    camera.SetParam("system.RTSP_AUTHEN", "1");
    camera.SetParam("encoder.VIDEO_ENCODER", encoder);
    camera.SetParam("encoder.VIDEO_STREAM", "SINGLE");
}

void Encoder(FakeCamera& camera, const char* resolution, const char* fps, const char* jpeg,
             const char* mpeg4)
{
    camera.SetParam("encoder.VIDEO_RESOLUTION", resolution);
    camera.SetParam("encoder.VIDEO_FPS_NUM", fps);
    camera.SetParam("encoder.VIDEO_MJPEG_FPS", fps);
    camera.SetParam("encoder.VIDEO_MJPEG_QUALITY", jpeg);
    camera.SetParam("encoder.VIDEO_MPEG4_QUALITY", mpeg4);
    camera.SetParam("encoder.VIDEO_H264_QUALITY", mpeg4);
}

const char kSystemRead[] = "/cgi-bin/cmd/system?RTSP_AUTHEN&V2_STREAMING_METHOD";

} // namespace

TEST_F(ActiTest, CodecSelectionWritesOnlyWhatDiffersAndSettlesOnce)
{
    // All three values differ from what MPEG4 over RTSP needs, so both CGIs get a write. The two
    // reads come first, then the system write, then the encoder write.
    base.SetParam("system.V2_STREAMING_METHOD", "1");
    base.SetParam("system.RTSP_AUTHEN", "0");
    base.SetParam("encoder.VIDEO_ENCODER", "MJPEG");
    auto driver = Make(ACTI_BASE);
    ASSERT_EQ(0, driver->SetVdoStmType(VIDEO_TYPE_MPEG4, STREAMING_TYPE_RTSP));
    std::vector<std::string> expected = {
        kSystemRead, "/cgi-bin/cmd/encoder?VIDEO_ENCODER",
        "/cgi-bin/cmd/system?RTSP_AUTHEN=1&V2_STREAMING_METHOD=3",
        "/cgi-bin/cmd/encoder?VIDEO_ENCODER=MPEG4"};
    EXPECT_EQ(expected, Targets(ACTI_BASE));
    EXPECT_EQ(std::vector<long long>{kThreeSeconds}, clock.Sleeps());

    // Already so: the reads only, no pause, the pair stored.
    Clear();
    ASSERT_EQ(0, driver->SetVdoStmType(VIDEO_TYPE_MPEG4, STREAMING_TYPE_RTSP));
    EXPECT_EQ(2u, base.Requests().size());
    EXPECT_TRUE(clock.Sleeps().empty());

    // TCM: the stream kept single beside the encoder.
    Selected(tcm, "MPEG4");
    tcm.SetParam("encoder.VIDEO_STREAM", "DUAL");
    auto single = Make(ACTI_TCM);
    Clear();
    ASSERT_EQ(0, single->SetVdoStmType(VIDEO_TYPE_MPEG4, STREAMING_TYPE_RTSP));
    // The system values already match, so no system write appears. The encoder write carries both
    // of its keys although just VIDEO_STREAM differs.
    expected = {kSystemRead, "/cgi-bin/cmd/encoder?VIDEO_ENCODER&VIDEO_STREAM",
                "/cgi-bin/cmd/encoder?VIDEO_ENCODER=MPEG4&VIDEO_STREAM=SINGLE"};
    EXPECT_EQ(expected, Targets(ACTI_TCM));
    EXPECT_EQ(std::vector<long long>{kThreeSeconds}, clock.Sleeps());
    Clear();
    ASSERT_EQ(0, single->SetVdoStmType(VIDEO_TYPE_H264, STREAMING_TYPE_RTSP));
    // Index 2 is the write after the two reads. The stream is SINGLE by now, and it is still sent
    // along with the new encoder.
    EXPECT_EQ("/cgi-bin/cmd/encoder?VIDEO_ENCODER=H264&VIDEO_STREAM=SINGLE", Targets(ACTI_TCM)[2]);
}

// The pair is judged only after both reads, so a refusal costs two requests but no write.
TEST_F(ActiTest, UnservedPairsAreSevenAfterTheReads)
{
    struct Row {
        ActiClass cls;
        VIDEO_TYPE video;
        STREAMING_TYPE streaming;
    } rows[] = {{ACTI_BASE, VIDEO_TYPE_H264, STREAMING_TYPE_RTSP},
                {ACTI_BASE, VIDEO_TYPE_MJPEG, STREAMING_TYPE_HTTP},
                {ACTI_TCM, VIDEO_TYPE_H264, STREAMING_TYPE_HTTP},
                {ACTI_TCM, VIDEO_TYPE_NONE, STREAMING_TYPE_NONE}};
    for (const Row& row : rows) {
        Selected(Camera(row.cls), "MJPEG");
        // Makes the first, accepted selection write something, so the refused one afterwards
        // starts from values the driver itself has set.
        Camera(row.cls).SetParam("system.RTSP_AUTHEN", "0");
        auto driver = Make(row.cls);
        ASSERT_EQ(0, driver->SetVdoStmType(VIDEO_TYPE_MJPEG, STREAMING_TYPE_RTSP));
        Clear();
        EXPECT_EQ(7, driver->SetVdoStmType(row.video, row.streaming)) << ActiClassName(row.cls);
        EXPECT_EQ(2u, Camera(row.cls).Requests().size());
        // The stored pair stays.
        Camera(row.cls).SetParam("system.V2_PORT_RTSP", "554");
        std::string path = "x";
        int port = 0;
        // A 0 here means the earlier MJPEG over RTSP pair is still selected; with nothing stored
        // the getter would give 7.
        EXPECT_EQ(0, driver->GetPathPort(path, port));
    }
}

TEST_F(ActiTest, ASystemOrEncoderWriteFailureStoresNothing)
{
    FakeCamera refusing;
    // The error is tied to the pair VIDEO_ENCODER=MPEG4, so reading VIDEO_ENCODER still works and
    // the failure comes at the last step.
    refusing.RouteItem("GET", "/cgi-bin/cmd/encoder", "VIDEO_ENCODER", "MPEG4",
                       FakeReply::Status(500, "Internal Server Error"));
    ServeActi(refusing, ACTI_BASE);
    // Method 1 forces a system write ahead of the failing encoder write. It isn't undone
    // afterwards, so the camera ends up half changed.
    refusing.SetParam("system.V2_STREAMING_METHOD", "1");
    refusing.SetParam("system.RTSP_AUTHEN", "1");
    refusing.SetParam("encoder.VIDEO_ENCODER", "MJPEG");
    auto driver = MakeActi(ACTI_BASE, refusing.port(), ActiCap());
    EXPECT_EQ(RET_CAMAPI_HTTP_ERROR, driver->SetVdoStmType(VIDEO_TYPE_MPEG4, STREAMING_TYPE_RTSP));
    EXPECT_EQ("3", refusing.Param("system.V2_STREAMING_METHOD"));   // stays changed
    EXPECT_TRUE(clock.Sleeps().empty());
    std::string path;
    int port = 0;
    // The driver remembers the pair only when all writes went through, so the getter acts as if
    // nothing had been selected.
    EXPECT_EQ(7, driver->GetPathPort(path, port));
    auto unreachable = MakeActi(ACTI_TCM, FakeCamera::ClosedPort(), ActiCap());
    EXPECT_EQ(RET_CAMAPI_CONNECTION, unreachable->SetVdoStmType(VIDEO_TYPE_H264, STREAMING_TYPE_RTSP));
}

TEST_F(ActiTest, ActiStreamWritesAllFiveKeysWhenOneDiffers)
{
    Encoder(base, "320x240", "30", "60", "MIDDLE");
    // The base driver doesn't ask for the H.264 quality, so its absence must not turn the read
    // into an 8.
    base.EraseParam("encoder.VIDEO_H264_QUALITY");
    auto driver = Make(ACTI_BASE);
    Clear();
    // Only the resolution differs: the rate is already 30 and level 3 stands for 60 and MIDDLE.
    // All five keys are still written, the unchanged ones with their present values.
    ASSERT_EQ(0, driver->SetStream("640x480", "30", "3"));
    std::vector<std::string> expected = {
        "/cgi-bin/cmd/encoder?VIDEO_FPS_NUM&VIDEO_MJPEG_FPS&VIDEO_MJPEG_QUALITY&VIDEO_MPEG4_QUALITY"
        "&VIDEO_RESOLUTION",
        "/cgi-bin/cmd/encoder?VIDEO_FPS_NUM=30&VIDEO_MJPEG_FPS=30&VIDEO_MJPEG_QUALITY=60"
        "&VIDEO_MPEG4_QUALITY=MIDDLE&VIDEO_RESOLUTION=640x480"};
    EXPECT_EQ(expected, Targets(ACTI_BASE));
    EXPECT_EQ(std::vector<long long>{kThreeSeconds}, clock.Sleeps());

    Clear();
    ASSERT_EQ(0, driver->SetStream("640x480", "30", "3"));
    EXPECT_EQ(1u, base.Requests().size());
    EXPECT_TRUE(clock.Sleeps().empty());

    // One level sets two scales. JPEG quality rises by 20 per level, while MPEG4 has three words
    // for five levels, so 1 and 2 are both LOW and 3 and 4 both MIDDLE.
    struct Grade {
        const char* level;
        const char* jpeg;
        const char* mpeg4;
    } grades[] = {{"1", "20", "LOW"},    {"2", "40", "LOW"},     {"3", "60", "MIDDLE"},
                  {"4", "80", "MIDDLE"}, {"5", "100", "HIGH"}};
    for (const Grade& g : grades) {
        EXPECT_EQ(g.jpeg, Acti(*driver).GetRealJpgQualText(g.level));
        EXPECT_EQ(g.mpeg4, Acti(*driver).GetRealMp4QualText(g.level));
        // The empty resolution and rate keep the camera's values, so the level is the one thing
        // that can change. SetLiveStream writes the same keys as SetStream.
        ASSERT_EQ(0, driver->SetLiveStream("", "", g.level));
        EXPECT_EQ(g.jpeg, base.Param("encoder.VIDEO_MJPEG_QUALITY"));
        EXPECT_EQ(g.mpeg4, base.Param("encoder.VIDEO_MPEG4_QUALITY"));
    }
    // A level outside the table gives an empty text, not the nearest grade.
    EXPECT_EQ("", Acti(*driver).GetRealJpgQualText("6"));
    // A frame rate that differs from one of its two keys sets both.
    base.SetParam("encoder.VIDEO_MJPEG_FPS", "15");
    ASSERT_EQ(0, driver->SetStream("", "30", ""));
    EXPECT_EQ("30", base.Param("encoder.VIDEO_MJPEG_FPS"));
    // Three empty words: one read, nothing else.
    Clear();
    ASSERT_EQ(0, driver->SetStream("", "", ""));
    EXPECT_EQ(1u, base.Requests().size());
    EXPECT_TRUE(clock.Sleeps().empty());
}

// TCM is told the frame rate as a percentage of the highest rate listed for the codec and
// resolution. It therefore needs a codec selected first, and the capability must list rates for
// that resolution.
TEST_F(ActiTest, TcmWritesTheFrameRateAsARatioWithoutTheCount)
{
    Selected(tcm, "MJPEG");
    Encoder(tcm, "640x480", "30", "60", "MIDDLE");
    auto driver = Make(ACTI_TCM);
    ASSERT_EQ(0, driver->SetVdoStmType(VIDEO_TYPE_MJPEG, STREAMING_TYPE_RTSP));
    ACTiAPI_TCM& model = dynamic_cast<ACTiAPI_TCM&>(*driver);
    // The MJPEG list for 640x480 ends at 30, so 15 gives 15 / 30 * 100 = 50. The H.264 list ends
    // at 25 and would give 60, which is why the selected codec matters.
    EXPECT_EQ("50.0000000000", model.GetFrameRatioByFPS("15", "640x480"));
    // A rate needn't be in the list: 10 isn't, and still gives a third of 30.
    EXPECT_EQ("33.3333333333", model.GetFrameRatioByFPS("10", "640x480"));
    EXPECT_EQ("0.0000000000", model.GetFrameRatioByFPS("fast", "640x480"));
    // No rates are listed for 1024x768. The empty text marks that case, while a rate that isn't a
    // number gives a ratio of zero.
    EXPECT_EQ("", model.GetFrameRatioByFPS("15", "1024x768"));
    EXPECT_EQ("MIDDLE", model.GetRealH264QualText("4"));
    Clear();
    // The rate is compared with VIDEO_FPS_NUM but written as VIDEO_FPS_RATIO; the count itself
    // isn't sent.
    ASSERT_EQ(0, driver->SetStream("640x480", "15", ""));
    std::vector<std::string> expected = {
        "/cgi-bin/cmd/encoder?VIDEO_FPS_NUM&VIDEO_H264_QUALITY&VIDEO_MJPEG_QUALITY"
        "&VIDEO_MPEG4_QUALITY&VIDEO_RESOLUTION",
        "/cgi-bin/cmd/encoder?VIDEO_FPS_RATIO=50.0000000000&VIDEO_H264_QUALITY=MIDDLE"
        "&VIDEO_MJPEG_QUALITY=60&VIDEO_MPEG4_QUALITY=MIDDLE&VIDEO_RESOLUTION=640x480"};
    EXPECT_EQ(expected, Targets(ACTI_TCM));
    EXPECT_EQ(std::vector<long long>{kThreeSeconds}, clock.Sleeps());

    // The camera's own count: no ratio, and nothing else differs.
    Clear();
    // The fake doesn't work out a new count from the ratio, so VIDEO_FPS_NUM still says 30 after
    // the write above and this call finds it equal.
    ASSERT_EQ(0, driver->SetLiveStream("640x480", "30", "3"));
    EXPECT_EQ(1u, tcm.Requests().size());
    // Quality alone: the three words, no count.
    Clear();
    ASSERT_EQ(0, driver->SetStream("", "", "5"));
    EXPECT_EQ("/cgi-bin/cmd/encoder?VIDEO_H264_QUALITY=HIGH&VIDEO_MJPEG_QUALITY=100"
              "&VIDEO_MPEG4_QUALITY=HIGH&VIDEO_RESOLUTION=640x480",
              Targets(ACTI_TCM)[1]);
    // No frame-rate list for the resolution: 7, nothing written or stored.
    Clear();
    // The camera is at 640x480, which has a list, but the resolution word passed here is empty.
    // The same rate with "640x480" named was accepted above, so on this model a new rate has to
    // come with its resolution.
    EXPECT_EQ(RET_CAMAPI_NOT_POSSIBLE, driver->SetStream("", "15", ""));
    EXPECT_EQ(1u, tcm.Requests().size());
    EXPECT_TRUE(clock.Sleeps().empty());
    // A camera without H.264 quality: 8, nothing written.
    tcm.EraseParam("encoder.VIDEO_H264_QUALITY");
    Clear();
    EXPECT_EQ(RET_CAMAPI_KEY_MISSING, driver->SetStream("320x240", "", ""));
    EXPECT_EQ(1u, tcm.Requests().size());
}

// The words are checked before the first read. An "&" would add a pair to the write, "15 " ends in
// a space, and levels run from 1 to 5, so "0" and "9" are just as wrong as a bad character.
TEST_F(ActiTest, StreamSettersRefuseUnsafeWordsAndUnknownGrades)
{
    for (ActiClass c : kActiClasses) {
        auto driver = Make(c);
        Clear();
        EXPECT_EQ(3, driver->SetStream("640x480&MOTION_ENABLED=0", "", ""));
        EXPECT_EQ(3, driver->SetStream("", "15 ", ""));
        EXPECT_EQ(3, driver->SetLiveStream("", "", "9"));
        EXPECT_EQ(3, driver->SetLiveStream("", "", "0"));
        EXPECT_TRUE(Camera(c).Requests().empty()) << ActiClassName(c);
    }
    // A refused write stores nothing and does not pause.
    FakeCamera refusing;
    // Tied to the new resolution, so the read passes and the write alone is refused. The pause is
    // there for a camera that took new settings, and this one took none.
    refusing.RouteItem("GET", "/cgi-bin/cmd/encoder", "VIDEO_RESOLUTION", "640x480",
                       FakeReply::Status(401, "Unauthorized"));
    ServeActi(refusing, ACTI_BASE);
    Encoder(refusing, "320x240", "30", "60", "MIDDLE");
    auto driver = MakeActi(ACTI_BASE, refusing.port(), ActiCap());
    Clear();
    EXPECT_EQ(RET_CAMAPI_AUTH, driver->SetStream("640x480", "", ""));
    EXPECT_TRUE(clock.Sleeps().empty());
}
