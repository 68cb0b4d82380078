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
