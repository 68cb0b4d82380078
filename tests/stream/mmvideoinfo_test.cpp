/*
 * Checks MMGetVideoInformation against media that ffmpeg writes into a temporary folder, for a
 * clip with video and for input that must be refused.
 */
#include "stream/mmvideoinfo.h"

#include <gtest/gtest.h>

#include "stream/mediatools.h"

namespace {

TEST(MMVideoInformation, ReadsSizeAndRateOfAFileThatFfmpegWrote)
{
    TempRoot root;
    const std::string file = root.Sub("clip.avi");
    ASSERT_EQ(0, RunTool({"/usr/bin/ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
                          "testsrc=size=320x240:rate=10", "-frames", "20", "-c:v", "mjpeg", file}));
    MMVideoInformation info = {};
    ASSERT_EQ(0, MMGetVideoInformation(file.c_str(), &info));
    EXPECT_EQ(320, info.width);
    EXPECT_EQ(240, info.height);
    ASSERT_NE(0, info.timeBaseNum);
    // The rate is the inverse of the time base: 1/10 gives 10 / 1 = 10. The assertion before it
    // keeps a zero numerator out of this division.
    EXPECT_EQ(10, info.timeBaseDen / info.timeBaseNum);
}

TEST(MMVideoInformation, RefusesAudioOnlyMissingAndNull)
{
    TempRoot root;
    const std::string audio = root.Sub("tone.wav");
    ASSERT_EQ(0, RunTool({"/usr/bin/ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
                          "sine=frequency=440:duration=1", audio}));
    MMVideoInformation info = {};
    // The tone file exists but holds no video, and it gets the same -2 as a missing file; a null
    // argument gives -1.
    EXPECT_EQ(-2, MMGetVideoInformation(audio.c_str(), &info));
    EXPECT_EQ(-2, MMGetVideoInformation(root.Sub("missing.avi").c_str(), &info));
    EXPECT_EQ(-1, MMGetVideoInformation(nullptr, &info));
    EXPECT_EQ(-1, MMGetVideoInformation(audio.c_str(), nullptr));
}

} // namespace
