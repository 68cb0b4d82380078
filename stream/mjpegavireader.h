// Reads the JPEG frames of an MJPEG AVI file through libavformat, in order or
// by frame number. Frames come back as stored (padding included); nothing is
// decoded.
#ifndef EKVANE_STREAM_MJPEGAVIREADER_H
#define EKVANE_STREAM_MJPEGAVIREADER_H

#include "platform/ekabi.h"

#include <cstdint>

struct MJD_PRIV;

struct MJD_ATTRIBUTE {
    uint8_t frameRate;
    uint16_t width;
    uint16_t height;
    uint32_t frameCount;
};

// Results of every MJD_ call.
enum {
    MJD_OK = 0,
    MJD_ERR_FILE = 1,      // cannot open, no MJPEG stream, a seek or read failed
    MJD_ERR_ARGUMENT = 2,  // null argument, size 0, frame number out of range
    MJD_ERR_MEMORY = 3,
    MJD_ERR_BUFFER = 4,    // the caller's buffer is smaller than the frame; size set to 0
    MJD_ERR_NOT_OPEN = 5,
    MJD_ERR_END = 6,       // no more frames
    MJD_ERR_MODULE = 7,    // the library's media module cannot be loaded (logged)
};

// Opens path and stores the handle in *handle (left untouched on failure).
int MJD_CreateDecompress(MJD_PRIV** handle, const char* path);
int MJD_GetAttribute(MJD_PRIV* handle, MJD_ATTRIBUTE* attribute);
// *size is the buffer's size on entry and the frame's length on success.
int MJD_ReadNextFrame(MJD_PRIV* handle, unsigned char* buffer, uint32_t* size);
int MJD_ReadRandomFrame(MJD_PRIV* handle, uint32_t frame, unsigned char* buffer, uint32_t* size);
// Closes the file and frees the handle, which must not be used again.
int MJD_FinishDecompress(MJD_PRIV* handle);

#endif
