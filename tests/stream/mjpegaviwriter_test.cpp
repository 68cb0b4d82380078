/*
 * Tests the MJPEG AVI writer: the exact bytes it produces, the arguments and sizes it refuses, and
 * its behaviour when a write fails, when a second writer opens the same file and when a file is
 * left unfinished. Expected files are assembled independently with Bytes and ExpectedHead and
 * compared with what is on disk, while ffprobe, ffmpeg and the project's reader serve as further
 * judges. A handle goes from create through frame writes to finish, and only finish fills in the
 * header totals and appends the index. Some tests change process-wide state, such as the file size
 * limit, a signal handler or the writeback hook, and put it back before they end.
 */
#include "stream/mjpegaviwriter.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <memory>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/ekwriteback.h"
#include "stream/mediatools.h"
#include "stream/mjpegavireader.h"
#include "support/otheruser.h"

namespace {

// The expected file, built field by field as the AVI layout gives it.
class Bytes {
public:
    // Appends exactly four characters without the terminating zero, so the argument must have at
    // least four. Like the other appenders it returns the object, which lets calls be chained in
    // file order.
    Bytes& Tag(const char* t)
    {
        out_.append(t, 4);
        return *this;
    }
    // Writes the low byte first, as RIFF files require, whatever the byte order of the machine:
    // 1268 is 0x04F4 and becomes F4 04 00 00.
    Bytes& U32(uint32_t v)
    {
        for (int i = 0; i < 4; ++i) {
            out_.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
        }
        return *this;
    }
    Bytes& U16(uint16_t v)
    {
        out_.push_back(static_cast<char>(v & 0xFF));
        out_.push_back(static_cast<char>(v >> 8));
        return *this;
    }
    Bytes& Raw(const std::string& s)
    {
        out_ += s;
        return *this;
    }
    const std::string& Str() const { return out_; }

private:
    std::string out_;
};

// The header values that vary from file to file. Tests fill them by position, so changing the
// order of the fields silently changes what the tests expect.
struct Final {
    uint32_t riffSize, microsPerFrame, maxBytesPerSec, frames, width, height, moviSize;
};

// Builds the 240 bytes that precede the first chunk: 12 for the RIFF start, 8 + 208 for the header
// list and 12 for the start of the movi list. Other tests use this 240 as the offset of the first
// frame.
std::string ExpectedHead(const Final& f)
{
    Bytes b;
    b.Tag("RIFF").U32(f.riffSize).Tag("AVI ");
    // The list size leaves out its own tag and length: 208 is 4 for hdrl, 8 + 56 for avih and 8 +
    // 132 for the stream list. The first avih value therefore lands at offset 32, where a later
    // test looks for it.
    b.Tag("LIST").U32(208).Tag("hdrl").Tag("avih").U32(56);
    b.U32(f.microsPerFrame).U32(f.maxBytesPerSec).U32(0).U32(0x10).U32(f.frames).U32(0).U32(1)
        .U32(0).U32(f.width).U32(f.height).U32(0).U32(0).U32(0).U32(0);
    // 132 is 4 for strl, 8 + 48 for strh, 8 + 40 for strf and 24 for the odml list, which is
    // counted inside the stream list.
    b.Tag("LIST").U32(132).Tag("strl").Tag("strh").U32(48).Tag("vids").Tag("MJPG").U32(0);
    // The frame rate is stored as a fraction, 1000000 over the microseconds per frame: 1000000 /
    // 100000 gives 10 frames a second.
    b.U16(0).U16(0).U32(0).U32(f.microsPerFrame).U32(1000000).U32(0).U32(f.frames).U32(0).U32(0)
        .U32(0);
    // The image size assumes three bytes a pixel, matching the 24 bits given before it: 320 x 240
    // gives 230400.
    b.Tag("strf").U32(40).U32(40).U32(f.width).U32(f.height).U16(1).U16(24).Tag("MJPG")
        .U32(f.width * f.height * 3).U32(0).U32(0).U32(0).U32(0);
    b.Tag("LIST").U32(16).Tag("odml").Tag("dmlh").U32(4).U32(f.frames);
    // The movi size counts its own four-character tag, so it is 4 for a file without frames.
    b.Tag("LIST").U32(f.moviSize).Tag("movi");
    return b.Str();
}

// Bytes the file system holds for the file, including anything allocated past
// its end.
uint64_t AllocatedBytes(const std::string& path)
{
    struct stat st = {};
    // st_blocks counts units of 512 bytes, whatever the block size of the file system.
    return stat(path.c_str(), &st) == 0 ? uint64_t(st.st_blocks) * 512 : 0;
}

class MjpegAviWriter : public testing::Test {
protected:
    std::string Path(const char* name) { return root_.Sub(name); }
    TempRoot root_;
};

TEST_F(MjpegAviWriter, EmptyFileIsHeaderAndEmptyIndex)
{
    const std::string file = Path("empty.avi");
    MJE_PRIV* handle = nullptr;
    ASSERT_EQ(MJE_OK, MJE_CreateCompress(&handle, file.c_str(), 320, 240, 10));
    ASSERT_NE(nullptr, handle);
    ASSERT_EQ(MJE_OK, MJE_FinishCompress(&handle));
    EXPECT_EQ(nullptr, handle);
    // The first finish set the handle to null, and finishing a null handle again is accepted. A
    // null pointer to the handle is an error instead, as RefusesBadArguments checks.
    EXPECT_EQ(MJE_OK, MJE_FinishCompress(&handle));

    // The file has 240 + 8 = 248 bytes. The RIFF size leaves out the first 8, which gives 240, and
    // the index is a bare tag with length 0.
    const std::string expected =
        Bytes().Raw(ExpectedHead({240, 100000, 1000000, 0, 320, 240, 4})).Tag("idx1").U32(0).Str();
    EXPECT_EQ(expected, ReadFile(file));
}

TEST_F(MjpegAviWriter, UnderUmaskZeroARecordingIsWritableByUsAlone)
{
    // With no mask to take bits away, the file's mode shows exactly what the writer asked for. It
    // has to be in force before the file is created.
    ScopedUmask noMask(0);
    const std::string file = Path("private.avi");
    MJE_PRIV* handle = nullptr;
    ASSERT_EQ(MJE_OK, MJE_CreateCompress(&handle, file.c_str(), 320, 240, 10));
    ASSERT_EQ(MJE_OK, MJE_FinishCompress(&handle));
    EXPECT_EQ(0644u, PermissionsOf(file)) << "the share service reads it";
}

TEST_F(MjpegAviWriter, OneFrameIsByteExact)
{
    const std::string file = Path("one.avi");
    std::string frame(1001, '\0');
    for (size_t i = 0; i < frame.size(); ++i) {
        // The frame starts with the bytes 1, 8 and 15, so padding copied from its start can be
        // told from padding with zeros.
        frame[i] = static_cast<char>(i * 7 + 1);
    }
    MJE_PRIV* handle = nullptr;
    ASSERT_EQ(MJE_OK, MJE_CreateCompress(&handle, file.c_str(), 16, 16, 5));
    // The header must carry these values and not the 16 x 16 at 5 given to create: 1000000 / 25 is
    // the 40000 microseconds expected below.
    ASSERT_EQ(MJE_OK, MJE_SetAttribute(&handle, 640, 480, 25));
    ASSERT_EQ(MJE_OK, MJE_WriteFrame(&handle, reinterpret_cast<const unsigned char*>(frame.data()),
                                     static_cast<uint32_t>(frame.size())));
    ASSERT_EQ(MJE_OK, MJE_FinishCompress(&handle));

    // The 1001 bytes are padded to 1004 with the frame's own first three bytes, and both the chunk
    // and the index state the padded length. The movi size is 4 + 8 + 1004 = 1016, and the whole
    // file is 240 + 1012 + 8 + 16 = 1276, so the RIFF size is 1268. The bytes per second are 1004
    // x 25 = 25100. The index gives the chunk's offset as 4 because it counts from the movi tag.
    const std::string expected = Bytes()
                                     .Raw(ExpectedHead({1268, 40000, 25100, 1, 640, 480, 1016}))
                                     .Tag("00db")
                                     .U32(1004)
                                     .Raw(frame)
                                     .Raw(frame.substr(0, 3))
                                     .Tag("idx1")
                                     .U32(16)
                                     .Tag("00db")
                                     .U32(0x12)
                                     .U32(4)
                                     .U32(1004)
                                     .Str();
    ASSERT_EQ(1276u, expected.size());
    EXPECT_EQ(expected, ReadFile(file));
}

TEST_F(MjpegAviWriter, PaddingOfATinyFrameStaysInsideIt)
{
    const std::string file = Path("tiny.avi");
    // Exactly one byte, so a read past it shows under AddressSanitizer.
    std::unique_ptr<unsigned char[]> frame(new unsigned char[1]);
    frame[0] = 0xAB;
    MJE_PRIV* handle = nullptr;
    ASSERT_EQ(MJE_OK, MJE_CreateCompress(&handle, file.c_str(), 8, 8, 1));
    ASSERT_EQ(MJE_OK, MJE_WriteFrame(&handle, frame.get(), 1));
    ASSERT_EQ(MJE_OK, MJE_FinishCompress(&handle));
    const std::string content = ReadFile(file);
    // 252 is the header, 8 bytes of chunk header and 4 of padded data. Without this check, substr
    // would throw on a file shorter than 240 bytes.
    ASSERT_GE(content.size(), 252u);
    // The length 12 is given because the literal contains zero bytes, which would otherwise end
    // the string early. The three padding bytes all repeat the single frame byte.
    EXPECT_EQ(std::string("00db\x04\0\0\0\xAB\xAB\xAB\xAB", 12), content.substr(240, 12));
}

TEST_F(MjpegAviWriter, FfprobeAndFfmpegAcceptTheFileAndTheReaderReturnsTheFrames)
{
    const std::string file = Path("clip.avi");
    MJE_PRIV* handle = nullptr;
    ASSERT_EQ(MJE_OK, MJE_CreateCompress(&handle, file.c_str(), 320, 240, 10));
    std::vector<std::string> frames;
    for (int i = 0; i < 30; ++i) {
        frames.push_back(MakeJpeg(320, 240, i));
        ASSERT_EQ(MJE_OK,
                  MJE_WriteFrame(&handle, reinterpret_cast<const unsigned char*>(frames.back().data()),
                                 static_cast<uint32_t>(frames.back().size())));
    }
    ASSERT_EQ(MJE_OK, MJE_FinishCompress(&handle));

    auto probe = ProbeVideo(file, Path("probe.txt"));
    EXPECT_EQ("mjpeg", probe["codec_name"]);
    EXPECT_EQ("320", probe["width"]);
    EXPECT_EQ("240", probe["height"]);
    EXPECT_EQ("10/1", probe["r_frame_rate"]);
    // ffprobe takes nb_frames from the file's headers and gets nb_read_frames by reading the
    // stream, so the two together show that header and content agree.
    EXPECT_EQ("30", probe["nb_frames"]);
    EXPECT_EQ("30", probe["nb_read_frames"]);
    EXPECT_TRUE(DecodesCleanly(file, Path("errors.txt"))) << ReadFile(Path("errors.txt"));

    MJD_PRIV* reader = nullptr;
    ASSERT_EQ(MJD_OK, MJD_CreateDecompress(&reader, file.c_str()));
    MJD_ATTRIBUTE attribute = {};
    ASSERT_EQ(MJD_OK, MJD_GetAttribute(reader, &attribute));
    EXPECT_EQ(10, attribute.frameRate);
    EXPECT_EQ(320, attribute.width);
    EXPECT_EQ(240, attribute.height);
    EXPECT_EQ(30u, attribute.frameCount);
    std::vector<unsigned char> buffer(1 << 20);
    // The order jumps forward and then back from the last frame to frame 3, so a reader that can
    // only move forward would fail.
    for (int i : {0, 17, 29, 3}) {
        uint32_t size = static_cast<uint32_t>(buffer.size());
        ASSERT_EQ(MJD_OK, MJD_ReadRandomFrame(reader, i, buffer.data(), &size));
        // Frames come back with their padding.
        const std::string& f = frames[i];
        ASSERT_EQ((f.size() + 3) / 4 * 4, size);
        EXPECT_EQ(0, std::memcmp(f.data(), buffer.data(), f.size())) << i;
    }
    EXPECT_EQ(MJD_OK, MJD_FinishDecompress(reader));
}

TEST_F(MjpegAviWriter, UnfinishedFileKeepsItsFramesButHasNoIndex)
{
    const std::string file = Path("open.avi");
    const std::string copy = Path("unfinished.avi");
    MJE_PRIV* handle = nullptr;
    ASSERT_EQ(MJE_OK, MJE_CreateCompress(&handle, file.c_str(), 64, 48, 10));
    std::vector<std::string> frames;
    for (int i = 0; i < 5; ++i) {
        frames.push_back(MakeJpeg(64, 48, i));
        ASSERT_EQ(MJE_OK,
                  MJE_WriteFrame(&handle, reinterpret_cast<const unsigned char*>(frames.back().data()),
                                 static_cast<uint32_t>(frames.back().size())));
    }
    // What a crash would leave: the template header and the chunks.
    const std::string content = ReadFile(file);
    ASSERT_TRUE(WriteFile(copy, content));
    ASSERT_EQ(MJE_OK, MJE_FinishCompress(&handle));
    EXPECT_EQ(std::string("RIFF\0\0\0\0AVI ", 12), content.substr(0, 12));
    // The open file must be exactly the header plus the padded chunks; any space reserved ahead
    // must not show in its length.
    size_t expected = 240;
    for (const std::string& f : frames) {
        expected += 8 + (f.size() + 3) / 4 * 4;
    }
    EXPECT_EQ(expected, content.size());

    // The reader finds every frame from the chunks alone.
    MJD_PRIV* reader = nullptr;
    ASSERT_EQ(MJD_OK, MJD_CreateDecompress(&reader, copy.c_str()));
    MJD_ATTRIBUTE attribute = {};
    ASSERT_EQ(MJD_OK, MJD_GetAttribute(reader, &attribute));
    EXPECT_EQ(5u, attribute.frameCount);
    std::vector<unsigned char> buffer(1 << 16);
    uint32_t size = static_cast<uint32_t>(buffer.size());
    ASSERT_EQ(MJD_OK, MJD_ReadRandomFrame(reader, 4, buffer.data(), &size));
    EXPECT_EQ(0, std::memcmp(frames[4].data(), buffer.data(), frames[4].size()));
    EXPECT_EQ(MJD_OK, MJD_FinishDecompress(reader));
}

TEST_F(MjpegAviWriter, RefusesBadArguments)
{
    const std::string file = Path("bad.avi");
    // Width and height are plain ints so that -1 and 70000 reach the writer unchanged. 65535 is
    // the largest value allowed, which makes 65536 the first one refused.
    struct Case {
        const char* name;
        int width, height;
        uint16_t rate;
    };
    const Case refused[] = {
        {"width 0", 0, 240, 10},         {"height 0", 320, 0, 10},
        {"rate 0", 320, 240, 0},         {"width above 65535", 70000, 240, 10},
        {"height above 65535", 320, 65536, 10}, {"negative width", -1, 240, 10},
    };
    for (const Case& c : refused) {
        MJE_PRIV* handle = nullptr;
        EXPECT_EQ(MJE_ERR_ARGUMENT, MJE_CreateCompress(&handle, file.c_str(), c.width, c.height, c.rate))
            << c.name;
        EXPECT_EQ(nullptr, handle) << c.name;
    }
    MJE_PRIV* handle = nullptr;
    EXPECT_EQ(MJE_ERR_ARGUMENT, MJE_CreateCompress(nullptr, file.c_str(), 320, 240, 10));
    EXPECT_EQ(MJE_ERR_ARGUMENT, MJE_CreateCompress(&handle, nullptr, 320, 240, 10));
    // The arguments are valid here and only the folder is missing, so the error is that of opening
    // the file.
    EXPECT_EQ(MJE_ERR_OPEN, MJE_CreateCompress(&handle, Path("no/such/folder.avi").c_str(), 320, 240, 10));
    EXPECT_EQ(nullptr, handle);

    // A path too long for the writer would be cut to the name of another
    // file: leading slashes make its first 4,095 bytes name the victim.
    const std::string victim = Path("victim");
    // The path must be absolute, since only then do extra slashes in front leave its meaning
    // unchanged.
    ASSERT_EQ('/', victim[0]);
    ASSERT_TRUE(WriteFile(victim, "precious"));
    // A victim path of 20 bytes gets 4075 slashes, 4095 bytes together. With the tails added, the
    // paths are 4099 and 6095 bytes long.
    const std::string cutToVictim = std::string(4095 - victim.size(), '/') + victim;
    for (const std::string& tail : {std::string(".avi"), std::string(2000, 'x')}) {
        EXPECT_EQ(MJE_ERR_ARGUMENT,
                  MJE_CreateCompress(&handle, (cutToVictim + tail).c_str(), 320, 240, 10));
        EXPECT_EQ(nullptr, handle);
    }
    // An open for writing that emptied the victim would show here, even if the call had reported
    // an error.
    EXPECT_EQ("precious", ReadFile(victim));

    ASSERT_EQ(MJE_OK, MJE_CreateCompress(&handle, file.c_str(), 320, 240, 10));
    EXPECT_EQ(MJE_ERR_ARGUMENT, MJE_SetAttribute(&handle, 70000, 240, 10));
    EXPECT_EQ(MJE_ERR_ARGUMENT, MJE_SetAttribute(&handle, 320, 0, 10));
    EXPECT_EQ(MJE_ERR_ARGUMENT, MJE_SetAttribute(nullptr, 320, 240, 10));
    unsigned char byte = 1;
    EXPECT_EQ(MJE_ERR_ARGUMENT, MJE_WriteFrame(&handle, &byte, 0));
    EXPECT_EQ(MJE_ERR_ARGUMENT, MJE_WriteFrame(&handle, nullptr, 10));
    EXPECT_EQ(MJE_ERR_ARGUMENT, MJE_WriteFrame(nullptr, &byte, 1));
    // A rate of 0 is taken as one frame a second.
    EXPECT_EQ(MJE_OK, MJE_SetAttribute(&handle, 320, 240, 0));
    EXPECT_EQ(MJE_ERR_ARGUMENT, MJE_FinishCompress(nullptr));
    ASSERT_EQ(MJE_OK, MJE_FinishCompress(&handle));
    const std::string content = ReadFile(file);
    // 248 bytes is the size of a file without frames, so the refused writes added nothing. Offset
    // 32 holds the microseconds per frame, 1000000 for one frame a second.
    ASSERT_EQ(248u, content.size());
    EXPECT_EQ(Bytes().U32(1000000).Str(), content.substr(32, 4));
}

TEST_F(MjpegAviWriter, TwoGibLimitCountsEverythingAFrameAdds)
{
    // The finished file with one frame: 248 + 24 + padded length.
    const uint32_t largest = static_cast<uint32_t>(MJE_FILE_LIMIT - 272) & ~3u;
    EXPECT_TRUE(MJE_FrameFits(0, 0, largest));
    EXPECT_FALSE(MJE_FrameFits(0, 0, largest + 1));  // padded to largest + 4
    // The arguments are the frames so far, their padded bytes and the next length. A thousand
    // earlier frames take 1000 x 24 = 24000 bytes besides their data. Both subtracted numbers are
    // multiples of 4, so one byte more again pads up past the limit.
    EXPECT_TRUE(MJE_FrameFits(1000, 1000000, largest - 1000000 - 24000));
    EXPECT_FALSE(MJE_FrameFits(1000, 1000000, largest - 1000000 - 24000 + 1));
    // Rounding this length up in 32 bits would wrap to 0 and seem to fit.
    EXPECT_FALSE(MJE_FrameFits(0, 0, 0xFFFFFFFFu));

    const std::string file = Path("limit.avi");
    MJE_PRIV* handle = nullptr;
    ASSERT_EQ(MJE_OK, MJE_CreateCompress(&handle, file.c_str(), 320, 240, 10));
    // Refused before a byte of the frame is read.
    unsigned char byte = 0;
    EXPECT_EQ(MJE_ERR_LIMIT, MJE_WriteFrame(&handle, &byte, largest + 1));
    EXPECT_EQ(240u, ReadFile(file).size());
    // The refusal must leave the handle usable, so an ordinary frame is still accepted afterwards.
    const std::string jpeg = MakeJpeg(32, 32);
    EXPECT_EQ(MJE_OK, MJE_WriteFrame(&handle, reinterpret_cast<const unsigned char*>(jpeg.data()),
                                     static_cast<uint32_t>(jpeg.size())));
    ASSERT_EQ(MJE_OK, MJE_FinishCompress(&handle));
}

TEST_F(MjpegAviWriter, FailedFrameWriteLeavesFileAndIndexAsBefore)
{
    const std::string file = Path("cut.avi");
    const std::string a = MakeJpeg(64, 48, 1);
    const std::string b = MakeJpeg(64, 48, 2);
    MJE_PRIV* handle = nullptr;
    ASSERT_EQ(MJE_OK, MJE_CreateCompress(&handle, file.c_str(), 64, 48, 10));
    ASSERT_EQ(MJE_OK, MJE_WriteFrame(&handle, reinterpret_cast<const unsigned char*>(a.data()),
                                     static_cast<uint32_t>(a.size())));
    const size_t before = ReadFile(file).size();

    // A file size limit that cuts the next chunk in its middle.
    struct sigaction ignore = {}, old = {};
    // By default SIGXFSZ ends the process. When it is ignored, the write that hits the limit fails
    // with an error the writer can handle.
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &old);
    rlimit saved = {};
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit small = saved;
    // Half of the picture still fits, so the write breaks off after part of the chunk has reached
    // the file. Only the soft limit is lowered, which lets the process raise it again without
    // privileges.
    small.rlim_cur = before + b.size() / 2;
    ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &small));
    int rc = MJE_WriteFrame(&handle, reinterpret_cast<const unsigned char*>(b.data()),
                            static_cast<uint32_t>(b.size()));
    // The limit and the handler are restored before the result is checked, so that a failing check
    // cannot leave them in place for later tests.
    setrlimit(RLIMIT_FSIZE, &saved);
    sigaction(SIGXFSZ, &old, nullptr);
    EXPECT_EQ(MJE_ERR_WRITE, rc);
    // The half-written chunk must be gone again, or the next frame would follow it instead of
    // taking its place.
    EXPECT_EQ(before, ReadFile(file).size());

    // The handle goes on; the next frame takes the failed one's place.
    ASSERT_EQ(MJE_OK, MJE_WriteFrame(&handle, reinterpret_cast<const unsigned char*>(b.data()),
                                     static_cast<uint32_t>(b.size())));
    ASSERT_EQ(MJE_OK, MJE_FinishCompress(&handle));
    const std::string content = ReadFile(file);
    const uint32_t padA = static_cast<uint32_t>((a.size() + 3) / 4 * 4);
    const uint32_t padB = static_cast<uint32_t>((b.size() + 3) / 4 * 4);
    // Each of the two frames adds 8 + 16 = 24 bytes besides its data, hence the 48.
    ASSERT_EQ(248u + 48u + padA + padB, content.size());
    const std::string index = content.substr(content.size() - 40);
    // The second offset is 4 for the movi tag plus the first chunk, 8 + padA. Remains of the
    // failed write would make it larger, and an entry for that write would make the index longer
    // than 32.
    EXPECT_EQ(Bytes()
                  .Tag("idx1").U32(32)
                  .Tag("00db").U32(0x12).U32(4).U32(padA)
                  .Tag("00db").U32(0x12).U32(4 + padA + 8).U32(padB)
                  .Str(),
              index);
    // The 64 KiB leave room for the file system's rounding; reserved space that was not given back
    // would go beyond them.
    EXPECT_LE(AllocatedBytes(file), content.size() + 64 * 1024);
    auto probe = ProbeVideo(file, Path("probe.txt"));
    EXPECT_EQ("2", probe["nb_read_frames"]);
}

TEST_F(MjpegAviWriter, SpaceReservedAheadIsGivenBackAtFinish)
{
    // Frames of 256 KiB, written into space reserved ahead of them; the file
    // size tracks the frames exactly while it is open.
    const std::string file = Path("reserve.avi");
    // One byte over 256 KiB, so the padding matters too: 262145 becomes 262148.
    std::string frame(256 * 1024 + 1, '\x5A');
    MJE_PRIV* handle = nullptr;
    ASSERT_EQ(MJE_OK, MJE_CreateCompress(&handle, file.c_str(), 64, 48, 10));
    const uint32_t padded = static_cast<uint32_t>((frame.size() + 3) / 4 * 4);
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(MJE_OK, MJE_WriteFrame(&handle, reinterpret_cast<const unsigned char*>(frame.data()),
                                         static_cast<uint32_t>(frame.size())));
        struct stat st = {};
        ASSERT_EQ(0, stat(file.c_str(), &st));
        // After the first frame this is 240 + 8 + 262148 = 262396. Space reserved ahead must not
        // count in the file's length, because a reader or a copy would take it for content.
        EXPECT_EQ(240 + (i + 1) * (8 + padded), uint64_t(st.st_size));
    }
    ASSERT_EQ(MJE_OK, MJE_FinishCompress(&handle));
    // Three frames give 248 + 3 x 262172 = 786764 bytes.
    const uint64_t size = 248 + 3 * (24 + uint64_t(padded));
    EXPECT_EQ(size, ReadFile(file).size());
    // The length alone cannot show space still held past the end of the file, so the allocated
    // blocks are checked as well.
    EXPECT_LE(AllocatedBytes(file), size + 64 * 1024);
}

// The type that a signal handler may write and the interrupted code may then read.
volatile sig_atomic_t gFileSizeSignals = 0;

// Handling the signal keeps the process alive and records that it came; ignoring it would hide
// what the test is after.
void CountFileSizeSignal(int)
{
    gFileSizeSignals = gFileSizeSignals + 1;
}

TEST_F(MjpegAviWriter, ReserveStaysWithinTheFileSizeLimit)
{
    // Under a file size limit below the reserve step, frames that fit are
    // written without a SIGXFSZ; tmpfs checks the limit for a reserve too.
    std::vector<std::string> folders = {root_.Sub("")};
    if (access("/dev/shm", W_OK) == 0) {
        folders.push_back("/dev/shm");
    }
    const std::string jpeg = MakeJpeg(64, 48, 3);
    for (const std::string& folder : folders) {
        // mkstemp replaces the X characters in place, so the string must be writable, and it
        // creates the file. The unique name matters because /dev/shm is shared with other
        // processes.
        std::string file = folder + "/ekvane-reserve-XXXXXX";
        int fd = mkstemp(&file[0]);
        ASSERT_GE(fd, 0) << folder;
        close(fd);
        struct sigaction count = {}, old = {};
        count.sa_handler = CountFileSizeSignal;
        sigaction(SIGXFSZ, &count, &old);
        // Reset for each folder, so that a signal in the first is not blamed on the second.
        gFileSizeSignals = 0;
        rlimit saved = {};
        getrlimit(RLIMIT_FSIZE, &saved);
        rlimit small = saved;
        small.rlim_cur = 1 << 20;
        ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &small));
        MJE_PRIV* handle = nullptr;
        // Results are only collected while the limit is in force. An ASSERT here could return with
        // the 1 MiB limit and the counting handler still set, and the file left behind.
        int created = MJE_CreateCompress(&handle, file.c_str(), 64, 48, 10);
        int written = MJE_WriteFrame(&handle, reinterpret_cast<const unsigned char*>(jpeg.data()),
                                     static_cast<uint32_t>(jpeg.size()));
        int finished = MJE_FinishCompress(&handle);
        setrlimit(RLIMIT_FSIZE, &saved);
        sigaction(SIGXFSZ, &old, nullptr);
        const size_t size = ReadFile(file).size();
        // TempRoot does not cover /dev/shm, so the test removes its file itself, after taking the
        // size and before any check.
        unlink(file.c_str());
        EXPECT_EQ(MJE_OK, created) << folder;
        EXPECT_EQ(MJE_OK, written) << folder;
        EXPECT_EQ(MJE_OK, finished) << folder;
        EXPECT_EQ(0, gFileSizeSignals) << folder;
        EXPECT_EQ(248 + 24 + (jpeg.size() + 3) / 4 * 4, size) << folder;
    }
}

} // namespace

TEST(MjpegAviWriterLock, AFileAWriterHoldsIsNeitherTakenByASecondWriterNorRecovered)
{
    TempRoot root;
    const std::string file = root.Sub("held.avi");
    MJE_PRIV* writer = nullptr;
    ASSERT_EQ(MJE_OK, MJE_CreateCompress(&writer, file.c_str(), 64, 48, 10));
    const std::string jpeg = MakeJpeg(64, 48, 1);
    ASSERT_EQ(MJE_OK, MJE_WriteFrame(&writer, reinterpret_cast<const unsigned char*>(jpeg.data()),
                                     static_cast<uint32_t>(jpeg.size())));
    // Neither refused call may change the file, and this copy is what it is compared with below.
    const std::string before = ReadFile(file);

    MJE_PRIV* second = nullptr;
    EXPECT_EQ(MJE_ERR_OPEN, MJE_CreateCompress(&second, file.c_str(), 64, 48, 10));
    EXPECT_EQ(nullptr, second);
    // The open itself succeeds while the writer holds the file; it is MJE_RecoverFile that must
    // refuse. The same descriptor is used again after the writer has finished.
    int fd = open(file.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // Start values that differ from the expected results, so the later checks show that recovery
    // really set them.
    uint32_t frames = 7;
    uint64_t size = 7;
    EXPECT_EQ(MJE_ERR_OPEN, MJE_RecoverFile(fd, &frames, &size));
    EXPECT_EQ(before, ReadFile(file));

    // Once the writer is gone the file is recovered, and stays whole.
    ASSERT_EQ(MJE_OK, MJE_FinishCompress(&writer));
    const std::string finished = ReadFile(file);
    EXPECT_EQ(MJE_OK, MJE_RecoverFile(fd, &frames, &size));
    EXPECT_EQ(1u, frames);
    EXPECT_EQ(finished.size(), size);
    // Recovering a file that was finished properly must not change a byte of it.
    EXPECT_EQ(finished, ReadFile(file));
    close(fd);
}

namespace {

// One start of writeback as the seam saw it, with the file's size then.
struct WritebackStart {
    uint64_t offset;
    uint64_t length;
    uint64_t sizeThen;
};

// Global because the hook is a plain function and has no other way to hand its records to the
// test.
std::vector<WritebackStart> gWritebackStarts;

// Records the request and reports success without starting any writeback. The size is taken inside
// the call, since the file will have grown by the time the test looks.
int RecordWriteback(int fd, uint64_t offset, uint64_t length)
{
    struct stat st = {};
    fstat(fd, &st);
    gWritebackStarts.push_back({offset, length, static_cast<uint64_t>(st.st_size)});
    return 0;
}

class MjpegAviWriterWriteback : public testing::Test {
protected:
    void SetUp() override
    {
        // Emptied before the hook goes in, so that the list holds only the starts of the current
        // test.
        gWritebackStarts.clear();
        EKWritebackInstall(RecordWriteback);
    }
    void TearDown() override
    {
        // The hook is process-wide, so it is taken out here; otherwise later tests would go on
        // adding to the list.
        EKWritebackInstall(nullptr);
        gWritebackStarts.clear();
    }
    TempRoot root_;
};

} // namespace

TEST_F(MjpegAviWriterWriteback, StartsOnlyFinishedWholePagesBehindTheWriterAndLeavesLessThan3MiB)
{
    const std::string file = root_.Sub("writeback.avi");
    // Asked of the system because the page size differs between machines.
    const uint64_t page = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
    const uint64_t kMiB = 1 << 20;
    MJE_PRIV* handle = nullptr;
    ASSERT_EQ(MJE_OK, MJE_CreateCompress(&handle, file.c_str(), 640, 480, 25));
    // Lengths that end every frame somewhere inside a page.
    std::vector<unsigned char> frame(50 * 1024 + 7, 0x5A);
    // The number of starts already checked. It outlives the loop over the frames, so each start is
    // examined once, right after the write that caused it.
    uint64_t started = 0;
    for (int i = 0; i < 300; ++i) {
        // The lengths run through 51207, 50874, 50541, 50208 and 49875. All 300 frames together
        // make about 14 MiB, enough for several starts.
        uint32_t length = static_cast<uint32_t>(frame.size() - (i % 5) * 333);
        ASSERT_EQ(MJE_OK, MJE_WriteFrame(&handle, frame.data(), length));
        for (; started < gWritebackStarts.size(); ++started) {
            const WritebackStart& s = gWritebackStarts[started];
            // The first start must begin at 0 and each later one where the previous one ended, so
            // no byte is left out or started twice.
            uint64_t expectedFrom =
                started == 0 ? 0 : gWritebackStarts[started - 1].offset +
                                       gWritebackStarts[started - 1].length;
            EXPECT_EQ(expectedFrom, s.offset) << "start " << started;
            EXPECT_EQ(0u, s.offset % page) << "start " << started;
            EXPECT_EQ(0u, (s.offset + s.length) % page) << "start " << started;
            // The writer is done with it: a megabyte lies between it and the
            // end of the file.
            EXPECT_LE(s.offset + s.length + kMiB, s.sizeThen) << "start " << started;
            EXPECT_GE(s.length, 2 * kMiB) << "start " << started;
        }
        // What a power cut may find not yet on its way to the disk.
        uint64_t startedEnd =
            gWritebackStarts.empty() ? 0 : gWritebackStarts.back().offset + gWritebackStarts.back().length;
        struct stat st = {};
        ASSERT_EQ(0, stat(file.c_str(), &st));
        // This also fails if no start is ever made, since the file grows well past 3 MiB. The
        // subtraction cannot wrap when the checks above hold, because a start ends at least 1 MiB
        // before the end of the file.
        ASSERT_LT(static_cast<uint64_t>(st.st_size) - startedEnd, 3 * kMiB) << "after frame " << i;
    }
    ASSERT_EQ(MJE_OK, MJE_FinishCompress(&handle));
}
