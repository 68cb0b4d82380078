/*
 * Takes one frame from a fetcher in two steps, first the announced length and then the bytes.
 * DetReadFrame joins them and grows the vector in between, so length, not frame.size(), tells how
 * much of it is the frame.
 */
#include "detect/frameread.h"

#include <climits>
#include <cstddef>
#include <new>

int DetGetImageLen(FetcherBase* fetcher, int* length)
{
    if (fetcher == nullptr || length == nullptr)
        return -1;
    unsigned int partLength = 0;
    char type[128] = {0};
    if (fetcher->NextPartInfo(partLength, type, sizeof(type)) != 0)
        return -1;
    if (partLength > static_cast<unsigned int>(INT_MAX))
        return -1;
    *length = static_cast<int>(partLength);
    return 0;
}

int DetFetchImage(FetcherBase* fetcher, char* buffer, int size)
{
    if (fetcher == nullptr)
        return -1;
    if (buffer == nullptr || size < 1) {
        fetcher->DropData();
        return -1;
    }
    return fetcher->FetchContent(reinterpret_cast<unsigned char*>(buffer),
                                 static_cast<unsigned int>(size)) == 0 ? 0 : -1;
}

int DetReadFrame(FetcherBase* fetcher, std::vector<char>& frame, int& length)
{
    length = 0;
    int partLength = 0;
    if (DetGetImageLen(fetcher, &partLength) != 0)
        return -1;
    // After a frame of 50000 bytes, one of 30000 reuses the block and size() stays 50000.
    if (frame.size() < static_cast<size_t>(partLength)) {
        try {
            frame.resize(static_cast<size_t>(partLength));
        } catch (const std::bad_alloc&) {
            fetcher->DropData();
            return -1;
        }
    }
    // An empty part goes in with size 0, is dropped there and gives -1, so success means at least
    // one byte.
    if (DetFetchImage(fetcher, frame.empty() ? nullptr : frame.data(), partLength) != 0)
        return -1;
    length = partLength;
    return 0;
}
