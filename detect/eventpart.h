// One part of a camera's multipart event stream, read whole, and the line
// scanner over it that the event-stream detectors share.
#ifndef EKVANE_DETECT_EVENTPART_H
#define EKVANE_DETECT_EVENTPART_H

#include "platform/ekabi.h"

#include <functional>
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
    // The header text copied over the beginning of the body: its length, or
    // -1 when the fetcher held none (the buffer then holds the body alone).
    int TextLength() const { return textLength_; }
    // How far a scan of the part's text goes: the body, or past a shorter
    // body to the end of a copied header text.
    int TextExtent() const { return textLength_ > length_ ? textLength_ : length_; }

private:
    static const int kStackSize = 1024;
    char stack_[kStackSize];
    std::vector<char> heap_;
    char* data_ = stack_;
    int length_ = 0;
    int capacity_ = kStackSize;
    int textLength_ = -1;
};

// Scans the lines of text[0, length) with ReadBufferLine and a 128-byte
// line, skipping empty ones: decide gives 1 (the part decides: true), -1
// (the scan ends: false) or 0 (next line). False when the text is used up.
bool ScanEventLines(const char* text, int length, const std::function<int(const char* line)>& decide);

// The next line of data[0, length) after position (the index of the last
// byte consumed; start at -1) into line (lineSize bytes, NUL-terminated). A
// line ends at LF, or at CR, after which one more byte is skipped whatever
// it is; a line that fills the buffer loses its last character and the rest
// comes as the next line. The line's length; never negative.
int ReadBufferLine(const char* data, int& position, int length, char* line, int lineSize);

// sscanf's reading of a line for formats of literal text, %c and %d only
// (no blanks in the format), without its cost: the number of fields
// stored, or EOF when the line ends before the first one. %c goes to
// *character, the %d fields to numbers in order (clamped to the int range).
int ScanEventFields(const char* line, const char* format, char* character, int* numbers);

#endif
