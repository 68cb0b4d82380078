/*
 * Implements a list of texts and a hash that remembers the order in which keys were first set. The
 * hash holds each key twice, in a vector for order and in a map for lookup, and the calls here
 * change both together. Null arguments give a null, zero or negative result, and the calls that
 * add or set turn short memory into -1.
 */
#include "platform/zumtcontainers.h"

#include <algorithm>
#include <new>

ZUMTSZLIST* PslZUMTSzListAlloc(int size)
{
    if (size < 0)
        return nullptr;
    try {
        ZUMTSZLIST* list = new ZUMTSZLIST;
        // The first capacity is capped, so a size of 10000 reserves 4096 entries and the list
        // grows from there.
        list->items.reserve(static_cast<size_t>(std::min(size, 4096)));
        return list;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void ZUMTSzListFree(ZUMTSZLIST* list)
{
    delete list;
}

int ZUMTSzListAdd(ZUMTSZLIST** list, const char* text)
{
    if (list == nullptr || *list == nullptr || text == nullptr)
        return -1;
    try {
        (*list)->items.emplace_back(text);
    } catch (const std::bad_alloc&) {
        return -1;
    }
    (*list)->nItem = static_cast<int>((*list)->items.size());
    // The new count is one more than the index of the added text.
    return (*list)->nItem;
}

char* SzZUMTSzListGet(ZUMTSZLIST* list, int index)
{
    if (list == nullptr || index < 0 || index >= static_cast<int>(list->items.size()))
        return nullptr;
    // Points into the stored string itself, which is zero-terminated even when empty. Callers may
    // change characters but not write past its length.
    return &list->items[static_cast<size_t>(index)][0];
}

int ZUMTSzListCount(const ZUMTSZLIST* list)
{
    return list == nullptr ? 0 : static_cast<int>(list->items.size());
}

void ZUMTSzListRemoveAll(ZUMTSZLIST* list)
{
    if (list == nullptr)
        return;
    list->items.clear();
    // nItem mirrors items.size() for callers that read the field directly, so it must follow each
    // change of items.
    list->nItem = 0;
}

ZUMTSZHASH* PshZUMTSzHashAlloc(int size)
{
    if (size < 0)
        return nullptr;
    try {
        ZUMTSZHASH* hash = new ZUMTSZHASH;
        hash->values.reserve(static_cast<size_t>(std::min(size, 4096)));
        return hash;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void ZUMTSzHashFree(ZUMTSZHASH* hash)
{
    delete hash;
}

int ZUMTSzHashSetValue(ZUMTSZHASH** hash, const char* key, const char* value)
{
    if (hash == nullptr || *hash == nullptr || key == nullptr || value == nullptr)
        return -1;
    ZUMTSZHASH* h = *hash;
    try {
        auto found = h->values.find(key);
        if (found != h->values.end()) {
            // Only the map changes here; the key keeps its place in the order.
            found->second = value;
            return 0;
        }
        h->keys.emplace_back(key);
        try {
            h->values.emplace(key, value);
        } catch (const std::bad_alloc&) {
            // Takes back the key just appended when the map could not store it, so the two never
            // disagree about which keys exist.
            h->keys.pop_back();
            throw;
        }
    } catch (const std::bad_alloc&) {
        return -1;
    }
    return 0;
}

char* SzZUMTSzHashGetValue(ZUMTSZHASH* hash, const char* key)
{
    if (hash == nullptr || key == nullptr)
        return nullptr;
    auto found = hash->values.find(key);
    if (found == hash->values.end())
        return nullptr;
    return &found->second[0];
}

int ZUMTSzHashCount(const ZUMTSZHASH* hash)
{
    // Counting the vector is enough, since it holds each key of the map exactly once.
    return hash == nullptr ? 0 : static_cast<int>(hash->keys.size());
}

int ZUMTSzHashEnumKey(ZUMTSZHASH* hash, ZUMTSZLIST** list)
{
    if (hash == nullptr || list == nullptr || *list == nullptr)
        return -1;
    ZUMTSzListRemoveAll(*list);
    for (const std::string& key : hash->keys) {
        if (ZUMTSzListAdd(list, key.c_str()) < 0)
            return -1;
    }
    return static_cast<int>(hash->keys.size());
}

int ZUMTSzHashRemove(ZUMTSZHASH* hash, const char* key)
{
    // The erase in this condition already removes the map entry; a result of 0 means the key was
    // not there.
    if (hash == nullptr || key == nullptr || hash->values.erase(key) == 0)
        return -1;
    // find cannot miss, because a key in the map is also in the vector. The search is linear, and
    // a key set again later goes to the end.
    hash->keys.erase(std::find(hash->keys.begin(), hash->keys.end(), key));
    return 0;
}

ZUMTSZHASH* PslSzHashRemoveAll(ZUMTSZHASH* hash)
{
    if (hash != nullptr) {
        hash->keys.clear();
        hash->values.clear();
    }
    return hash;
}
