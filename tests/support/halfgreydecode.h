// libjpeg set to decode a picture held in memory at half size in grey, the
// decode of the motion engine with fast mode off; for tests and benchmarks
// that compare with a plain decode of their own.
#ifndef EKVANE_TESTS_SUPPORT_HALFGREYDECODE_H
#define EKVANE_TESTS_SUPPORT_HALFGREYDECODE_H

#include <cstdio>
#include <string>

#include <jpeglib.h>

// Reads the header and starts the decompressor; lines are then read with
// jpeg_read_scanlines.
inline void StartHalfGreyDecode(jpeg_decompress_struct& cinfo, const std::string& frame)
{
    jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(frame.data()),
                 static_cast<unsigned long>(frame.size()));
    jpeg_read_header(&cinfo, TRUE);
    cinfo.out_color_space = JCS_GRAYSCALE;
    cinfo.scale_num = 1;
    cinfo.scale_denom = 2;
    jpeg_start_decompress(&cinfo);
}

#endif
