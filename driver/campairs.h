// The check of the path getters: a driver serves its streams only for the
// video and streaming type pairs its camera has, and answers 7 for any other.
//
//   static const CamStreamPair kServed[] = {{VIDEO_TYPE_MJPEG, STREAMING_TYPE_RTSP}, ...};
//   int result = CamCheckPair(kServed, vdoType, stmType);
#ifndef EKVANE_DRIVER_CAMPAIRS_H
#define EKVANE_DRIVER_CAMPAIRS_H

#include "platform/ekabi.h"

#include "foundation/camapienums.h"

#include <cstddef>

struct CamStreamPair {
    int video;       // VIDEO_TYPE
    int streaming;   // STREAMING_TYPE
};

// 0 when the pair is a row of the table, else 7 (not possible).
int CamCheckPair(const CamStreamPair* served, size_t rows, int video, int streaming);

template <size_t N>
int CamCheckPair(const CamStreamPair (&served)[N], int video, int streaming)
{
    return CamCheckPair(served, N, video, streaming);
}

#endif
