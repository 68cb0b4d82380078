// One part of a camera's multipart event stream, read whole, and the line
// scanner over it that the event-stream detectors share.
#ifndef EKVANE_DETECT_EVENTPART_H
#define EKVANE_DETECT_EVENTPART_H

#include <vector>

class MultipartFetch;

// Where a part's header text goes over the beginning of the body.
enum EVENT_PART_TEXT {
    EVENT_PART_BODY = 0,   // the body only
    EVENT_PART_FRONT = 1,  // the last header line before Content-Type
    EVENT_PART_BACK = 2,   // the last header line after Content-Length
};

class EventPart {
public:
    // Reads the next part: 0, or -1 with the part dropped. Parts of up to
    // 1024 bytes stay on the reader's stack buffer; the buffer always has
    // room for a header text.
    int Read(MultipartFetch* fetcher, EVENT_PART_TEXT text = EVENT_PART_BODY);
    const char* Data() const { return data_; }
    int Length() const { return length_; }
    // The buffer's size (at least the body length).
    int Capacity() const { return capacity_; }

private:
    static const int kStackSize = 1024;
    char stack_[kStackSize];
    std::vector<char> heap_;
    char* data_ = stack_;
    int length_ = 0;
    int capacity_ = kStackSize;
};

// The next line of data[0, length) after position (the index of the last
// byte consumed; start at -1) into line (lineSize bytes, NUL-terminated). A
// line ends at LF, or at CR, after which one more byte is skipped whatever
// it is; a line that fills the buffer loses its last character and the rest
// comes as the next line. The line's length; never negative.
int ReadBufferLine(const char* data, int& position, int length, char* line, int lineSize);

#endif
