/*
 * Searches the rows from the top and stops at the first match, so where a word or value occurs
 * twice the earlier row wins. Comparison is exact and case counts. Zero rows give the fallback, or
 * false.
 */
#include "driver/camwords.h"

std::string CamWordFind(const CamWord* table, size_t rows, const std::string& word,
                        const std::string& fallback)
{
    for (size_t i = 0; i < rows; ++i) {
        if (word == table[i].word)
            return table[i].value;
    }
    return fallback;
}

std::string CamWordFindBack(const CamWord* table, size_t rows, const std::string& value,
                            const std::string& fallback)
{
    for (size_t i = 0; i < rows; ++i) {
        if (value == table[i].value)
            return table[i].word;
    }
    return fallback;
}

bool CamWordKnown(const CamWord* table, size_t rows, const std::string& word)
{
    for (size_t i = 0; i < rows; ++i) {
        if (word == table[i].word)
            return true;
    }
    return false;
}
