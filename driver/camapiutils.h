// Readers of camera replies and of the preset marker that every driver uses.
// Cameras answer parameter queries with lines of the form name, separator,
// value; the recorder names the presets it stores with "kyvo" and their
// position.
#ifndef EKVANE_DRIVER_CAMAPIUTILS_H
#define EKVANE_DRIVER_CAMAPIUTILS_H

#include "platform/ekabi.h"

#include <string>

// Removes spaces (only spaces) at both ends, then one pair of enclosing single
// quotes. Always 0.
int StripStr(std::string& text);

// The value of the first line whose name (the text before the first of the
// separator characters, stripped) is the key or ends with it, where the key
// does not occur earlier in the name. Lines end at LF; one CR before it is
// dropped. 0 with the stripped value, or -1 with the value untouched (also for
// null separators).
int FindKeyVal(std::string text, std::string key, std::string& value, const char* separators);

// Whether the name carries "kyvo" followed by a number (read as a stream reads
// an int); number is that number, or -1.
bool IsKyvoPreset(std::string name, int& number);

#endif
