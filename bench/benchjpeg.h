// Camera-like JPEG frames for the detection benchmarks: a textured colour
// picture (4:2:0) whose content moves with the seed, and optional marker
// segments after SOI.
#ifndef EKVANE_BENCH_BENCHJPEG_H
#define EKVANE_BENCH_BENCHJPEG_H

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include <jpeglib.h>

inline std::string BenchJpeg(int width, int height, int seed,
                             const std::vector<std::pair<int, std::string>>& markers = {})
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
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 80, TRUE);
    jpeg_start_compress(&info, TRUE);
    for (const auto& m : markers)
        jpeg_write_marker(&info, m.first, reinterpret_cast<const JOCTET*>(m.second.data()),
                          static_cast<unsigned>(m.second.size()));
    std::vector<unsigned char> row(static_cast<size_t>(width) * 3);
    unsigned noise = 12345u + static_cast<unsigned>(seed);
    while (info.next_scanline < info.image_height) {
        int y = static_cast<int>(info.next_scanline);
        for (int x = 0; x < width; ++x) {
            noise = noise * 1103515245u + 12345u;
            int n = static_cast<int>((noise >> 16) & 15);
            row[x * 3] = static_cast<unsigned char>(((x + seed * 7) * 3 + y) & 0xFF);
            row[x * 3 + 1] = static_cast<unsigned char>((y * 2 + n) & 0xFF);
            row[x * 3 + 2] = static_cast<unsigned char>(((x ^ y) + seed * 5) & 0xFF);
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::string jpeg(reinterpret_cast<char*>(out), size);
    free(out);
    return jpeg;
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
