// The platform's string containers: a hash of key and value texts and a list
// of texts. Both keep copies of what they are given. The size given to the
// allocators is a first capacity; the containers grow as needed.
//
// The calls that may grow a container take the address of its handle, as the
// platform's do; these stand-ins never replace the handle, but callers must
// not rely on that.
#ifndef EKVANE_PLATFORM_ZUMTCONTAINERS_H
#define EKVANE_PLATFORM_ZUMTCONTAINERS_H

#include "platform/ekabi.h"

#include <string>
#include <unordered_map>
#include <vector>

struct ZUMTSZLIST {
    int nItem = 0;                   // number of items; read only for callers
    std::vector<std::string> items;  // the texts, in the order they were added
};

struct ZUMTSZHASH {
    std::vector<std::string> keys;                 // in the order first set
    std::unordered_map<std::string, std::string> values;
};

// A new empty list, or null when memory is short (or size is negative).
ZUMTSZLIST* PslZUMTSzListAlloc(int size);
void ZUMTSzListFree(ZUMTSZLIST* list);
// Appends a copy of text: the new item count, or -1 (null argument, no memory).
int ZUMTSzListAdd(ZUMTSZLIST** list, const char* text);
// The writable text at a 0-based index; null outside the list. The pointer
// stays valid until the list changes.
char* SzZUMTSzListGet(ZUMTSZLIST* list, int index);
int ZUMTSzListCount(const ZUMTSZLIST* list);
void ZUMTSzListRemoveAll(ZUMTSZLIST* list);

// A new empty hash, or null when memory is short (or size is negative).
ZUMTSZHASH* PshZUMTSzHashAlloc(int size);
void ZUMTSzHashFree(ZUMTSZHASH* hash);
// Sets a copy of key to a copy of value (an existing key keeps its place):
// 0, or -1 on a null argument or short memory.
int ZUMTSzHashSetValue(ZUMTSZHASH** hash, const char* key, const char* value);
// The writable value text of key; null when the hash has no such key. The
// pointer stays valid until that key is set again or the hash is emptied.
char* SzZUMTSzHashGetValue(ZUMTSZHASH* hash, const char* key);
int ZUMTSzHashCount(const ZUMTSZHASH* hash);
// Empties the list, then puts the hash's keys into it in the order they were
// first set: their number, or -1 on a null argument or short memory.
int ZUMTSzHashEnumKey(ZUMTSZHASH* hash, ZUMTSZLIST** list);
// Removes one key: 0, or -1 when it is not there.
int ZUMTSzHashRemove(ZUMTSZHASH* hash, const char* key);
// Empties the hash; returns it (null stays null).
ZUMTSZHASH* PslSzHashRemoveAll(ZUMTSZHASH* hash);

#endif
