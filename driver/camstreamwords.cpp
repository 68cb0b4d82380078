/*
 * Assigns through the references that CamStreamWords holds, so the strings changed are the
 * caller's own and must outlive the call.
 */
#include "driver/camstreamwords.h"

namespace {

void Keep(std::string& stored, const std::string& given)
{
    if (!given.empty())
        stored = given;
}

} // namespace

void CamKeepStreamWords(const CamStreamWords& stored, const CamStreamArgs& given)
{
    Keep(stored.resolution, given.resolution);
    Keep(stored.frameRate, given.frameRate);
    Keep(stored.quality, given.quality);
}
