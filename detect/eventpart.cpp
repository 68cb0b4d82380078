#include "detect/eventpart.h"

#include "stream/multipartfetch.h"

#include <climits>
#include <new>

int EventPart::Read(MultipartFetch* fetcher, EVENT_PART_TEXT text)
{
    length_ = 0;
    data_ = stack_;
    capacity_ = kStackSize;
    if (fetcher == nullptr)
        return -1;
    unsigned int partLength = 0;
    char type[128];
    if (fetcher->NextPartInfo(partLength, type, sizeof(type)) != 0)
        return -1;
    if (partLength > static_cast<unsigned int>(kStackSize)) {
        if (partLength > static_cast<unsigned int>(INT_MAX)) {
            fetcher->DropData();
            return -1;
        }
        try {
            heap_.assign(partLength, '\0');
        } catch (const std::bad_alloc&) {
            fetcher->DropData();
            return -1;
        }
        data_ = heap_.data();
        capacity_ = static_cast<int>(partLength);
    }
    int result = fetcher->FetchContent(reinterpret_cast<unsigned char*>(data_), partLength);
    if (result == 0 && text == EVENT_PART_FRONT)
        result = fetcher->FetchFrontOptContent(reinterpret_cast<unsigned char*>(data_));
    else if (result == 0 && text == EVENT_PART_BACK)
        result = fetcher->FetchBackOptContent(reinterpret_cast<unsigned char*>(data_));
    if (result != 0) {
        fetcher->DropData();
        heap_.clear();
        heap_.shrink_to_fit();
        data_ = stack_;
        capacity_ = kStackSize;
        return -1;
    }
    length_ = static_cast<int>(partLength);
    return 0;
}

int ReadBufferLine(const char* data, int& position, int length, char* line, int lineSize)
{
    int n = 0;
    if (lineSize < 1)
        return 0;
    for (;;) {
        ++position;
        if (position >= length) {
            line[n] = '\0';
            return n;
        }
        char c = data[position];
        if (c == '\n' || c == '\r') {
            line[n] = '\0';
            if (c == '\r')
                ++position;
            return n;
        }
        line[n++] = c;
        if (n >= lineSize) {
            line[n - 1] = '\0';
            return n;
        }
    }
}
