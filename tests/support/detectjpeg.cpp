#include "support/detectjpeg.h"

#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

std::vector<uint8_t> MakeBlockJpeg(int width, int height, uint8_t background,
                                   const std::vector<BlockPaint>& blocks, bool colour,
                                   const std::vector<JpegMarker>& markers, int quality)
{
    jpeg_compress_struct info;
    jpeg_error_mgr error;
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &out, &size);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = colour ? 3 : 1;
    info.in_color_space = colour ? JCS_RGB : JCS_GRAYSCALE;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    info.write_JFIF_header = FALSE;
    jpeg_start_compress(&info, TRUE);
    for (const JpegMarker& m : markers)
        jpeg_write_marker(&info, m.code, reinterpret_cast<const JOCTET*>(m.payload.data()),
                          static_cast<unsigned>(m.payload.size()));
    int components = colour ? 3 : 1;
    std::vector<unsigned char> row(static_cast<size_t>(width) * components);
    while (info.next_scanline < info.image_height) {
        int y = static_cast<int>(info.next_scanline);
        for (int x = 0; x < width; ++x) {
            uint8_t v = background;
            for (const BlockPaint& b : blocks) {
                if (x / 16 == b.column && y / 16 == b.row)
                    v = b.value;
            }
            for (int c = 0; c < components; ++c)
                row[static_cast<size_t>(x) * components + c] = v;
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::vector<uint8_t> jpeg(out, out + size);
    free(out);
    return jpeg;
}

std::vector<uint8_t> MakeMarkedJpeg(const std::vector<JpegMarker>& markers)
{
    return MakeBlockJpeg(32, 32, 128, {}, false, markers, 75);
}
