// The frames of an AVI file found from its chunk headers alone, for a file
// whose "idx1" index is missing or cut: a writer that was killed, a volume
// that lost power. Reads only the 8-byte chunk headers; never the frames.
#ifndef EKVANE_STREAM_AVICHUNKS_H
#define EKVANE_STREAM_AVICHUNKS_H

#include "platform/ekabi.h"

#include <cstdint>
#include <functional>

struct AviFrameChunk {
    uint64_t offset;  // of the chunk's header
    uint32_t size;    // of its data
};

// Whether the "movi" list that the file's header gives ends inside the file
// and a whole "idx1" chunk follows it. A few header reads, no pass over the
// frames.
bool AviIndexWhole(int fd);

// Hands visit each chunk of stream (its "NNdb" or "NNdc" ones) that lies
// whole in the file, in order, walking the "movi" list from its start up to
// the index, the end of the file or 8 bytes that are no chunk header; a
// visit that gives false ends the walk there. end is where the last chunk
// visited ends (the start of the list's data when there is none). The walk
// keeps nothing per chunk and reads the heads through one small buffer, so
// its memory is the same for any file. False, with nothing visited, for a
// file without an AVI head.
bool AviWalkFrames(int fd, int stream, const std::function<bool(const AviFrameChunk&)>& visit,
                   uint64_t& end);

#endif
