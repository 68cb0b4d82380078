/*
 * Makes gradient pictures, cuts a finished JPEG into its parts and decodes one back to pixels. The
 * two cutting functions walk the marker segments from the start of the file and stop at SOS,
 * relying on each segment's own length field. Decoding turns a fatal libjpeg error into a longjmp
 * that ends in an empty result.
 */
#include "support/jpegmaker.h"

#include "support/jpegencode.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

namespace {

struct Failure {
    // First member, because OnError casts info->err back to Failure.
    jpeg_error_mgr manager;
    jmp_buf jump;
};

void OnError(j_common_ptr info)
{
    longjmp(reinterpret_cast<Failure*>(info->err)->jump, 1);
}

} // namespace

std::vector<uint8_t> MakeJpeg(int width, int height, int quality)
{
    JpegEncoding encoding;
    encoding.quality = quality;
    encoding.jfif = false;
    std::string jpeg = EncodeJpeg(width, height, encoding, [&](int y, unsigned char* row) {
        for (int x = 0; x < width; ++x) {
            // The casts wrap, so the red ramp starts again at 0 every 64 columns (64 * 4 = 256).
            row[x * 3] = static_cast<unsigned char>(x * 4);
            row[x * 3 + 1] = static_cast<unsigned char>(y * 5);
            row[x * 3 + 2] = static_cast<unsigned char>((x + y) * 3);
        }
    });
    return std::vector<uint8_t>(jpeg.begin(), jpeg.end());
}

std::vector<uint8_t> JpegScanData(const std::vector<uint8_t>& jpeg)
{
    size_t pos = 2;
    while (pos + 4 <= jpeg.size() && jpeg[pos] == 0xFF) {
        uint8_t marker = jpeg[pos + 1];
        // The length counts its own two bytes but not the two marker bytes, hence the step of 2 +
        // length.
        size_t length = (jpeg[pos + 2] << 8) | jpeg[pos + 3];
        if (marker == 0xDA) {
            size_t start = pos + 2 + length;
            size_t end = jpeg.size() >= 2 ? jpeg.size() - 2 : start;
            return std::vector<uint8_t>(jpeg.begin() + start, jpeg.begin() + end);
        }
        pos += 2 + length;
    }
    return {};
}

std::vector<uint8_t> JpegTables(const std::vector<uint8_t>& jpeg)
{
    std::vector<uint8_t> tables;
    size_t pos = 2;
    while (pos + 4 <= jpeg.size() && jpeg[pos] == 0xFF && jpeg[pos + 1] != 0xDA) {
        size_t length = (jpeg[pos + 2] << 8) | jpeg[pos + 3];
        // With one table the length is 67, so t + 65 equals the segment's end and the loop runs
        // once; the skipped first byte holds precision and table number.
        if (jpeg[pos + 1] == 0xDB) {
            // One or more tables of 1 + 64 bytes.
            for (size_t t = pos + 4; t + 65 <= pos + 2 + length; t += 65)
                tables.insert(tables.end(), jpeg.begin() + t + 1, jpeg.begin() + t + 65);
        }
        pos += 2 + length;
    }
    return tables;
}

std::vector<uint8_t> DecodePixels(const uint8_t* data, size_t size)
{
    jpeg_decompress_struct info;
    Failure failure;
    info.err = jpeg_std_error(&failure.manager);
    failure.manager.error_exit = OnError;
    // Corrupt-data warnings do not empty the result here: the standard emit_message counts them
    // and decoding goes on.
    failure.manager.output_message = [](j_common_ptr) {};
    jpeg_create_decompress(&info);
    std::vector<uint8_t> pixels;
    if (setjmp(failure.jump)) {
        jpeg_destroy_decompress(&info);
        return {};
    }
    jpeg_mem_src(&info, const_cast<unsigned char*>(data), static_cast<unsigned long>(size));
    jpeg_read_header(&info, TRUE);
    jpeg_start_decompress(&info);
    size_t stride = info.output_width * info.output_components;
    pixels.resize(stride * info.output_height);
    while (info.output_scanline < info.output_height) {
        JSAMPROW rows[1] = {pixels.data() + stride * info.output_scanline};
        jpeg_read_scanlines(&info, rows, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return pixels;
}
