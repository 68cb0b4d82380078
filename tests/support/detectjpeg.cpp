/*
 * Makes JPEG pictures in memory and finds the coded data inside them. The makers give EncodeJpeg a
 * callback that fills one row of samples at a time from the pixel coordinates, so no raw picture
 * is held here.
 */
#include "support/detectjpeg.h"

#include "support/jpegencode.h"

std::vector<uint8_t> MakeBlockJpeg(int width, int height, uint8_t background,
                                   const std::vector<BlockPaint>& blocks, bool colour,
                                   const std::vector<JpegMarker>& markers, int quality)
{
    JpegEncoding encoding;
    encoding.components = colour ? 3 : 1;
    encoding.quality = quality;
    encoding.jfif = false;
    encoding.markers = markers;
    int components = encoding.components;
    std::string jpeg = EncodeJpeg(width, height, encoding, [&](int y, unsigned char* row) {
        for (int x = 0; x < width; ++x) {
            uint8_t v = background;
            // No early exit, so the last paint listed for a block wins. Column 2 covers x from 32
            // to 47.
            for (const BlockPaint& b : blocks) {
                if (x / 16 == b.column && y / 16 == b.row)
                    v = b.value;
            }
            for (int c = 0; c < components; ++c)
                row[static_cast<size_t>(x) * components + c] = v;
        }
    });
    return std::vector<uint8_t>(jpeg.begin(), jpeg.end());
}

std::vector<uint8_t> MakeMarkedJpeg(const std::vector<JpegMarker>& markers)
{
    return MakeBlockJpeg(32, 32, 128, {}, false, markers, 75);
}

std::vector<uint8_t> MakeDetailedJpeg(int width, int height, int shift)
{
    std::string jpeg = EncodeJpeg(width, height, JpegEncoding{}, [&](int y, unsigned char* row) {
        for (int x = 0; x < width; ++x) {
            // The mask keeps v in 0 to 255, and the casts wrap the rest: v = 100 gives the samples
            // 100, 44 and 155.
            int v = ((x * 7 + y * 13) ^ ((x + shift) * y / 5)) & 0xff;
            row[3 * x] = static_cast<unsigned char>(v);
            row[3 * x + 1] = static_cast<unsigned char>(v * 3);
            row[3 * x + 2] = static_cast<unsigned char>(255 - v);
        }
    });
    return std::vector<uint8_t>(jpeg.begin(), jpeg.end());
}

bool JpegEntropyData(const std::vector<uint8_t>& jpeg, size_t& begin, size_t& end)
{
    // Starts after the two SOI bytes. A segment's length counts its own two bytes but not the
    // marker, so length 16 moves i by 18.
    for (size_t i = 2; i + 3 < jpeg.size();) {
        if (jpeg[i] != 0xFF)
            return false;
        size_t length = static_cast<size_t>(jpeg[i + 2]) << 8 | jpeg[i + 3];
        if (jpeg[i + 1] == 0xDA) {
            begin = i + 2 + length;
            end = jpeg.size() >= 2 ? jpeg.size() - 2 : 0;
            return begin < end;
        }
        i += 2 + length;
    }
    return false;
}
