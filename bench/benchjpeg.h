// Camera-like JPEG frames for the detection benchmarks: a textured colour
// picture (4:2:0) whose content moves with the seed, and optional marker
// segments after SOI.
#ifndef EKVANE_BENCH_BENCHJPEG_H
#define EKVANE_BENCH_BENCHJPEG_H

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/halfgreydecode.h"
#include "support/jpegencode.h"

inline std::string BenchJpeg(int width, int height, int seed,
                             const std::vector<JpegMarker>& markers = {})
{
    JpegEncoding encoding;
    encoding.markers = markers;
    unsigned noise = 12345u + static_cast<unsigned>(seed);
    return EncodeJpeg(width, height, encoding, [&](int y, unsigned char* row) {
        for (int x = 0; x < width; ++x) {
            noise = noise * 1103515245u + 12345u;
            int n = static_cast<int>((noise >> 16) & 15);
            row[x * 3] = static_cast<unsigned char>(((x + seed * 7) * 3 + y) & 0xFF);
            row[x * 3 + 1] = static_cast<unsigned char>((y * 2 + n) & 0xFF);
            row[x * 3 + 2] = static_cast<unsigned char>(((x ^ y) + seed * 5) & 0xFF);
        }
    });
}

// A plain grey decode at 1/denominator, libjpeg alone, one line per read:
// at half size the decode the motion engine needs with fast mode off. Gives
// the first sample of every line summed.
inline int PlainGreyDecode(jpeg_decompress_struct& cinfo, const std::string& frame,
                           unsigned denominator)
{
    StartGreyDecode(cinfo, frame, denominator);
    JSAMPARRAY line = (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE,
                                                 cinfo.output_width, 1);
    int sum = 0;
    while (cinfo.output_scanline < cinfo.output_height) {
        jpeg_read_scanlines(&cinfo, line, 1);
        sum += line[0][0];
    }
    jpeg_abort_decompress(&cinfo);
    return sum;
}

inline int PlainHalfGreyDecode(jpeg_decompress_struct& cinfo, const std::string& frame)
{
    return PlainGreyDecode(cinfo, frame, 2);
}

inline bool BenchArgsOk(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if ((a != "--db-host" && a != "--root") || i + 1 == argc) {
            fprintf(stderr, "usage: %s [--db-host SOCKET_FOLDER] [--root FOLDER]\n", argv[0]);
            return false;
        }
        ++i;
    }
    return true;
}

#endif
