/*
 * Decodes the text one character at a time, taking the length from the lead byte, and checks each
 * resulting code point.
 */
#include "platform/kyvounicode.h"

int KYVOUnicodeIsUTF8(const char* text)
{
    if (text == nullptr)
        return 0;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    while (*p != 0) {
        unsigned char c = *p;
        int more;
        unsigned long code;
        unsigned long least;
        if (c < 0x80) {
            ++p;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            more = 1;
            code = c & 0x1F;
            least = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            more = 2;
            code = c & 0x0F;
            least = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            more = 3;
            code = c & 0x07;
            least = 0x10000;
        } else {
            return 0;
        }
        ++p;
        for (int i = 0; i < more; ++i, ++p) {
            if ((*p & 0xC0) != 0x80)
                return 0;   // also stops at the terminating NUL
            code = (code << 6) | (*p & 0x3F);
        }
        // C0 80 decodes to 0, below the least value 0x80 of a two-byte form; ED A0 80 gives
        // 0xD800, a surrogate; F4 90 80 80 gives 0x110000, past the last code point.
        if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return 0;
    }
    return 1;
}
