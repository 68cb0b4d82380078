// The libjpeg compression that the tests, benchmarks and examples make their
// pictures with: baseline, standard Huffman tables, 4:2:0 for colour unless
// told 4:4:4. Header
// only, so that the examples and benchmarks need no test library.
#ifndef EKVANE_TESTS_SUPPORT_JPEGENCODE_H
#define EKVANE_TESTS_SUPPORT_JPEGENCODE_H

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <jpeglib.h>

struct JpegMarker {
    int code;            // 0xFE, 0xE0 .. 0xEF
    std::string payload; // the bytes after the marker's length field
};

struct JpegEncoding {
    int components = 3; // 3: RGB, 1: grey
    int quality = 80;
    bool jfif = true;   // false: no APP0 JFIF segment
    std::vector<JpegMarker> markers; // written after SOI in the order given
    bool fullChroma = false; // colour at 4:4:4
    unsigned restartInterval = 0; // MCUs between restart markers, 0 none
};

// Compresses a picture whose rows paint(y, row) fills (width * components
// bytes each).
template <class Paint>
std::string EncodeJpeg(int width, int height, const JpegEncoding& encoding, Paint paint)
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
    info.input_components = encoding.components;
    info.in_color_space = encoding.components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, encoding.quality, TRUE);
    if (!encoding.jfif)
        info.write_JFIF_header = FALSE;
    if (encoding.fullChroma && encoding.components == 3) {
        info.comp_info[0].h_samp_factor = 1;
        info.comp_info[0].v_samp_factor = 1;
    }
    info.restart_interval = encoding.restartInterval;
    jpeg_start_compress(&info, TRUE);
    for (const JpegMarker& m : encoding.markers)
        jpeg_write_marker(&info, m.code, reinterpret_cast<const JOCTET*>(m.payload.data()),
                          static_cast<unsigned>(m.payload.size()));
    std::vector<unsigned char> row(static_cast<size_t>(width) * encoding.components);
    while (info.next_scanline < info.image_height) {
        paint(static_cast<int>(info.next_scanline), row.data());
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::string jpeg(reinterpret_cast<char*>(out), size);
    free(out);
    return jpeg;
}

#endif
