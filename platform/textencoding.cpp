/*
 * Escapes texts byte by byte for quoted strings and form values, with no regard to the locale or
 * to multi-byte characters.
 */
#include "platform/textencoding.h"

std::string QuoteBackslashed(const std::string& text)
{
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

namespace {
bool IsAsciiAlnum(unsigned char c)
{
    // Explicit ranges, unlike isalnum, do not follow the locale; bytes from 0x80 up fail here and
    // end up percent-encoded.
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}
bool IsBlank(unsigned char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
} // namespace

std::string urlEncoding(std::string& text)
{
    std::string out;
    out.reserve(text.size() * 3);
    for (char ch : text) {
        // Where char is signed, 0xE9 would be negative and shift wrongly; unsigned, it splits into
        // 14 and 9 and gives "%E9".
        unsigned char c = static_cast<unsigned char>(ch);
        if (IsAsciiAlnum(c)) {
            out += ch;
        } else if (IsBlank(c)) {
            out += '+';
        } else {
            unsigned char high = c >> 4;
            unsigned char low = c & 0x0F;
            out += '%';
            out += toHex(high);
            out += toHex(low);
        }
    }
    return out;
}

char toHex(const unsigned char& value)
{
    return value < 10 ? static_cast<char>('0' + value) : static_cast<char>('A' + value - 10);
}
