#include "foundation/utf8cut.h"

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
