// JPEG helpers over frames held in memory: a libjpeg (6b interface) source
// manager on a caller's buffer, an error manager that jumps back to the
// caller instead of ending the process, and two quick checks of a frame.
#ifndef EKVANE_STREAM_JPEGUTILS_H
#define EKVANE_STREAM_JPEGUTILS_H

#include "platform/ekabi.h"

#include <csetjmp>
#include <cstdint>
#include <cstdio>

#include <jpeglib.h>

// The source manager that JpegMemSrc installs. The data is the caller's and
// must outlive the decompressor's use of it.
struct JpegMemSource {
    jpeg_source_mgr pub;
    const JOCTET* data;
    int32_t length;
    bool served;  // the data was handed out once
};

// The caller's error manager: set the jump buffer with setjmp before any
// libjpeg call that may fail; an error comes back there with the value 1.
// damaged counts the warnings of damaged data of the current image (a data
// segment cut short, a bad code, a lost restart marker, a bad progression);
// libjpeg clears it when it starts reading an image. Extraneous bytes before
// a marker, which some cameras always send, are not counted.
struct JpegErrorMgr {
    jpeg_error_mgr pub;
    jmp_buf setjmpBuffer;
    int damaged;
    void (*stdEmitMessage)(j_common_ptr, int);
    void (*stdResetErrorMgr)(j_common_ptr);
};

// Installs the memory source on the decompressor. The first fill hands out
// the whole buffer; a frame cut short then ends in an end-of-image marker,
// since handing the same bytes out again can make libjpeg go round for ever.
void JpegMemSrc(j_decompress_ptr cinfo, const unsigned char* data, int32_t length);

// Fills mgr with libjpeg's standard manager whose error exit jumps to
// mgr->setjmpBuffer, stores it through errPtr and returns it.
jpeg_error_mgr* SetJpegExit(jpeg_error_mgr** errPtr, JpegErrorMgr* mgr);

// 0 start and end markers in place, 1 no start marker, 2 no end marker among
// the last 17 bytes, 3 shorter than 22 bytes, 4 null data. Nothing is decoded.
int CheckMjpegFormat(const unsigned char* data, int32_t length);

// Reads the JPEG header: 0 when the picture is *width x *height, 1 when it
// differs (the picture's size is stored), -1 bad argument, -2 no readable
// header.
int CheckJpegResolution(const unsigned char* data, int32_t length, int* width, int* height);

#endif
