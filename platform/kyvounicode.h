// Stand-in for the platform's UTF-8 check of preset names.
#ifndef EKVANE_PLATFORM_KYVOUNICODE_H
#define EKVANE_PLATFORM_KYVOUNICODE_H

#include "platform/ekabi.h"

// Nonzero when the NUL-terminated text is well-formed UTF-8 (no overlong
// forms, no surrogates, nothing above U+10FFFF); 0 otherwise and for null.
int KYVOUnicodeIsUTF8(const char* text);

#endif
