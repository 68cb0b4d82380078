// The library's own motion detector: successive JPEG frames are reduced to
// one mean per 16 x 16 pixels (a block of 8 x 8 samples of the half-size
// picture) and compared with the previous frame's means inside the watched
// ranges. Fast mode (on in the class MD) takes the means from a grey decode
// at 1/8 scale, one DC sample per 8 x 8 pixels, up to 2 x 2 of them per
// block; with it off they are the exact means of a half-size grey decode. The MD_ functions are the engine over a handle;
// the class MD is that handle, with the defaults and the result mapping the
// JPEG-difference detector uses. No logging, no threads, no shared state: a
// handle is used by one thread at a time.
#ifndef EKVANE_DETECT_MD_H
#define EKVANE_DETECT_MD_H

#include "platform/ekabi.h"

#include <cstdint>

// Engine results.
enum MD_RESULT {
    MD_DONE = 0,
    MD_BAD_ARGUMENT = 2,   // no handle, no ranges, no context, null frame or level, length 0
    MD_MOTION = 3,
    MD_NO_MOTION = 4,
    MD_FORMAT_CHANGED = 5, // size, colour space or sampling differ from the previous frame
    MD_NO_MEMORY = 6,
    MD_BAD_RANGE = 7,      // a range lies outside 0..10000
    MD_FIRST_FRAME = 8,    // stored without comparison (also a reset that released a frame)
    MD_BAD_JPEG = 9,
};

// A detection range in ten-thousandths of the picture.
typedef struct _tag_MD_RECT {
    uint32_t top;
    uint32_t left;
    uint32_t right;
    uint32_t bottom;
    struct _tag_MD_RECT* next;  // the engine's list; ignored on input
} MD_RECT;

struct MD_CONTEXT;

class MD {
public:
    MD();
    ~MD();
    MD(const MD&) = delete;
    MD& operator=(const MD&) = delete;

    // 3 motion, 4 no motion (also a first frame, and a null frame, which
    // resets), or another engine code after which the engine was reset.
    // level is 0 unless a comparison set it.
    int Detect(char* frame, int length, int& level);
    // 0, or -1 for a value outside 0..100.
    int SetSensitivity(int value);
    int SetThreshold(int value);
    int GetSensitivity(int& value);
    int GetThreshold(int& value);
    // The engine code of MD_SetDetectRange; 2 for a negative coordinate.
    int AddRect(int left, int top, int right, int bottom);
    int AddRect(MD_RECT& rect);

    // The handle's fields, for the MD_ functions.
    unsigned char** mask;
    uint8_t sensitivity;
    uint8_t threshold;
    int32_t maskStale;
    int32_t fastMode;
    uint16_t maskRows;
    uint16_t maskCols;
    MD_RECT* ranges;
    MD_CONTEXT* context;
};

int MD_CreateDetection(MD* handle);
int MD_FinishDetection(MD* handle);
int MD_SetDetectRange(MD* handle, MD_RECT* rect);
int MD_RemoveDetectRange(MD* handle, MD_RECT* rect);
// Forgets every range (the mask is rebuilt at the next frame).
int MD_ClearDetectRanges(MD* handle);
int MD_SetMDSensitivity(MD* handle, unsigned char value);
int MD_GetMDSensitivity(MD* handle, int* value);
int MD_SetMDThreshold(MD* handle, unsigned char value);
int MD_GetMDThreshold(MD* handle, int* value);
// Nonzero: block values from the 1/8 decode, from the next frame on.
int MD_EnableFastMD(MD* handle, int on);
// One step: the first frame is stored (8), every later one compared with its
// predecessor (3 or 4) and kept in its place. A null frame resets.
int MD_DetectMotionSeq(MD* handle, unsigned char* frame, int length, int* level);

#endif
