// Word tables: how a vendor file turns the recorder's words (quality grades,
// codec names, resolutions) into its camera's values and back. A table is a
// plain array of rows, read top to bottom, so it reads like the manual.
//
//   static const CamWord kQuality[] = {{"1", "100"}, {"2", "80"}, ...};
//   std::string compression = CamWordFind(kQuality, quality);
#ifndef EKVANE_DRIVER_CAMWORDS_H
#define EKVANE_DRIVER_CAMWORDS_H

#include "platform/ekabi.h"

#include <cstddef>
#include <string>

struct CamWord {
    const char* word;    // the recorder's word
    const char* value;   // the camera's value
};

// The value of the first row whose word equals the word exactly; the fallback
// (empty unless given) when there is none.
std::string CamWordFind(const CamWord* table, size_t rows, const std::string& word,
                        const std::string& fallback = std::string());
// The word of the first row whose value equals the value exactly.
std::string CamWordFindBack(const CamWord* table, size_t rows, const std::string& value,
                            const std::string& fallback = std::string());
// Whether the word is in the table.
bool CamWordKnown(const CamWord* table, size_t rows, const std::string& word);

template <size_t N>
std::string CamWordFind(const CamWord (&table)[N], const std::string& word,
                        const std::string& fallback = std::string())
{
    return CamWordFind(table, N, word, fallback);
}

template <size_t N>
std::string CamWordFindBack(const CamWord (&table)[N], const std::string& value,
                            const std::string& fallback = std::string())
{
    return CamWordFindBack(table, N, value, fallback);
}

template <size_t N>
bool CamWordKnown(const CamWord (&table)[N], const std::string& word)
{
    return CamWordKnown(table, N, word);
}

#endif
