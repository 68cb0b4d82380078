// Picture size and frame timing of a recorded video file, read through
// libavformat.
#ifndef EKVANE_STREAM_MMVIDEOINFO_H
#define EKVANE_STREAM_MMVIDEOINFO_H

#include "platform/ekabi.h"

#include <cstdint>

struct MMVideoInformation {
    int32_t width;
    int32_t height;
    // The frame rate is timeBaseDen / timeBaseNum.
    int32_t timeBaseDen;
    int32_t timeBaseNum;
};

// 0 filled from the first video stream, -1 null path or record, -2 the file
// cannot be opened or holds no video stream, -3 the library's media module
// cannot be loaded (logged).
int MMGetVideoInformation(const char* path, MMVideoInformation* info);

#endif
