/*
 * Exercises the JPEG helpers in three areas: the check of a frame's markers, the comparison of an
 * expected size with the one in the header, and the in-memory source with its error exit for
 * libjpeg. Inputs are either hand-framed bytes or small gradient pictures encoded on the spot. The
 * decoding tests share one helper that runs a whole libjpeg decode and turns a library error into
 * a return value, so damaged input can be tested without ending the process. Another test calls
 * the source's callbacks by hand to pin down what each refill hands out.
 */
#include "stream/jpegutils.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "stream/mediatools.h"

namespace {

// The pointer borrows the string's storage, so the string must outlive it and stay unchanged while
// it is used.
const unsigned char* Bytes(const std::string& s)
{
    return reinterpret_cast<const unsigned char*>(s.data());
}

// The result is inner + trailing + 4 bytes long, as each marker takes two.
std::string Framed(size_t inner, size_t trailing)
{
    std::string s("\xFF\xD8");
    s.append(inner, 'x');
    s.append("\xFF\xD9");
    s.append(trailing, '\0');
    return s;
}

struct FormatCase {
    const char* name;
    std::string data;
    int expected;
};

TEST(JpegUtils, CheckMjpegFormatCases)
{
    // Framed(18, 0) gives 2 + 18 + 2 = 22 bytes, the shortest frame accepted here; one byte less
    // yields 3. An end marker followed by 16 bytes gets the same code, 2, as a missing one.
    const std::vector<FormatCase> cases = {
        {"exactly 22 bytes", Framed(18, 0), 0},
        {"21 bytes", Framed(17, 0), 3},
        {"no start marker", std::string(30, 'a'), 1},
        {"end marker then 15 bytes", Framed(20, 15), 0},
        {"end marker then 16 bytes", Framed(20, 16), 2},
        {"no end marker", std::string("\xFF\xD8", 2) + std::string(40, 'q'), 2},
        {"real picture", MakeJpeg(64, 48), 0},
    };
    for (const FormatCase& c : cases) {
        EXPECT_EQ(c.expected, CheckMjpegFormat(Bytes(c.data), static_cast<int32_t>(c.data.size())))
            << c.name;
    }
    EXPECT_EQ(4, CheckMjpegFormat(nullptr, 100));
}

TEST(JpegUtils, CheckJpegResolutionReadsTheHeader)
{
    const std::string jpeg = MakeJpeg(320, 240);
    int width = 320;
    int height = 240;
    EXPECT_EQ(0, CheckJpegResolution(Bytes(jpeg), static_cast<int32_t>(jpeg.size()), &width, &height));

    // On a mismatch the header's size replaces the caller's values, so 640x480 comes back as
    // 320x240.
    width = 640;
    height = 480;
    EXPECT_EQ(1, CheckJpegResolution(Bytes(jpeg), static_cast<int32_t>(jpeg.size()), &width, &height));
    EXPECT_EQ(320, width);
    EXPECT_EQ(240, height);

    // Start marker and an application segment, no frame header.
    const std::string garbage("\xFF\xD8\xFF\xE0\x00\x04\x41\x42\x13\x37\x99\x98", 12);
    // Values no header supplied, to show that a failed parse leaves both outputs untouched.
    width = 7;
    height = 9;
    EXPECT_EQ(-2, CheckJpegResolution(Bytes(garbage), static_cast<int32_t>(garbage.size()), &width,
                                      &height));
    EXPECT_EQ(7, width);
    EXPECT_EQ(9, height);

    EXPECT_EQ(-1, CheckJpegResolution(nullptr, 10, &width, &height));
    EXPECT_EQ(-1, CheckJpegResolution(Bytes(jpeg), 0, &width, &height));
    EXPECT_EQ(-1, CheckJpegResolution(Bytes(jpeg), 10, nullptr, &height));
    EXPECT_EQ(-1, CheckJpegResolution(Bytes(jpeg), 10, &width, nullptr));
}

// Decodes with the memory source and the returning error exit; the rows
// decoded, or -1 when libjpeg gave up.
int Decode(const std::string& jpeg, std::vector<unsigned char>* pixels)
{
    jpeg_decompress_struct cinfo;
    JpegErrorMgr jerr;
    // Set before the create call, which already reports its own errors through cinfo.err.
    SetJpegExit(&cinfo.err, &jerr);
    jpeg_CreateDecompress(&cinfo, JPEG_LIB_VERSION, sizeof(cinfo));
    // A libjpeg error in a later call lands here with a nonzero value, and the decoder is released
    // before returning.
    if (setjmp(jerr.setjmpBuffer)) {
        jpeg_destroy_decompress(&cinfo);
        return -1;
    }
    JpegMemSrc(&cinfo, Bytes(jpeg), static_cast<int32_t>(jpeg.size()));
    jpeg_read_header(&cinfo, TRUE);
    // Tested before decompression starts and the pixel buffer is sized; exactly 4096x4096 still
    // passes.
    if (uint64_t(cinfo.image_width) * cinfo.image_height > 4096 * 4096) {
        jpeg_destroy_decompress(&cinfo);
        return -2;  // a mangled size; not worth the memory
    }
    jpeg_start_decompress(&cinfo);
    // The output dimensions are valid only once decompression has started. A 96-pixel row of three
    // components takes 288 bytes.
    const size_t stride = cinfo.output_width * cinfo.output_components;
    pixels->assign(stride * cinfo.output_height, 0);
    while (cinfo.output_scanline < cinfo.output_height) {
        // libjpeg advances output_scanline with the rows it delivers, so the target row is worked
        // out afresh on each pass.
        JSAMPROW row = pixels->data() + stride * cinfo.output_scanline;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    int rows = static_cast<int>(cinfo.output_scanline);
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return rows;
}

TEST(JpegUtils, MemorySourceDecodesAWholePicture)
{
    const std::string jpeg = MakeJpeg(96, 64, 3, 95);
    std::vector<unsigned char> pixels;
    // Fatal on failure, because the checks below index into the decoded pixels.
    ASSERT_EQ(64, Decode(jpeg, &pixels));
    // Red follows x + seed in the source picture.
    EXPECT_NEAR(10 + 3, pixels[10 * 3], 6);
    // Pixel 50 of the top row starts at byte 150; the tolerance of 6 allows for lossy coding.
    EXPECT_NEAR(50 + 3, pixels[50 * 3], 6);
}

TEST(JpegUtils, MemorySourceEndsACutFrameWithAnEndMarker)
{
    const std::string jpeg = MakeJpeg(16, 16);
    jpeg_decompress_struct cinfo;
    JpegErrorMgr jerr;
    SetJpegExit(&cinfo.err, &jerr);
    jpeg_CreateDecompress(&cinfo, JPEG_LIB_VERSION, sizeof(cinfo));
    JpegMemSrc(&cinfo, Bytes(jpeg), static_cast<int32_t>(jpeg.size()));
    // The source starts out empty, and the first refill hands over the whole picture at once.
    EXPECT_EQ(0u, cinfo.src->bytes_in_buffer);
    ASSERT_TRUE(cinfo.src->fill_input_buffer(&cinfo));
    EXPECT_EQ(Bytes(jpeg), cinfo.src->next_input_byte);
    cinfo.src->skip_input_data(&cinfo, 10);
    EXPECT_EQ(jpeg.size() - 10, cinfo.src->bytes_in_buffer);
    // A skip far beyond the remaining bytes stops at the end of the data.
    cinfo.src->skip_input_data(&cinfo, 1 << 30);
    EXPECT_EQ(0u, cinfo.src->bytes_in_buffer);
    // With the data already handed out, a refill supplies a two-byte end marker instead of the
    // picture again.
    ASSERT_TRUE(cinfo.src->fill_input_buffer(&cinfo));
    ASSERT_EQ(2u, cinfo.src->bytes_in_buffer);
    EXPECT_EQ(0xFF, cinfo.src->next_input_byte[0]);
    EXPECT_EQ(JPEG_EOI, cinfo.src->next_input_byte[1]);

    // A new source starts from the data again.
    JpegMemSrc(&cinfo, Bytes(jpeg), static_cast<int32_t>(jpeg.size()));
    ASSERT_TRUE(cinfo.src->fill_input_buffer(&cinfo));
    EXPECT_EQ(Bytes(jpeg), cinfo.src->next_input_byte);

    // An empty buffer must never give libjpeg an empty refill.
    JpegMemSrc(&cinfo, Bytes(jpeg), 0);
    ASSERT_TRUE(cinfo.src->fill_input_buffer(&cinfo));
    EXPECT_EQ(2u, cinfo.src->bytes_in_buffer);
    jpeg_destroy_decompress(&cinfo);
}

TEST(JpegUtils, DamagedPicturesComeBackThroughTheJump)
{
    const std::string jpeg = MakeJpeg(128, 96);
    std::vector<unsigned char> pixels;
    // Without its end marker the picture still decodes whole.
    EXPECT_EQ(96, Decode(jpeg.substr(0, jpeg.size() - 2), &pixels));
    // Cut in the scan: the rest is grey, every row comes back.
    EXPECT_EQ(96, Decode(jpeg.substr(0, jpeg.size() / 2), &pixels));
    // Cut inside a table segment: handing the bytes out again went round for
    // ever here.
    EXPECT_EQ(-1, Decode(jpeg.substr(0, 40), &pixels));
    std::string mangled = jpeg;
    // Starting at 2 keeps the start marker intact; offsets 2, 9, 16 and so on up to 198 are
    // overwritten.
    for (size_t i = 2; i < 200 && i < mangled.size(); i += 7) {
        mangled[i] = static_cast<char>(0xFF);
    }
    Decode(mangled, &pixels);  // must come back, whatever it decided
}

} // namespace
