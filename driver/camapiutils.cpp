#include "driver/camapiutils.h"

#include "foundation/ekutils.h"

#include <sstream>

int StripStr(std::string& text)
{
    text = Trim(text, " ");
    if (!text.empty() && text.front() == '\'' && text.back() == '\'') {
        // A lone quote is both the first and the last character.
        text = text.size() == 1 ? std::string() : text.substr(1, text.size() - 2);
    }
    return 0;
}

int FindKeyVal(std::string text, std::string key, std::string& value, const char* separators)
{
    if (separators == nullptr)
        return -1;
    size_t start = 0;
    for (;;) {
        size_t end = text.find('\n', start);
        bool last = end == std::string::npos;
        std::string line = text.substr(start, last ? std::string::npos : end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        size_t split = line.find_first_of(separators);
        if (split != std::string::npos) {
            std::string name = line.substr(0, split);
            std::string found = line.substr(split + 1);
            StripStr(name);
            StripStr(found);
            size_t at = name.find(key);
            if (at != std::string::npos && name.compare(at, std::string::npos, key) == 0) {
                value = found;
                return 0;
            }
        }
        if (last)
            return -1;
        start = end + 1;
    }
}

bool IsKyvoPreset(std::string name, int& number)
{
    number = -1;
    size_t at = name.find("kyvo");
    if (at == std::string::npos)
        return false;
    std::istringstream in(name.substr(at + 4));
    int read = -1;
    // A failed or overflowing read stores 0 or a range limit in the target;
    // only a clean read may reach the caller's number.
    if (in >> read)
        number = read;
    return number != -1;
}
