#include "platform/utf8cut.h"

void CutUtf8(std::string& text, size_t limit)
{
    if (text.size() <= limit)
        return;
    // A UTF-8 character has at most three continuation bytes (10xxxxxx)
    // after its first byte: step back over no more than that. Text that is
    // not UTF-8 is cut at the limit as it stands, so the escaping that
    // follows refuses it rather than storing an emptied text.
    size_t end = limit;
    for (int step = 0; step < 3 && end > 0 &&
                       (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80;
         ++step)
        --end;
    if (end < limit && static_cast<unsigned char>(text[end]) < 0xC0)
        end = limit;
    text.resize(end);
}

bool IsUtf8(const char* data, size_t size)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(data);
    size_t i = 0;
    while (i < size) {
        unsigned char c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        size_t length;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            if (c == 0xE0)
                low = 0xA0;   // overlong
            else if (c == 0xED)
                high = 0x9F;  // surrogates
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            if (c == 0xF0)
                low = 0x90;   // overlong
            else if (c == 0xF4)
                high = 0x8F;  // above U+10FFFF
        } else {
            return false;
        }
        if (size - i < length || p[i + 1] < low || p[i + 1] > high)
            return false;
        for (size_t k = 2; k < length; ++k) {
            if ((p[i + k] & 0xC0) != 0x80)
                return false;
        }
        i += length;
    }
    return true;
}
