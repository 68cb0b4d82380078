#include "foundation/utf8cut.h"

void CutUtf8(std::string& text, size_t limit)
{
    if (text.size() <= limit)
        return;
    size_t end = limit;
    // Step back over continuation bytes (10xxxxxx) to the start of the
    // character that the limit falls into.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    text.resize(end);
}
