// The stream words a stream setter keeps after it succeeded: each non-empty
// word replaces the stored one, an empty word keeps it.
//
//   CamKeepStreamWords({reso, fps, quality}, {resolution, frameRate, word});
#ifndef EKVANE_DRIVER_CAMSTREAMWORDS_H
#define EKVANE_DRIVER_CAMSTREAMWORDS_H

#include "platform/ekabi.h"

#include <string>

struct CamStreamWords {
    std::string& resolution;
    std::string& frameRate;
    std::string& quality;
};

struct CamStreamArgs {
    const std::string& resolution;
    const std::string& frameRate;
    const std::string& quality;
};

void CamKeepStreamWords(const CamStreamWords& stored, const CamStreamArgs& given);

#endif
