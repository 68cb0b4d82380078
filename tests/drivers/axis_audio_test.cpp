// The audio codec and switch of the AXIS drivers; the M7 keeps the base.
#include "axisfixture.h"

#include "foundation/camapienums.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The M7 is left out because its SetAudio sends nothing; it has a test of its own below.
const AxisClass kAudio[] = {AXIS_BASE, AXIS_V3S, AXIS_V5, AXIS_V5S};
const char kEncoding[] = "root.AudioSource.A0.AudioEncoding";
const char kEnabled[] = "root.Audio.A0.Enabled";

} // namespace

TEST_F(AxisTest, AudioCodecAndSwitchAreReadThenWrittenWhereTheyDiffer)
{
    struct Case {
        const char* name;
        AUDIO_TYPE type;
        const char* held;
        const char* enabled;
        int result;
        // The exact requests in order, so a missing, extra or swapped one fails the case.
        std::vector<std::string> requests;
    };
    const std::string enabledList = List("root.Audio.A0.Enabled");
    // The first row shows the full path: read the source, write g726 with its bit rate of 32000,
    // read the switch, write "yes". A codec already in place drops the second request, a switch
    // already on drops the fourth, and a codec without a word ends with 3 after the first read.
    const std::vector<Case> cases = {
        {"g711 to g726, switched on", AUDIO_TYPE_G726, "g711", "no", 0,
         {List("AudioSource.A0"),
          Update("&root.AudioSource.A0.AudioEncoding=g726&root.AudioSource.A0.BitRate=32000"),
          enabledList, Update("&root.Audio.A0.Enabled=yes")}},
        {"already g726 and on", AUDIO_TYPE_G726, "g726", "yes", 0,
         {List("AudioSource.A0"), enabledList}},
        {"aac to g711, no bit rate", AUDIO_TYPE_G711, "aac", "yes", 0,
         {List("AudioSource.A0"), Update("&root.AudioSource.A0.AudioEncoding=g711"), enabledList}},
        {"to aac", AUDIO_TYPE_AAC, "g711", "yes", 0,
         {List("AudioSource.A0"), Update("&root.AudioSource.A0.AudioEncoding=aac"), enabledList}},
        {"pcm has no word", AUDIO_TYPE_PCM, "g711", "no", 3, {List("AudioSource.A0")}},
        {"amr has no word", AUDIO_TYPE_AMR, "g711", "no", 3, {List("AudioSource.A0")}},
        {"none has no word", AUDIO_TYPE_NONE, "g711", "no", 3, {List("AudioSource.A0")}},
    };
    for (AxisClass c : kAudio) {
        for (const Case& k : cases) {
            // The camera keeps what earlier cases and classes wrote, so each case has to set its
            // whole starting state again.
            camera.SetParam(kEncoding, k.held);
            camera.SetParam(kEnabled, k.enabled);
            // 16000 differs from the 32000 written with g726, which makes an unwanted write
            // visible in the check below.
            camera.SetParam("root.AudioSource.A0.BitRate", "16000");
            auto driver = Make(c);
            Clear();
            EXPECT_EQ(k.result, driver->SetAudio(k.type)) << AxisClassName(c) << " " << k.name;
            EXPECT_EQ(k.requests, Targets()) << AxisClassName(c) << " " << k.name;
            // When the codec already matches, its bit rate is not corrected: 16000 stays although
            // a change to g726 would have written 32000.
            if (k.type == AUDIO_TYPE_G726 && std::string(k.held) == "g726") {
                EXPECT_EQ("16000", camera.Param("root.AudioSource.A0.BitRate"));
            }
            EXPECT_TRUE(clock.Sleeps().empty());
        }
    }
}

TEST_F(AxisTest, AudioFailuresAndModelsWithoutAudio)
{
    for (AxisClass c : kAudio) {
        // No audio format in the model: 0, nothing sent.
        auto mute = Make(c, "1", AxisCap("4", "1", ""));
        Clear();
        EXPECT_EQ(0, mute->SetAudio(AUDIO_TYPE_G726)) << AxisClassName(c);
        EXPECT_TRUE(camera.Requests().empty());

        // No encoding line: 8, nothing written.
        camera.EraseParam(kEncoding);
        auto driver = Make(c);
        Clear();
        EXPECT_EQ(RET_CAMAPI_KEY_MISSING, driver->SetAudio(AUDIO_TYPE_G711));
        // The one request is the read of the audio source; the switch is not reached.
        EXPECT_EQ(1u, camera.Requests().size());

        // No switch line: 8 after the codec was changed; the change stays.
        camera.SetParam(kEncoding, "g711");
        camera.EraseParam(kEnabled);
        Clear();
        EXPECT_EQ(RET_CAMAPI_KEY_MISSING, driver->SetAudio(AUDIO_TYPE_AAC));
        EXPECT_EQ("aac", camera.Param(kEncoding));
        // Three requests: the codec read, the codec write and the switch read that finds no line.
        EXPECT_EQ(3u, camera.Requests().size());
    }
    // Credentials refused: the read's 5, not the 3 of a codec without a word.
    FakeCamera refusing;
    // Each request to this camera gets a 401, so the first read already fails. AMR alone would
    // give 3, so getting the refusal shows that the read comes before the codec is judged.
    refusing.SetFallback(FakeReply::Status(401, "Unauthorized"));
    auto driver = MakeAxis(AXIS_BASE, refusing.port(), "1", AxisCap());
    EXPECT_EQ(RET_CAMAPI_AUTH, driver->SetAudio(AUDIO_TYPE_AMR));
    auto unreachable = MakeAxis(AXIS_V5, FakeCamera::ClosedPort(), "1", AxisCap());
    EXPECT_EQ(RET_CAMAPI_CONNECTION, unreachable->SetAudio(AUDIO_TYPE_G711));
}

TEST_F(AxisTest, TheM7LeavesAudioAlone)
{
    // PCM gives 3 in the other classes but 0 here, since the M7 does not look at the codec.
    auto driver = Make(AXIS_V5_M7);
    EXPECT_EQ(0, driver->SetAudio(AUDIO_TYPE_G726));
    EXPECT_EQ(0, driver->SetAudio(AUDIO_TYPE_PCM));
    EXPECT_TRUE(camera.Requests().empty());
}
