/*
 * Tests the MJPEG AVI reader against clips made by ffmpeg, against bad arguments and unsuitable
 * files, and against files of the project's own writer that were never finished or were cut short.
 * The fixture makes a new ffmpeg clip for each of its tests. The cut tests take their data from
 * WriteAvi, which records a file's bytes before and after finishing, and the offset where each
 * frame's chunk ends. ExpectFrames then compares what the reader returns with those records.
 * Sequential and random reads share one position inside a handle, so the order of the read calls
 * matters.
 */
#include "stream/mjpegavireader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <unistd.h>
#include <vector>

#include "stream/jpegutils.h"
#include "stream/mediatools.h"
#include "stream/mjpegaviwriter.h"

namespace {

class MjpegAviReader : public testing::Test {
protected:
    // GoogleTest runs this on a new fixture object before each test, so no test depends on
    // another's clip. The testsrc source has no end of its own; -frames 20 bounds it, giving the
    // 20 frames at 10 a second that the first test expects back. A fatal failure here keeps the
    // test body from running.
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
        // The size holds the buffer's capacity on the way in and the frame's length on the way
        // out. It must be set again before each read, or the next frame would be offered only as
        // much room as the last one took.
        uint32_t size = static_cast<uint32_t>(buffer.size());
        int rc = MJD_ReadNextFrame(handle, buffer.data(), &size);
        if (rc == MJD_ERR_END) {
            break;
        }
        ASSERT_EQ(MJD_OK, rc);
        // Copied because the next read overwrites the buffer; the random reads below are compared
        // with these copies.
        frames.emplace_back(buffer.begin(), buffer.begin() + size);
        ASSERT_EQ(0, CheckMjpegFormat(buffer.data(), static_cast<int32_t>(size)));
    }
    ASSERT_EQ(20u, frames.size());

    // Random access gives the same bytes, and moves the sequential position.
    uint32_t size = static_cast<uint32_t>(buffer.size());
    ASSERT_EQ(MJD_OK, MJD_ReadRandomFrame(handle, 7, buffer.data(), &size));
    EXPECT_EQ(frames[7], std::vector<unsigned char>(buffer.begin(), buffer.begin() + size));
    size = static_cast<uint32_t>(buffer.size());
    // Reading frame 7 left the position at 8, so the sequential read goes on from there and not
    // from the end reached by the loop above.
    ASSERT_EQ(MJD_OK, MJD_ReadNextFrame(handle, buffer.data(), &size));
    EXPECT_EQ(frames[8], std::vector<unsigned char>(buffer.begin(), buffer.begin() + size));

    size = static_cast<uint32_t>(buffer.size());
    // Frame 19 is the last of 20. Reading it at random leaves the position at the end, and an
    // index equal to the frame count is an argument error, not an end of file.
    ASSERT_EQ(MJD_OK, MJD_ReadRandomFrame(handle, 19, buffer.data(), &size));
    size = static_cast<uint32_t>(buffer.size());
    EXPECT_EQ(MJD_ERR_END, MJD_ReadNextFrame(handle, buffer.data(), &size));
    EXPECT_EQ(MJD_ERR_ARGUMENT, MJD_ReadRandomFrame(handle, 20, buffer.data(), &size));

    // One byte short: 4 and size 0; the full size then succeeds.
    size = static_cast<uint32_t>(frames[3].size() - 1);
    // Only the stated capacity is short; the buffer itself is still 1 MiB. The reader has to go by
    // the size it is given.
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
    // Ten frames at 5 a second last two seconds, and -t 2 ends the otherwise endless sine tone at
    // the same point. The audio chunks must neither be counted as frames nor come back from a
    // read.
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
        // The counter still holds the zero-based index of the frame being checked, so a failure
        // message names it.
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

    // A well-formed AVI whose video is not MJPEG, so here it is the codec that must be refused and
    // not the container.
    const std::string mpeg4 = root_.Sub("mpeg4.avi");
    ASSERT_EQ(0, RunTool({"/usr/bin/ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
                          "testsrc=size=160x120:rate=5", "-frames", "5", "-c:v", "mpeg4", mpeg4}));
    EXPECT_EQ(MJD_ERR_FILE, MJD_CreateDecompress(&handle, mpeg4.c_str()));
    // The handle has been passed to each failed create above except the one given a null handle
    // pointer, and none of them may have left a value in it.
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

// The frames of count pictures written by the library's writer, the bytes
// of the file while it was open (what a killed writer leaves) and once
// finished, and where each frame's chunk ends.
struct WrittenAvi {
    std::vector<std::string> frames;
    std::string open;
    std::string finished;
    // ends[i] is the offset just past frame i's padded chunk, so a file of at least that many
    // bytes holds frames 0 to i whole.
    std::vector<size_t> ends;
};

// ASSERT macros need a function returning void, so a failure shows as an ends list shorter than
// count. Callers check its size first. The frames list cannot serve for this, since a picture is
// added to it before its write is tried.
WrittenAvi WriteAvi(const std::string& path, int count)
{
    WrittenAvi avi;
    MJE_PRIV* writer = nullptr;
    if (MJE_CreateCompress(&writer, path.c_str(), 16, 16, 10) != MJE_OK)
        return avi;
    // The first chunk starts after a header of 240 bytes.
    size_t end = 240;
    for (int i = 0; i < count; ++i) {
        avi.frames.push_back(MakeJpeg(16, 16, i));
        const std::string& f = avi.frames.back();
        if (MJE_WriteFrame(&writer, reinterpret_cast<const unsigned char*>(f.data()),
                           static_cast<uint32_t>(f.size())) != MJE_OK)
            break;
        // A chunk is 8 bytes of tag and length plus the picture padded to a multiple of 4: a
        // picture of 1001 bytes takes 8 + 1004 = 1012.
        end += 8 + (f.size() + 3) / 4 * 4;
        avi.ends.push_back(end);
    }
    // Must be read before the finish call, which fills in the header and appends the index.
    avi.open = ReadFile(path);
    MJE_FinishCompress(&writer);
    avi.finished = ReadFile(path);
    return avi;
}

// Reads the file in order, then its last frame at random: each frame's bytes
// begin with the picture written (a frame comes back with its padding).
void ExpectFrames(const std::string& path, const WrittenAvi& avi, size_t whole,
                  const std::string& what)
{
    MJD_PRIV* handle = nullptr;
    ASSERT_EQ(MJD_OK, MJD_CreateDecompress(&handle, path.c_str())) << what;
    MJD_ATTRIBUTE attribute = {};
    ASSERT_EQ(MJD_OK, MJD_GetAttribute(handle, &attribute));
    EXPECT_EQ(whole, attribute.frameCount) << what;
    std::vector<unsigned char> buffer(1 << 16);
    size_t read = 0;
    for (;; ++read) {
        uint32_t size = static_cast<uint32_t>(buffer.size());
        int rc = MJD_ReadNextFrame(handle, buffer.data(), &size);
        if (rc == MJD_ERR_END)
            break;
        ASSERT_EQ(MJD_OK, rc) << what << " frame " << read;
        // Guards the index below in case the reader returns more frames than were written.
        ASSERT_LT(read, avi.frames.size()) << what;
        const std::string& f = avi.frames[read];
        // The reader may return up to three padding bytes more than the picture, so only the
        // picture's own length is compared.
        ASSERT_GE(size, f.size()) << what << " frame " << read;
        ASSERT_EQ(0, std::memcmp(f.data(), buffer.data(), f.size())) << what << " frame " << read;
    }
    EXPECT_EQ(whole, read) << what;
    // With no whole frame, whole - 1 would wrap around to a huge index.
    if (whole > 0) {
        uint32_t size = static_cast<uint32_t>(buffer.size());
        ASSERT_EQ(MJD_OK, MJD_ReadRandomFrame(handle, static_cast<uint32_t>(whole - 1),
                                              buffer.data(), &size))
            << what;
        const std::string& f = avi.frames[whole - 1];
        EXPECT_EQ(0, std::memcmp(f.data(), buffer.data(), f.size())) << what;
    }
    EXPECT_EQ(MJD_OK, MJD_FinishDecompress(handle));
}

TEST(MjpegAviReaderCut, AFileWhoseWriterNeverFinishedReadsEveryFrame)
{
    TempRoot root;
    WrittenAvi avi = WriteAvi(root.Sub("open.avi"), 300);
    ASSERT_EQ(300u, avi.ends.size());
    const std::string copy = root.Sub("killed.avi");
    // The saved bytes go to a second file because WriteAvi has already finished the first one.
    ASSERT_TRUE(WriteFile(copy, avi.open));
    ExpectFrames(copy, avi, 300, "no index");
}

TEST(MjpegAviReaderCut, ACutAtAnyByteOfTheTailLosesOnlyTheFramesCutShort)
{
    TempRoot root;
    const int count = 60;
    WrittenAvi avi = WriteAvi(root.Sub("whole.avi"), count);
    ASSERT_EQ(size_t(count), avi.ends.size());
    const std::string copy = root.Sub("cut.avi");
    struct Case {
        const char* name;
        const std::string& content;
    } cases[] = {{"finished", avi.finished}, {"unfinished", avi.open}};
    for (const Case& c : cases) {
        // From the whole file, which for the finished one takes in every
        // byte of its index, back to inside the third frame from the end.
        ASSERT_TRUE(WriteFile(copy, c.content));
        // With 60 frames the loop stops above ends[56], so the cuts fall in the index, if there is
        // one, and in frames 57, 58 and 59. Cuts only get shorter, so one copy can be truncated
        // again and again.
        for (size_t cut = c.content.size(); cut > avi.ends[count - 4]; --cut) {
            ASSERT_EQ(0, truncate(copy.c_str(), static_cast<off_t>(cut)));
            size_t whole = 0;
            // A frame counts only if its padding is there too: a cut at ends[59] keeps 60 frames,
            // and one byte less keeps 59.
            while (whole < avi.ends.size() && avi.ends[whole] <= cut)
                ++whole;
            ExpectFrames(copy, avi, whole, std::string(c.name) + " cut at " + std::to_string(cut));
            // A failed ASSERT in ExpectFrames returns from that function alone, so without this
            // check the same fault would be reported again for each further cut.
            if (HasFailure())
                return;
        }
    }
}

} // namespace
