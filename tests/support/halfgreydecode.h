// libjpeg set to decode a picture held in memory in grey at a scale: at
// half size the decode of the motion engine with fast mode off, at 1/8 the
// one of fast mode; for tests and benchmarks that compare with a plain
// decode of their own.
#ifndef EKVANE_TESTS_SUPPORT_HALFGREYDECODE_H
#define EKVANE_TESTS_SUPPORT_HALFGREYDECODE_H

#include <cstdio>
#include <string>

#include <jpeglib.h>

// Reads the header and starts the decompressor in grey at 1/denominator;
// lines are then read with jpeg_read_scanlines.
inline void StartGreyDecode(jpeg_decompress_struct& cinfo, const std::string& frame,
                            unsigned denominator)
{
    jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(frame.data()),
                 static_cast<unsigned long>(frame.size()));
    jpeg_read_header(&cinfo, TRUE);
    cinfo.out_color_space = JCS_GRAYSCALE;
    cinfo.scale_num = 1;
    cinfo.scale_denom = denominator;
    jpeg_start_decompress(&cinfo);
}

inline void StartHalfGreyDecode(jpeg_decompress_struct& cinfo, const std::string& frame)
{
    StartGreyDecode(cinfo, frame, 2);
}

#endif
