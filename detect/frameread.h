// Reading one frame (part) from a fetcher into a buffer that only grows:
// the step the frame-reading detectors share.
#ifndef EKVANE_DETECT_FRAMEREAD_H
#define EKVANE_DETECT_FRAMEREAD_H

#include "platform/ekabi.h"

#include "stream/fetcherbase.h"

#include <vector>

// 0 with the next part's length; -1 for a null fetcher or argument or a
// fetcher failure. The part's content type is read and dropped.
int DetGetImageLen(FetcherBase* fetcher, int* length);
// 0 when the announced part was copied; -1 otherwise. A null buffer or a
// size below 1 drops the part.
int DetFetchImage(FetcherBase* fetcher, char* buffer, int size);
// Both steps into frame (grown to the part's length): 0 with length set, or -1.
int DetReadFrame(FetcherBase* fetcher, std::vector<char>& frame, int& length);

#endif
