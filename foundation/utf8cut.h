// Cutting a text to a byte limit without splitting a UTF-8 character, so a
// cut text still escapes and stores as valid text.
#ifndef EKVANE_FOUNDATION_UTF8CUT_H
#define EKVANE_FOUNDATION_UTF8CUT_H

#include <cstddef>
#include <string>

// Leaves at most limit bytes: the longest prefix that ends before a
// character's first byte.
void CutUtf8(std::string& text, size_t limit);

#endif
