// Small string, list and process helpers shared by the whole library.
#ifndef EKVANE_FOUNDATION_EKUTILS_H
#define EKVANE_FOUNDATION_EKUTILS_H

#include "platform/ekabi.h"

// The quoting and form encoding, which the platform's stand-ins share.
#include "platform/textencoding.h"

#include <list>
#include <string>
#include <vector>

// The value in decimal.
std::string itos(long long value);

// strtol of the text in the base, clamped to the int range (a 64-bit long
// holds "FFFFFFFF" whole); no digits give 0. A null text gives 0.
int StrToInt32(const char* text, int base);

// The text without leading and trailing characters of the set; a null set
// leaves the text as it is.
std::string Trim(std::string text, const char* set);

// The value of a hexadecimal digit of either case; -1 for any other byte.
int HexDigitValue(char c);

// Base64 of a NUL-terminated text, for HTTP Basic authorization. A new
// NUL-terminated buffer from malloc that the caller frees, or null.
char* HttpBase64Encode(const char* text);

// The values in decimal joined by the separator.
std::string IntList2String(std::list<int> values, std::string separator);

bool IsValueInList(std::list<int> values, int value);

// Appends the text unless an equal text is already in the list.
void CheckStringAndAddToList(std::list<std::string>& list, std::string text);

// Whether a process with that id runs (one of another user counts too; one
// that has ended and waits to be reaped does not).
bool IsProcessAlive(int pid);

// The first count arguments of a running process (argv[0] first), read from
// its /proc entry; empty when it cannot be read.
std::vector<std::string> ProcessArguments(int pid, size_t count);

#endif
