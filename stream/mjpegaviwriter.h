// Writes JPEG pictures into an AVI file with one MJPEG video stream and an
// "idx1" index. The frames go straight to the file; only the index is kept in
// memory until MJE_FinishCompress. While the file is open, disk space is
// reserved up to 8 MiB ahead of the frames (the file's size is not changed);
// MJE_FinishCompress gives back what was not used. Files stay below 2 GiB: a
// frame that would take the finished file past it is refused and the caller
// finishes the file.
#ifndef EKVANE_STREAM_MJPEGAVIWRITER_H
#define EKVANE_STREAM_MJPEGAVIWRITER_H

#include "platform/ekabi.h"

#include <cstdint>

struct MJE_PRIV;

// Results of every MJE_ call.
enum {
    MJE_OK = 0,
    MJE_ERR_WRITE = 1,     // a write failed (a frame: cut back and dropped)
    MJE_ERR_ARGUMENT = 2,  // null argument, zero length, size or rate out of range
    MJE_ERR_MEMORY = 3,
    MJE_ERR_OPEN = 4,
    MJE_ERR_LIMIT = 5,     // the frame would take the file past 2 GiB; nothing written
};

// The largest finished file, in bytes.
const uint64_t MJE_FILE_LIMIT = 0x7FFFFFFF;

// Opens (creates or empties) path, locks it (flock) for as long as it is
// open and writes a provisional header; a file that another writer holds
// is refused (MJE_ERR_OPEN) and kept as it is. Width
// and height from 1 to 65,535, frame rate from 1; a path of 4,096 bytes or
// more is refused (MJE_ERR_ARGUMENT) before anything is opened.
int MJE_CreateCompress(MJE_PRIV** handle, const char* path, int width, int height,
                       uint16_t frameRate);
// The picture size and rate that the final header will carry (a rate of 0
// is taken as 1).
int MJE_SetAttribute(MJE_PRIV** handle, int width, int height, uint16_t frameRate);
int MJE_WriteFrame(MJE_PRIV** handle, const unsigned char* frame, uint32_t length);
// Writes the index and the final header, closes the file and clears *handle.
int MJE_FinishCompress(MJE_PRIV** handle);

// Whether a frame of length bytes still fits after frames frames holding
// dataLength padded bytes: the finished file, with the frame's chunk and
// index entry, must not pass MJE_FILE_LIMIT.
bool MJE_FrameFits(uint32_t frames, uint64_t dataLength, uint32_t length);

// For a file whose writer is gone (killed, a power cut): locks it without
// waiting (MJE_ERR_OPEN, nothing done, while a writer or another recovery
// holds it), counts the frames whose chunks lie whole, cuts a file without a
// whole index back to the end of its last whole frame, and gives back the
// space reserved past its end. frames and size (the file's size after it)
// are set. A file without an AVI head has no frames and stays as it is.
int MJE_RecoverFile(int fd, uint32_t* frames, uint64_t* size);

#endif
