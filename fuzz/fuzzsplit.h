// Splits a fuzz input into the pieces between separators (at most limit
// pieces; the last one keeps the rest).
#ifndef EKVANE_FUZZ_FUZZSPLIT_H
#define EKVANE_FUZZ_FUZZSPLIT_H

#include <string>
#include <vector>

inline std::vector<std::string> FuzzSplit(const std::string& text, const std::string& separator,
                                          size_t limit)
{
    std::vector<std::string> pieces;
    size_t from = 0;
    while (pieces.size() + 1 < limit) {
        size_t at = text.find(separator, from);
        if (at == std::string::npos)
            break;
        pieces.push_back(text.substr(from, at - from));
        from = at + separator.size();
    }
    pieces.push_back(text.substr(from));
    return pieces;
}

#endif
