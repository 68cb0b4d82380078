/*
 * Reads one multipart part into memory and picks lines and fields out of text. Read puts the body
 * in the stack buffer or, above 1024 bytes, in a heap block, and can then lay a header line over
 * its beginning. ScanEventLines walks a text with ReadBufferLine, which carries the position from
 * call to call, until the callback decides or the text ends. ScanEventFields parses a single line
 * and depends on none of the others.
 */
#include "detect/eventpart.h"

#include "stream/multipartfetch.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <new>

int EventPart::Read(MultipartFetch* fetcher, EVENT_PART_TEXT text)
{
    // Reset before anything can fail, so an early return leaves a length of 0 and data_ on the
    // stack buffer.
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
        // The length is kept in int fields, so a part that would not fit is dropped before any
        // memory is asked for.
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
    textLength_ = -1;
    // The body comes first because the header text is copied over its first bytes; the other way
    // round it would overwrite the text.
    int result = fetcher->FetchContent(reinterpret_cast<unsigned char*>(data_), partLength);
    if (result == 0 && text != EVENT_PART_BODY) {
        // Taken apart first, so that a part without header text is told
        // from one whose body merely looks like one.
        unsigned char header[MultipartFetch::kTextSize + 1];
        std::memset(header, 0, sizeof(header));
        result = text == EVENT_PART_FRONT ? fetcher->FetchFrontOptContent(header)
                                          : fetcher->FetchBackOptContent(header);
        size_t textLength = strnlen(reinterpret_cast<char*>(header), MultipartFetch::kTextSize);
        if (result == 0 && textLength > 0) {
            std::memcpy(data_, header, textLength + 1);
            textLength_ = static_cast<int>(textLength);
        }
    }
    // The heap block is released here, so data_ must return to the stack buffer or Data() would
    // point at freed memory.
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
    if (lineSize < 1)
        return 0;
    int start = position + 1;
    if (start >= length) {
        position = start;
        line[0] = '\0';
        return 0;
    }
    int available = length - start;
    // Looks at lineSize bytes, not one less: with a 128-byte buffer, a line of 127 characters has
    // its LF at index 127 and still fits whole with its NUL.
    int scan = available < lineSize ? available : lineSize;
    const char* from = data + start;
    const void* lf = std::memchr(from, '\n', scan);
    int end = lf ? static_cast<int>(static_cast<const char*>(lf) - from) : scan;
    // Searched only up to the LF, so the earlier of the two ends the line. For "ab\r\ncd" from
    // position -1, end becomes 2 and position 3, and the next line starts at "c".
    if (const void* cr = std::memchr(from, '\r', end))
        end = static_cast<int>(static_cast<const char*>(cr) - from);
    if (end < scan) {
        // The line's end: a CR takes the byte after it too.
        std::memcpy(line, from, end);
        line[end] = '\0';
        position = start + end + (from[end] == '\r' ? 1 : 0);
        return end;
    }
    if (scan < lineSize) {
        // The data ends first.
        std::memcpy(line, from, scan);
        line[scan] = '\0';
        position = length;
        return scan;
    }
    // The buffer fills: its last character is lost.
    std::memcpy(line, from, lineSize - 1);
    line[lineSize - 1] = '\0';
    position = start + lineSize - 1;
    // One more than the characters stored, which tells a cut line from one that ended within the
    // buffer.
    return lineSize;
}

bool ScanEventLines(const char* text, int length, const std::function<int(const char* line)>& decide)
{
    char line[128];
    int position = -1;
    while (position < length - 1) {
        ReadBufferLine(text, position, length, line, sizeof(line));
        // Skipping cannot loop forever, since each call moves position on by at least one byte.
        if (line[0] == '\0')
            continue;
        int verdict = decide(line);
        if (verdict != 0)
            return verdict > 0;
    }
    return false;
}

// Walks format and line side by side and stops at the first mismatch with the count so far. The
// format "%c=%d" on "M=42" stores 'M' and 42 and gives 2; on "M:42" it gives 1.
int ScanEventFields(const char* line, const char* format, char* character, int* numbers)
{
    int stored = 0;
    const char* in = line;
    for (const char* f = format; *f != '\0'; ++f) {
        if (*f != '%') {
            if (*in == '\0')
                return stored == 0 ? EOF : stored;
            if (*in != *f)
                return stored;
            ++in;
            continue;
        }
        ++f;
        if (*f == 'c') {
            if (*in == '\0')
                return stored == 0 ? EOF : stored;
            *character = *in++;
            ++stored;
        } else if (*f == 'd') {
            while (*in == ' ' || (*in >= '\t' && *in <= '\r'))
                ++in;
            if (*in == '\0')
                return stored == 0 ? EOF : stored;
            bool negative = *in == '-';
            const char* digits = *in == '-' || *in == '+' ? in + 1 : in;
            if (*digits < '0' || *digits > '9')
                return stored;
            long long value = 0;
            for (in = digits; *in >= '0' && *in <= '9'; ++in) {
                // Digits past the limit are consumed but no longer added, so value cannot
                // overflow; the clamp below then applies. Letting 2147483648 through keeps
                // "-2147483648" exact.
                if (value <= 2147483648LL)
                    value = value * 10 + (*in - '0');
            }
            if (negative)
                value = -value;
            *numbers++ = value > INT_MAX ? INT_MAX : value < INT_MIN ? INT_MIN : static_cast<int>(value);
            ++stored;
        } else {
            return stored;
        }
    }
    return stored;
}
