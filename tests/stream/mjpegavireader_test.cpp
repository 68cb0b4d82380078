#include "stream/mjpegavireader.h"

#include <gtest/gtest.h>

#include <vector>

#include "stream/jpegutils.h"
#include "stream/mediatools.h"

namespace {

class MjpegAviReader : public testing::Test {
protected:
    void SetUp() override
    {
        file_ = root_.Sub("ffmpeg.avi");
        ASSERT_EQ(0, RunTool({"/usr/bin/ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
                              "testsrc=size=320x240:rate=10", "-frames", "20", "-c:v", "mjpeg",
                              file_}));
    }

    TempRoot root_;
    std::string file_;
};

TEST_F(MjpegAviReader, ReadsAnAviThatFfmpegWrote)
{
    MJD_PRIV* handle = nullptr;
    ASSERT_EQ(MJD_OK, MJD_CreateDecompress(&handle, file_.c_str()));
    MJD_ATTRIBUTE attribute = {};
    ASSERT_EQ(MJD_OK, MJD_GetAttribute(handle, &attribute));
    EXPECT_EQ(10, attribute.frameRate);
    EXPECT_EQ(320, attribute.width);
    EXPECT_EQ(240, attribute.height);
    EXPECT_EQ(20u, attribute.frameCount);

    std::vector<unsigned char> buffer(1 << 20);
    std::vector<std::vector<unsigned char>> frames;
    for (;;) {
        uint32_t size = static_cast<uint32_t>(buffer.size());
        int rc = MJD_ReadNextFrame(handle, buffer.data(), &size);
        if (rc == MJD_ERR_END) {
            break;
        }
        ASSERT_EQ(MJD_OK, rc);
        frames.emplace_back(buffer.begin(), buffer.begin() + size);
        ASSERT_EQ(0, CheckMjpegFormat(buffer.data(), static_cast<int32_t>(size)));
    }
    ASSERT_EQ(20u, frames.size());

    // Random access gives the same bytes, and moves the sequential position.
    uint32_t size = static_cast<uint32_t>(buffer.size());
    ASSERT_EQ(MJD_OK, MJD_ReadRandomFrame(handle, 7, buffer.data(), &size));
    EXPECT_EQ(frames[7], std::vector<unsigned char>(buffer.begin(), buffer.begin() + size));
    size = static_cast<uint32_t>(buffer.size());
    ASSERT_EQ(MJD_OK, MJD_ReadNextFrame(handle, buffer.data(), &size));
    EXPECT_EQ(frames[8], std::vector<unsigned char>(buffer.begin(), buffer.begin() + size));

    size = static_cast<uint32_t>(buffer.size());
    ASSERT_EQ(MJD_OK, MJD_ReadRandomFrame(handle, 19, buffer.data(), &size));
    size = static_cast<uint32_t>(buffer.size());
    EXPECT_EQ(MJD_ERR_END, MJD_ReadNextFrame(handle, buffer.data(), &size));
    EXPECT_EQ(MJD_ERR_ARGUMENT, MJD_ReadRandomFrame(handle, 20, buffer.data(), &size));

    // One byte short: 4 and size 0; the full size then succeeds.
    size = static_cast<uint32_t>(frames[3].size() - 1);
    EXPECT_EQ(MJD_ERR_BUFFER, MJD_ReadRandomFrame(handle, 3, buffer.data(), &size));
    EXPECT_EQ(0u, size);
    size = static_cast<uint32_t>(frames[3].size());
    EXPECT_EQ(MJD_OK, MJD_ReadRandomFrame(handle, 3, buffer.data(), &size));
    EXPECT_EQ(frames[3].size(), size);

    EXPECT_EQ(MJD_OK, MJD_FinishDecompress(handle));
}

TEST_F(MjpegAviReader, SkipsTheAudioOfAFileWithSound)
{
    const std::string file = root_.Sub("sound.avi");
    ASSERT_EQ(0, RunTool({"/usr/bin/ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
                          "testsrc=size=160x120:rate=5", "-f", "lavfi", "-i",
                          "sine=frequency=440:sample_rate=8000", "-frames:v", "10", "-t", "2",
                          "-c:v", "mjpeg", "-c:a", "pcm_s16le", file}));
    MJD_PRIV* handle = nullptr;
    ASSERT_EQ(MJD_OK, MJD_CreateDecompress(&handle, file.c_str()));
    MJD_ATTRIBUTE attribute = {};
    ASSERT_EQ(MJD_OK, MJD_GetAttribute(handle, &attribute));
    EXPECT_EQ(10u, attribute.frameCount);
    std::vector<unsigned char> buffer(1 << 20);
    int frames = 0;
    for (;;) {
        uint32_t size = static_cast<uint32_t>(buffer.size());
        int rc = MJD_ReadNextFrame(handle, buffer.data(), &size);
        if (rc == MJD_ERR_END) {
            break;
        }
        ASSERT_EQ(MJD_OK, rc);
        ASSERT_EQ(0, CheckMjpegFormat(buffer.data(), static_cast<int32_t>(size))) << frames;
        ++frames;
    }
    EXPECT_EQ(10, frames);
    EXPECT_EQ(MJD_OK, MJD_FinishDecompress(handle));
}

TEST_F(MjpegAviReader, RefusesBadArgumentsAndFilesWithoutMjpeg)
{
    MJD_PRIV* handle = nullptr;
    EXPECT_EQ(MJD_ERR_ARGUMENT, MJD_CreateDecompress(nullptr, file_.c_str()));
    EXPECT_EQ(MJD_ERR_ARGUMENT, MJD_CreateDecompress(&handle, nullptr));
    EXPECT_EQ(MJD_ERR_FILE, MJD_CreateDecompress(&handle, root_.Sub("missing.avi").c_str()));

    const std::string text = root_.Sub("text.avi");
    ASSERT_TRUE(WriteFile(text, std::string(4000, 'z')));
    EXPECT_EQ(MJD_ERR_FILE, MJD_CreateDecompress(&handle, text.c_str()));

    const std::string mpeg4 = root_.Sub("mpeg4.avi");
    ASSERT_EQ(0, RunTool({"/usr/bin/ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
                          "testsrc=size=160x120:rate=5", "-frames", "5", "-c:v", "mpeg4", mpeg4}));
    EXPECT_EQ(MJD_ERR_FILE, MJD_CreateDecompress(&handle, mpeg4.c_str()));
    EXPECT_EQ(nullptr, handle);

    ASSERT_EQ(MJD_OK, MJD_CreateDecompress(&handle, file_.c_str()));
    unsigned char byte = 0;
    uint32_t size = 0;
    EXPECT_EQ(MJD_ERR_ARGUMENT, MJD_ReadNextFrame(handle, &byte, &size));
    EXPECT_EQ(MJD_ERR_ARGUMENT, MJD_ReadNextFrame(handle, nullptr, &size));
    EXPECT_EQ(MJD_ERR_ARGUMENT, MJD_ReadNextFrame(nullptr, &byte, &size));
    EXPECT_EQ(MJD_ERR_ARGUMENT, MJD_GetAttribute(handle, nullptr));
    EXPECT_EQ(MJD_ERR_ARGUMENT, MJD_FinishDecompress(nullptr));
    EXPECT_EQ(MJD_OK, MJD_FinishDecompress(handle));
}

} // namespace
