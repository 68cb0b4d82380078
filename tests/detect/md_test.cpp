#include "detect/md.h"

#include "support/detectjpeg.h"
#include "support/halfgreydecode.h"
#include "support/jpegencode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {
// 160 x 160 pixels: a 10 x 10 grid of blocks.
std::vector<uint8_t> Grid(uint8_t background, const std::vector<BlockPaint>& blocks = {},
                          int quality = 100)
{
    return MakeBlockJpeg(160, 160, background, blocks, false, {}, quality);
}

std::vector<uint8_t> operator+(std::vector<uint8_t> a, const std::vector<uint8_t>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

int Step(MD& md, std::vector<uint8_t> frame, int& level)
{
    return MD_DetectMotionSeq(&md, frame.data(), static_cast<int>(frame.size()), &level);
}

std::vector<BlockPaint> FirstBlocks(int count, uint8_t value)
{
    std::vector<BlockPaint> out;
    for (int i = 0; i < count; ++i)
        out.push_back({i % 10, i / 10, value});
    return out;
}

MD_RECT Rect(uint32_t left, uint32_t top, uint32_t right, uint32_t bottom)
{
    MD_RECT r;
    r.top = top;
    r.left = left;
    r.right = right;
    r.bottom = bottom;
    r.next = nullptr;
    return r;
}
} // namespace

TEST(MD, DefaultsOfTheClass)
{
    MD md;
    int v = -1;
    EXPECT_EQ(0, md.GetSensitivity(v));
    EXPECT_EQ(90, v);
    EXPECT_EQ(0, md.GetThreshold(v));
    EXPECT_EQ(10, v);
    EXPECT_EQ(1, md.fastMode);
    EXPECT_NE(nullptr, md.context);
}

TEST(MD, WithoutARangeEveryFrameIsRefused)
{
    MD md;
    auto frame = Grid(128);
    int level = 5;
    EXPECT_EQ(MD_BAD_ARGUMENT, Step(md, frame, level));
    EXPECT_EQ(MD_BAD_ARGUMENT, md.Detect(reinterpret_cast<char*>(frame.data()),
                                         static_cast<int>(frame.size()), level));
    EXPECT_EQ(0, level);
}

TEST(MD, ArgumentChecks)
{
    MD md;
    md.AddRect(0, 0, 10000, 10000);
    auto frame = Grid(128);
    int level = 0;
    EXPECT_EQ(MD_BAD_ARGUMENT, MD_DetectMotionSeq(nullptr, frame.data(), 10, &level));
    EXPECT_EQ(MD_BAD_ARGUMENT, MD_DetectMotionSeq(&md, frame.data(), 0, &level));
    EXPECT_EQ(MD_BAD_ARGUMENT, MD_DetectMotionSeq(&md, frame.data(), 10, nullptr));
    // A reset with nothing stored.
    EXPECT_EQ(MD_BAD_ARGUMENT, MD_DetectMotionSeq(&md, nullptr, 0, nullptr));
    EXPECT_EQ(MD_BAD_ARGUMENT, MD_CreateDetection(nullptr));
    EXPECT_EQ(MD_BAD_ARGUMENT, MD_FinishDetection(nullptr));
    EXPECT_EQ(MD_BAD_ARGUMENT, MD_SetMDSensitivity(&md, 101));
    EXPECT_EQ(MD_BAD_ARGUMENT, MD_GetMDThreshold(&md, nullptr));
    MD_RECT upside = Rect(0, 500, 100, 400);
    EXPECT_EQ(MD_BAD_ARGUMENT, MD_SetDetectRange(&md, &upside));
    EXPECT_EQ(MD_BAD_ARGUMENT, MD_SetDetectRange(&md, nullptr));
}

TEST(MD, IdenticalFramesGiveNoMotionAfterAStoredFirst)
{
    MD md;
    md.AddRect(0, 0, 10000, 10000);
    int level = 7;
    EXPECT_EQ(MD_FIRST_FRAME, Step(md, Grid(128), level));
    EXPECT_EQ(7, level);  // untouched by a first frame
    EXPECT_EQ(MD_NO_MOTION, Step(md, Grid(128), level));
    EXPECT_EQ(0, level);
    // Through the class the first frame reads as no motion with level 0.
    MD other;
    other.AddRect(0, 0, 10000, 10000);
    auto f = Grid(128);
    level = 9;
    EXPECT_EQ(MD_NO_MOTION, other.Detect(reinterpret_cast<char*>(f.data()), static_cast<int>(f.size()), level));
    EXPECT_EQ(0, level);
}

TEST(MD, LevelIsFourTimesTheChangedShareOfWatchedBlocks)
{
    struct Case {
        const char* name;
        int changed;      // of 100 blocks
        int threshold;
        int result;
        int level;
    } cases[] = {
        {"one block", 1, 10, MD_NO_MOTION, 4},
        {"one block at threshold 4", 1, 4, MD_MOTION, 4},
        {"ten blocks", 10, 10, MD_MOTION, 40},
        {"a quarter", 25, 10, MD_MOTION, 100},
        {"all", 100, 100, MD_MOTION, 100},
        {"nothing at threshold 0", 0, 0, MD_MOTION, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MD md;
        md.AddRect(0, 0, 10000, 10000);
        ASSERT_EQ(0, md.SetThreshold(c.threshold));
        int level = -1;
        ASSERT_EQ(MD_FIRST_FRAME, Step(md, Grid(128), level));
        EXPECT_EQ(c.result, Step(md, Grid(128, FirstBlocks(c.changed, 200)), level));
        EXPECT_EQ(c.level, level);
    }
}

TEST(MD, SensitivitySetsTheChangeABlockMeanMustExceed)
{
    struct Case {
        int sensitivity;
        uint8_t before, after;
        int result;
    } cases[] = {
        {100, 128, 129, MD_MOTION},  // any change
        {99, 128, 129, MD_NO_MOTION},
        {99, 128, 130, MD_MOTION},
        {90, 100, 110, MD_NO_MOTION},
        {90, 100, 111, MD_MOTION},
        {0, 100, 200, MD_NO_MOTION},
        {0, 100, 201, MD_MOTION},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sensitivity);
        SCOPED_TRACE(int(c.after));
        MD md;
        md.AddRect(0, 0, 10000, 10000);
        ASSERT_EQ(0, md.SetSensitivity(c.sensitivity));
        int level = 0;
        ASSERT_EQ(MD_FIRST_FRAME, Step(md, Grid(c.before), level));
        EXPECT_EQ(c.result, Step(md, Grid(c.after), level));
    }
}

TEST(MD, OnlyTheWatchedRangeCounts)
{
    MD md;
    md.AddRect(5000, 0, 10000, 10000);  // right half: columns 4..9
    int level = 0;
    ASSERT_EQ(MD_FIRST_FRAME, Step(md, Grid(128), level));
    // Changes left of the range are not seen.
    EXPECT_EQ(MD_NO_MOTION, Step(md, Grid(128, {{0, 0, 250}, {1, 5, 250}, {2, 9, 250}}), level));
    EXPECT_EQ(0, level);
    // One block of the 60 watched: 400 / 60.
    EXPECT_EQ(MD_NO_MOTION, Step(md, Grid(128, {{9, 9, 250}}), level));
    EXPECT_EQ(6, level);
}

TEST(MD, OddSizedPictureHasPartialLastBlocks)
{
    // 17 x 17 pixels decode to 9 x 9 samples: 2 x 2 blocks, the last column
    // and row one sample wide. Watch only that last block.
    MD md;
    md.AddRect(10000, 10000, 10000, 10000);
    int level = 0;
    ASSERT_EQ(MD_FIRST_FRAME, Step(md, MakeBlockJpeg(17, 17, 128, {}, false, {}, 100), level));
    EXPECT_EQ(MD_NO_MOTION, Step(md, MakeBlockJpeg(17, 17, 128, {{0, 0, 250}}, false, {}, 100), level));
    EXPECT_EQ(0, level);
    EXPECT_EQ(MD_MOTION, Step(md, MakeBlockJpeg(17, 17, 128, {{1, 1, 250}}, false, {}, 100), level));
    EXPECT_EQ(100, level);
    EXPECT_EQ(2, md.maskRows);
    EXPECT_EQ(2, md.maskCols);
}

namespace {

// A picture painted by paint(x, y) (grey, or the same grey in all
// three colour components), encoded as told.
template <class Paint>
std::string Painted(int width, int height, const JpegEncoding& encoding, Paint paint)
{
    int components = encoding.components;
    return EncodeJpeg(width, height, encoding, [&](int y, unsigned char* line) {
        for (int x = 0; x < width; ++x) {
            unsigned char v = paint(x, y);
            for (int c = 0; c < components; ++c)
                line[x * components + c] = v;
        }
    });
}

// A noisy colour picture, different for each seed.
std::string Textured(int width, int height, unsigned seed, JpegEncoding encoding = {})
{
    encoding.quality = 70;
    unsigned noise = seed;
    int components = encoding.components;
    return EncodeJpeg(width, height, encoding, [&](int y, unsigned char* row) {
        for (int x = 0; x < width; ++x) {
            noise = noise * 1103515245u + 12345u;
            unsigned char r = static_cast<unsigned char>((x * 3 + y + seed) & 0xFF);
            unsigned char g = static_cast<unsigned char>((y * 2 + (noise >> 16) % 64) & 0xFF);
            unsigned char b = static_cast<unsigned char>((x ^ y) & 0xFF);
            if (components == 1) {
                row[x] = static_cast<unsigned char>((r + g + b) / 3);
            } else {
                row[x * 3] = r;
                row[x * 3 + 1] = g;
                row[x * 3 + 2] = b;
            }
        }
    });
}

// The block means computed the plain way: libjpeg's half-size grey decode
// read one line at a time, each 8 x 8 block of samples (partial at the right
// and bottom edges) averaged and truncated.
std::vector<int> PlainBlockMeans(const std::string& frame, int& rows, int& cols)
{
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr error;
    cinfo.err = jpeg_std_error(&error);
    jpeg_create_decompress(&cinfo);
    StartHalfGreyDecode(cinfo, frame);
    int w = static_cast<int>(cinfo.output_width), h = static_cast<int>(cinfo.output_height);
    cols = (w - 1) / 8 + 1;
    rows = (h - 1) / 8 + 1;
    std::vector<long> sums(static_cast<size_t>(rows * cols));
    std::vector<JSAMPLE> line(static_cast<size_t>(w));
    JSAMPROW row = line.data();
    for (int y = 0; y < h; ++y) {
        jpeg_read_scanlines(&cinfo, &row, 1);
        for (int x = 0; x < w; ++x)
            sums[static_cast<size_t>((y / 8) * cols + x / 8)] += line[static_cast<size_t>(x)];
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    std::vector<int> means(sums.size());
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < cols; ++c) {
            long height = r == rows - 1 ? h - 8 * r : 8;
            long width = c == cols - 1 ? w - 8 * c : 8;
            means[static_cast<size_t>(r * cols + c)] =
                static_cast<int>(sums[static_cast<size_t>(r * cols + c)] / (height * width));
        }
    }
    return means;
}

// The fast road's block values computed another way: libjpeg's grey decode
// at 1/8 (one sample per 8 x 8 pixels), each sample spread over the 4 x 4
// samples of the half-size picture it stands for (fewer at the right and
// bottom edges), then each 8 x 8 block of the half-size picture averaged
// and truncated.
std::vector<int> EighthScaleBlockValues(const std::string& frame, int& rows, int& cols)
{
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr error;
    cinfo.err = jpeg_std_error(&error);
    jpeg_create_decompress(&cinfo);
    StartGreyDecode(cinfo, frame, 8);
    int w8 = static_cast<int>(cinfo.output_width), h8 = static_cast<int>(cinfo.output_height);
    std::vector<JSAMPLE> samples(static_cast<size_t>(w8 * h8));
    for (int y = 0; y < h8; ++y) {
        JSAMPROW row = &samples[static_cast<size_t>(y * w8)];
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    int w = static_cast<int>(cinfo.image_width + 1) / 2;
    int h = static_cast<int>(cinfo.image_height + 1) / 2;
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    cols = (w - 1) / 8 + 1;
    rows = (h - 1) / 8 + 1;
    std::vector<long> sums(static_cast<size_t>(rows * cols)), counts(sums.size());
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            size_t block = static_cast<size_t>((y / 8) * cols + x / 8);
            sums[block] += samples[static_cast<size_t>((y / 4) * w8 + x / 4)];
            ++counts[block];
        }
    }
    std::vector<int> values(sums.size());
    for (size_t i = 0; i < sums.size(); ++i)
        values[i] = static_cast<int>(sums[i] / counts[i]);
    return values;
}

// The level of the comparison of two frames' block values over one column
// of blocks, or over all of them for column -1.
int LevelOf(const std::vector<int>& before, const std::vector<int>& after, int cols, int column,
            int sensitivity)
{
    int changed = 0, watched = 0;
    for (size_t i = 0; i < before.size(); ++i) {
        if (column >= 0 && static_cast<int>(i) % cols != column)
            continue;
        ++watched;
        changed += std::abs(after[i] - before[i]) > 100 - sensitivity ? 1 : 0;
    }
    float p = static_cast<float>(changed) / static_cast<float>(watched) * 400.0f;
    return p > 100.0f ? 100 : static_cast<int>(p);
}

// Gives the engine the two frames in turn and checks that each comparison's
// level at every sensitivity, over the whole picture and over each column of
// blocks alone, is that of the block values given: so the values it computes
// are exactly those and each sits in its place.
// Column -1 is the whole picture; no columns given: every column.
void ExpectLevelsOfBlockValues(MD& md, std::string (&frames)[2], const std::vector<int>& before,
                               const std::vector<int>& after, int rows, int cols,
                               std::vector<int> columns = {})
{
    if (columns.empty()) {
        for (int c = -1; c < cols; ++c)
            columns.push_back(c);
    }
    int level = -1, turn = 0;
    for (int column : columns) {
        MD_ClearDetectRanges(&md);
        if (column < 0) {
            md.AddRect(0, 0, 10000, 10000);
        } else {
            // The smallest range whose edge maps to this column.
            int at = cols == 1 ? 0 : (column * 10000 + cols - 2) / (cols - 1);
            md.AddRect(at, 0, at, 10000);
        }
        for (int sensitivity : {100, 99, 97, 95, 90, 80, 60, 0}) {
            int expected = LevelOf(before, after, cols, column, sensitivity);
            md.SetSensitivity(sensitivity);
            // The frames in turn: each is compared with the other.
            if (turn == 0) {
                std::string& first = frames[turn++ % 2];
                ASSERT_EQ(MD_NO_MOTION, md.Detect(&first[0], static_cast<int>(first.size()), level));
            }
            std::string& next = frames[turn++ % 2];
            md.Detect(&next[0], static_cast<int>(next.size()), level);
            EXPECT_EQ(expected, level) << " column " << column << " sensitivity " << sensitivity;
            EXPECT_EQ(rows, md.maskRows);
            EXPECT_EQ(cols, md.maskCols);
        }
    }
}

} // namespace

// With fast mode off the block values are the exact means of a half-size
// decode: sizes with whole and with partial edge blocks.
TEST(MD, BlockMeansAreThoseOfAPlainDecode)
{
    // Half sizes 320 (40 whole blocks), 167 (20 and a part), 9 (1 and a
    // part) and 88 (11 whole blocks).
    for (int size : {0, 1, 2, 3}) {
        const int widths[] = {640, 333, 17, 176};
        const int heights[] = {480, 251, 40, 144};
        int width = widths[size], height = heights[size];
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        std::string frames[2] = {Textured(width, height, 1), Textured(width, height, 2)};
        int rows = 0, cols = 0;
        std::vector<int> before = PlainBlockMeans(frames[0], rows, cols);
        std::vector<int> after = PlainBlockMeans(frames[1], rows, cols);
        MD md;
        ASSERT_EQ(MD_DONE, MD_EnableFastMD(&md, 0));
        ExpectLevelsOfBlockValues(md, frames, before, after, rows, cols);
    }
}

namespace {

struct Layout {
    const char* name;
    int width, height;
    int components;
    bool fullChroma;
    unsigned restartInterval;
};

const Layout kLayouts[] = {
    {"640x480 4:2:0", 640, 480, 3, false, 0},
    {"650x490 4:2:0", 650, 490, 3, false, 0},
    {"17x17 4:2:0", 17, 17, 3, false, 0},
    {"333x251 4:4:4", 333, 251, 3, true, 0},
    {"650x490 4:4:4", 650, 490, 3, true, 0},
    {"176x144 grey", 176, 144, 1, false, 0},
    {"25x23 grey", 25, 23, 1, false, 0},
    {"650x490 4:2:0, restart every 3 units", 650, 490, 3, false, 3},
    {"333x251 grey, restart every unit", 333, 251, 1, false, 1},
};

JpegEncoding EncodingOf(const Layout& layout)
{
    JpegEncoding encoding;
    encoding.components = layout.components;
    encoding.fullChroma = layout.fullChroma;
    encoding.restartInterval = layout.restartInterval;
    return encoding;
}

// Smooth content: a slow gradient with a soft bright disc.
unsigned char Smooth(int x, int y, int seed)
{
    int dx = x - 40 - seed * 9, dy = y - 30 - seed * 5;
    int disc = 9000 - (dx * dx + dy * dy);
    int v = 60 + x / 6 + y / 5 + (disc > 0 ? disc / 100 : 0);
    return static_cast<unsigned char>(v > 255 ? 255 : v);
}

} // namespace

// Fast mode, the class's default: block values from a 1/8 grey decode on
// the half-size picture's grid, exactly as the weighted mean of the DC
// samples each block covers, for odd sizes, 4:2:0, 4:4:4, grey and restart
// markers; on smooth content within 1 of the half-size means, 2 in a
// partial last column or row.
TEST(MD, FastBlockValuesAreTheWeightedEighthScaleSamples)
{
    for (const Layout& layout : kLayouts) {
        SCOPED_TRACE(layout.name);
        JpegEncoding encoding = EncodingOf(layout);
        // A textured pair, then a smooth one.
        std::string pairs[2][2] = {{Textured(layout.width, layout.height, 1, encoding),
                                    Textured(layout.width, layout.height, 2, encoding)}};
        encoding.quality = 90;
        for (int seed = 0; seed < 2; ++seed)
            pairs[1][seed] = Painted(layout.width, layout.height, encoding,
                                     [seed](int x, int y) { return Smooth(x, y, seed); });
        for (int kind = 0; kind < 2; ++kind) {
            std::string(&frames)[2] = pairs[kind];
            int rows = 0, cols = 0, halfRows = 0, halfCols = 0;
            std::vector<int> before = EighthScaleBlockValues(frames[0], rows, cols);
            std::vector<int> after = EighthScaleBlockValues(frames[1], rows, cols);
            std::vector<int> half = PlainBlockMeans(frames[1], halfRows, halfCols);
            ASSERT_EQ(halfRows, rows);
            ASSERT_EQ(halfCols, cols);
            MD md;
            // The whole picture, the first and last two columns and one
            // between.
            std::vector<int> columns = {-1, 0, cols / 2, cols - 1};
            if (cols > 2)
                columns.insert(columns.end(), {1, cols - 2});
            ExpectLevelsOfBlockValues(md, frames, before, after, rows, cols, columns);
            if (kind == 0)
                continue;
            for (int r = 0; r < rows; ++r) {
                for (int c = 0; c < cols; ++c) {
                    bool partial = (c == cols - 1 && layout.width % 16 != 0) ||
                                   (r == rows - 1 && layout.height % 16 != 0);
                    size_t i = static_cast<size_t>(r * cols + c);
                    EXPECT_LE(std::abs(after[i] - half[i]), partial ? 2 : 1)
                        << "block " << r << ", " << c;
                }
            }
        }
    }
}

namespace {

// 640x480 frame sequences as a camera gives them (4:2:0, quality 75).
struct Sequence {
    const char* name;
    // The grey value of pixel (x, y) in frame i; noise is the frame's own.
    unsigned char (*paint)(int x, int y, int i, unsigned& noise);
};

int Noise(unsigned& noise, int amplitude)
{
    noise = noise * 1103515245u + 12345u;
    return static_cast<int>((noise >> 16) % static_cast<unsigned>(2 * amplitude + 1)) - amplitude;
}

unsigned char Clamp(int v)
{
    return static_cast<unsigned char>(v < 0 ? 0 : v > 255 ? 255 : v);
}

const Sequence kSequences[] = {
    {"a bright object crossing a gradient",
     [](int x, int y, int i, unsigned& noise) {
         int dx = x - 20 * i, dy = y - 200 - 3 * i;
         int object = dx * dx + dy * dy < 60 * 60 ? 110 : 0;
         return Clamp(50 + x / 5 + y / 4 + object + Noise(noise, 3));
     }},
    {"the benches' texture moving",
     [](int x, int y, int i, unsigned& noise) {
         return Clamp((((x + i * 7) * 3 + y) & 0xFF) / 2 + ((y * 2 + Noise(noise, 8)) & 0xFF) / 4 +
                      (((x ^ y) + i * 5) & 0xFF) / 4);
     }},
    {"a still scene in sensor noise, light rising",
     [](int x, int y, int i, unsigned& noise) {
         return Clamp(Smooth(x, y, 3) + i / 2 + Noise(noise, 6));
     }},
    {"a dim figure walking along a textured wall",
     [](int x, int y, int i, unsigned& noise) {
         int figure = x >= 100 + 6 * i && x < 140 + 6 * i && y >= 150 && y < 240 ? 25 : 0;
         return Clamp(80 + ((x * 7 ^ y * 3) & 63) + figure + Noise(noise, 4));
     }},
};

} // namespace

// The fast road and the half-size road side by side over frame sequences:
// the verdicts agree on nearly every pair and the levels stay close; the fast
// road's levels are those of the 1/8 samples throughout.
TEST(MD, FastRoadAgreesWithTheHalfSizeRoadOnFrameSequences)
{
    const int kFrames = 24;
    const int kSensitivities[] = {50, 70, 80, 90, 95, 100};
    struct Range {
        const char* name;
        int left, top, right, bottom;
    } ranges[] = {{"whole picture", 0, 0, 10000, 10000}, {"top left quarter", 0, 0, 5000, 5000}};
    int pairs = 0, verdictsEqual = 0, levelsEqual = 0;
    // [range][sensitivity above 90]: how far the levels were apart.
    int worst[2][2] = {};
    for (const Sequence& sequence : kSequences) {
        SCOPED_TRACE(sequence.name);
        // [road][range][sensitivity], road 0 fast.
        std::vector<std::unique_ptr<MD>> engines;
        for (int road = 0; road < 2; ++road) {
            for (const Range& range : ranges) {
                for (int sensitivity : kSensitivities) {
                    engines.push_back(std::make_unique<MD>());
                    MD& md = *engines.back();
                    MD_EnableFastMD(&md, road == 0 ? 1 : 0);
                    md.SetSensitivity(sensitivity);
                    md.AddRect(range.left, range.top, range.right, range.bottom);
                }
            }
        }
        const size_t perRoad = engines.size() / 2;
        const size_t perRange = std::size(kSensitivities);
        std::vector<int> previous;
        for (int i = 0; i < kFrames; ++i) {
            unsigned noise = 99u + static_cast<unsigned>(i);
            JpegEncoding encoding;
            encoding.quality = 75;
            std::string frame = Painted(640, 480, encoding, [&](int x, int y) {
                return sequence.paint(x, y, i, noise);
            });
            int rows = 0, cols = 0;
            std::vector<int> values = EighthScaleBlockValues(frame, rows, cols);
            for (size_t e = 0; e < perRoad; ++e) {
                int fastLevel = -1, halfLevel = -1;
                int fast = engines[e]->Detect(&frame[0], static_cast<int>(frame.size()), fastLevel);
                int half = engines[e + perRoad]->Detect(&frame[0], static_cast<int>(frame.size()),
                                                        halfLevel);
                if (i == 0)
                    continue;
                int sensitivity = kSensitivities[e % perRange];
                if (e < perRange) {
                    EXPECT_EQ(LevelOf(previous, values, cols, -1, sensitivity), fastLevel)
                        << "frame " << i;
                }
                ++pairs;
                verdictsEqual += fast == half ? 1 : 0;
                levelsEqual += fastLevel == halfLevel ? 1 : 0;
                int& apart = worst[e / perRange][sensitivity > 90 ? 1 : 0];
                apart = std::max(apart, std::abs(fastLevel - halfLevel));
            }
            previous = values;
        }
    }
    std::printf("fast against half-size road: %d comparisons, verdicts equal %d, levels equal %d; "
                "levels apart at most %d (whole picture), %d (quarter) at sensitivity 90 or "
                "less, %d and %d above\n",
                pairs, verdictsEqual, levelsEqual, worst[0][0], worst[1][0], worst[0][1],
                worst[1][1]);
    EXPECT_GE(verdictsEqual, pairs * 98 / 100);
    EXPECT_GE(levelsEqual, pairs * 85 / 100);
    EXPECT_LE(worst[0][0], 4);
    EXPECT_LE(worst[1][0], 8);
}

TEST(MD, FormatChangeIsRefusedAndTheClassStartsAfresh)
{
    MD md;
    md.AddRect(0, 0, 10000, 10000);
    int level = 0;
    ASSERT_EQ(MD_FIRST_FRAME, Step(md, Grid(128), level));
    EXPECT_EQ(MD_FORMAT_CHANGED, Step(md, MakeBlockJpeg(176, 160, 128), level));
    EXPECT_EQ(MD_FORMAT_CHANGED, Step(md, MakeBlockJpeg(160, 160, 128, {}, true), level));
    // The old frame is still held.
    EXPECT_EQ(MD_NO_MOTION, Step(md, Grid(128), level));

    auto other = MakeBlockJpeg(176, 160, 128);
    EXPECT_EQ(MD_FORMAT_CHANGED, md.Detect(reinterpret_cast<char*>(other.data()),
                                           static_cast<int>(other.size()), level));
    EXPECT_EQ(MD_FIRST_FRAME, Step(md, other, level));
}

TEST(MD, UndecodableFrameKeepsThePreviousOne)
{
    MD md;
    md.AddRect(0, 0, 10000, 10000);
    int level = 0;
    ASSERT_EQ(MD_FIRST_FRAME, Step(md, Grid(128), level));
    std::vector<uint8_t> junk(300, 0x55);
    EXPECT_EQ(MD_BAD_JPEG, Step(md, junk, level));
    EXPECT_EQ(MD_MOTION, Step(md, Grid(128, FirstBlocks(30, 10)), level));
}

// A frame cut short or damaged in its entropy-coded data decodes with a
// libjpeg warning; the rest of the picture would be made up. It is refused
// and the previous frame stays held.
TEST(MD, DamagedFramesAreRefusedAndThePreviousOneStays)
{
    std::vector<uint8_t> good = MakeDetailedJpeg(320, 240);
    size_t begin = 0, end = 0;
    ASSERT_TRUE(JpegEntropyData(good, begin, end));
    auto at = [&](double share) { return begin + static_cast<size_t>((end - begin) * share); };
    auto cut = [&](double share) {
        return std::vector<uint8_t>(good.begin(), good.begin() + at(share));
    };
    // bytes written over the data at a share of it.
    auto over = [&](double share, std::vector<uint8_t> bytes) {
        std::vector<uint8_t> bad = good;
        std::copy(bytes.begin(), bytes.end(), bad.begin() + at(share));
        return bad;
    };
    std::vector<uint8_t> ones(40, 0xFF);
    struct Case {
        const char* name;
        std::vector<uint8_t> frame;
    } cases[] = {
        {"cut to 99 %", cut(0.99)},
        {"cut to 95 %", cut(0.95)},
        {"cut to 75 %", cut(0.75)},
        {"cut to 10 %", cut(0.10)},
        {"cut after one byte of data", cut(0.0) + std::vector<uint8_t>{good[begin]}},
        {"40 bytes of ones at 20 %", over(0.2, ones)},
        {"40 bytes of ones at 80 %", over(0.8, ones)},
        {"an end marker at 50 %", over(0.5, {0xFF, 0xD9})},
        {"a restart marker at 30 %", over(0.3, {0xFF, 0xD3})},
    };
    for (Case& c : cases) {
        MD md;
        md.AddRect(0, 0, 10000, 10000);
        int level = 0;
        ASSERT_EQ(MD_FIRST_FRAME, Step(md, good, level)) << c.name;
        EXPECT_EQ(MD_BAD_JPEG, Step(md, c.frame, level)) << c.name;
        EXPECT_EQ(MD_NO_MOTION, Step(md, good, level)) << c.name;
        EXPECT_EQ(0, level) << c.name;
        // Through the class the damaged frame is answered 9 and starts afresh.
        level = 5;
        EXPECT_EQ(MD_BAD_JPEG, md.Detect(reinterpret_cast<char*>(c.frame.data()),
                                         static_cast<int>(c.frame.size()), level))
            << c.name;
        EXPECT_EQ(0, level) << c.name;
        EXPECT_EQ(MD_FIRST_FRAME, Step(md, good, level)) << c.name;
    }
}

// Some cameras put stray bytes between the segments: libjpeg warns of
// extraneous bytes, the picture is whole and is compared.
TEST(MD, ExtraneousBytesBeforeAMarkerAreAccepted)
{
    std::vector<uint8_t> good = MakeDetailedJpeg(320, 240);
    std::vector<uint8_t> padded = good;
    // After SOI and the JFIF segment, before the next marker.
    size_t next = 4 + (static_cast<size_t>(good[4]) << 8 | good[5]);
    ASSERT_EQ(0xFF, good[next]);
    padded.insert(padded.begin() + next, {0x00, 0x00, 0x00});
    MD md;
    md.AddRect(0, 0, 10000, 10000);
    int level = 7;
    ASSERT_EQ(MD_FIRST_FRAME, Step(md, good, level));
    EXPECT_EQ(MD_NO_MOTION, Step(md, padded, level));
    EXPECT_EQ(0, level);
    EXPECT_EQ(MD_MOTION, Step(md, MakeDetailedJpeg(320, 240, 40), level));
}

TEST(MD, RangeOutsideTheSpaceFailsAtTheNextFrame)
{
    MD md;
    MD_RECT r = Rect(0, 0, 10000, 10001);
    EXPECT_EQ(MD_DONE, MD_SetDetectRange(&md, &r));
    int level = 0;
    EXPECT_EQ(MD_BAD_RANGE, Step(md, Grid(128), level));
    EXPECT_EQ(MD_BAD_RANGE, Step(md, Grid(128), level));
    EXPECT_EQ(MD_DONE, MD_RemoveDetectRange(&md, &r));
    EXPECT_EQ(MD_BAD_ARGUMENT, Step(md, Grid(128), level));
}

TEST(MD, RangesAreKeptOnceAndRemovalOfAMissingOneIsFine)
{
    MD md;
    MD_RECT a = Rect(0, 0, 5000, 5000);
    MD_RECT b = Rect(5000, 5000, 10000, 10000);
    EXPECT_EQ(MD_DONE, MD_SetDetectRange(&md, &a));
    EXPECT_EQ(MD_DONE, MD_SetDetectRange(&md, &a));
    EXPECT_EQ(nullptr, md.ranges->next);
    EXPECT_EQ(MD_DONE, MD_RemoveDetectRange(&md, &b));
    EXPECT_NE(nullptr, md.ranges);
    EXPECT_EQ(MD_DONE, MD_SetDetectRange(&md, &b));
    EXPECT_EQ(5000u, md.ranges->left);  // newest first
    EXPECT_EQ(MD_DONE, MD_ClearDetectRanges(&md));
    EXPECT_EQ(nullptr, md.ranges);
}

TEST(MD, SettersRefuseValuesOutsideTheScaleBeforeNarrowing)
{
    MD md;
    for (int bad : {101, 300, 356, -1, -156}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(-1, md.SetThreshold(bad));
        EXPECT_EQ(-1, md.SetSensitivity(bad));
    }
    int v = 0;
    md.GetThreshold(v);
    EXPECT_EQ(10, v);
    EXPECT_EQ(0, md.SetThreshold(100));
    EXPECT_EQ(0, md.SetSensitivity(0));
}

TEST(MD, NegativeCoordinateIsRefusedAndTheOtherWindowsStay)
{
    MD md;
    EXPECT_EQ(MD_BAD_ARGUMENT, md.AddRect(-1, 0, 10000, 10000));
    EXPECT_EQ(MD_BAD_ARGUMENT, md.AddRect(0, 0, 10000, -20));
    EXPECT_EQ(MD_DONE, md.AddRect(0, 0, 10000, 10000));
    int level = 0;
    ASSERT_EQ(MD_FIRST_FRAME, Step(md, Grid(128), level));
    EXPECT_EQ(MD_MOTION, Step(md, Grid(128, FirstBlocks(25, 250)), level));
}

TEST(MD, ResetDoesNotReadTheReleasedPreviousFrame)
{
    // The caller may have released the previous frame (a ring unit after
    // ReadFinish) before the next frame or a reset comes.
    MD md;
    md.AddRect(0, 0, 10000, 10000);
    int level = 0;
    {
        auto first = std::make_unique<std::vector<uint8_t>>(Grid(128));
        ASSERT_EQ(MD_FIRST_FRAME, MD_DetectMotionSeq(&md, first->data(),
                                                     static_cast<int>(first->size()), &level));
    }
    {
        auto second = std::make_unique<std::vector<uint8_t>>(Grid(128));
        ASSERT_EQ(MD_NO_MOTION, MD_DetectMotionSeq(&md, second->data(),
                                                   static_cast<int>(second->size()), &level));
    }
    EXPECT_EQ(MD_FIRST_FRAME, MD_DetectMotionSeq(&md, nullptr, 0, nullptr));
    EXPECT_EQ(MD_BAD_ARGUMENT, MD_DetectMotionSeq(&md, nullptr, 0, nullptr));
}

TEST(MD, FinishedHandleAnswersNotReady)
{
    MD md;
    md.AddRect(0, 0, 10000, 10000);
    int level = 0;
    ASSERT_EQ(MD_FIRST_FRAME, Step(md, Grid(128), level));
    EXPECT_EQ(MD_DONE, MD_FinishDetection(&md));
    EXPECT_EQ(nullptr, md.context);
    EXPECT_EQ(1, md.maskStale);
    EXPECT_EQ(MD_BAD_ARGUMENT, Step(md, Grid(128), level));
    EXPECT_EQ(MD_DONE, MD_CreateDetection(&md));  // for the destructor's finish
}

TEST(MD, HugeAnnouncedPictureIsRefusedWithoutDecoding)
{
    MD md;
    md.AddRect(0, 0, 10000, 10000);
    // A small picture whose header claims 60000 x 60000 pixels.
    auto frame = Grid(128);
    for (size_t i = 0; i + 8 < frame.size(); ++i) {
        if (frame[i] == 0xFF && (frame[i + 1] == 0xC0 || frame[i + 1] == 0xC1)) {
            frame[i + 5] = 0xEA;
            frame[i + 6] = 0x60;
            frame[i + 7] = 0xEA;
            frame[i + 8] = 0x60;
            break;
        }
    }
    int level = 0;
    EXPECT_EQ(MD_BAD_JPEG, Step(md, frame, level));
    EXPECT_EQ(MD_FIRST_FRAME, Step(md, Grid(128), level));
}
