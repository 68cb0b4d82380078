// UTF-8 helpers: cutting a text to a byte limit without splitting a
// character, so a cut text still escapes and stores as valid text, and the
// check that the database's UTF-8 applies to a text.
#ifndef EKVANE_PLATFORM_UTF8CUT_H
#define EKVANE_PLATFORM_UTF8CUT_H

#include "platform/ekabi.h"

#include <cstddef>
#include <string>

// Leaves at most limit bytes: the longest prefix that ends before a
// character's first byte.
void CutUtf8(std::string& text, size_t limit);

// Whether the bytes are UTF-8 as the database takes it: no overlong forms,
// no surrogates, nothing above U+10FFFF.
bool IsUtf8(const char* data, size_t size);

#endif
