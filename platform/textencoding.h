// Quoting and form encoding of texts, shared by the settings files, the SMS
// gateways' requests and the library above.
#ifndef EKVANE_PLATFORM_TEXTENCODING_H
#define EKVANE_PLATFORM_TEXTENCODING_H

#include "platform/ekabi.h"

#include <string>

// The text in double quotes with every quote and backslash escaped by a
// backslash.
std::string QuoteBackslashed(const std::string& text);

// Form-value encoding: letters and digits stay, white space becomes "+",
// every other byte "%XX" with upper-case digits.
std::string urlEncoding(std::string& text);

// The upper-case hexadecimal digit of a nibble (0 to 15).
char toHex(const unsigned char& value);

#endif
