#include "foundation/ekutils.h"

#include "platform/kyvomail.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <signal.h>

std::string itos(long long value)
{
    // By hand rather than through a stream: no locale can add grouping.
    char digits[24];
    int pos = sizeof(digits);
    unsigned long long magnitude =
        value < 0 ? 0ULL - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
    do {
        digits[--pos] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0)
        digits[--pos] = '-';
    return std::string(digits + pos, sizeof(digits) - pos);
}

std::string QuoteBackslashed(const std::string& text)
{
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

std::string Trim(std::string text, const char* set)
{
    if (!set)
        return text;
    size_t first = text.find_first_not_of(set);
    if (first == std::string::npos)
        return std::string();
    size_t last = text.find_last_not_of(set);
    return text.substr(first, last - first + 1);
}

namespace {
bool IsAsciiAlnum(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}
bool IsBlank(unsigned char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
} // namespace

std::string urlEncoding(std::string& text)
{
    std::string out;
    out.reserve(text.size() * 3);
    for (char ch : text) {
        unsigned char c = static_cast<unsigned char>(ch);
        if (IsAsciiAlnum(c)) {
            out += ch;
        } else if (IsBlank(c)) {
            out += '+';
        } else {
            unsigned char high = c >> 4;
            unsigned char low = c & 0x0F;
            out += '%';
            out += toHex(high);
            out += toHex(low);
        }
    }
    return out;
}

char toHex(const unsigned char& value)
{
    return value < 10 ? static_cast<char>('0' + value) : static_cast<char>('A' + value - 10);
}

int HexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

char* HttpBase64Encode(const char* text)
{
    const char* in = text ? text : "";
    return SzBase64Encode(in, static_cast<int>(strlen(in)));
}

std::string IntList2String(std::list<int> values, std::string separator)
{
    std::string out;
    for (int value : values) {
        if (out.empty())
            out = itos(value);
        else
            out += separator + itos(value);
    }
    return out;
}

bool IsValueInList(std::list<int> values, int value)
{
    for (int v : values) {
        if (v == value)
            return true;
    }
    return false;
}

void CheckStringAndAddToList(std::list<std::string>& list, std::string text)
{
    for (const std::string& item : list) {
        if (item == text)
            return;
    }
    list.push_back(text);
}

bool IsProcessAlive(int pid)
{
    // 0 and negative ids name process groups or every process, not one process.
    if (pid <= 0)
        return false;
    if (kill(pid, 0) != 0 && errno == ESRCH)
        return false;
    // A process that has ended but was not reaped yet (no reaper on the
    // machine, or the host did not wait) still answers kill.
    char path[32];
    snprintf(path, sizeof(path), "/proc/%d/stat", pid);
    FILE* file = fopen(path, "re");
    if (!file)
        return true;
    char text[512] = {};
    size_t got = fread(text, 1, sizeof(text) - 1, file);
    fclose(file);
    text[got] = '\0';
    // "pid (comm) S ...": the state follows the last ')'.
    const char* close = strrchr(text, ')');
    return !(close && close[1] == ' ' && (close[2] == 'Z' || close[2] == 'X'));
}

int StrToInt32(const char* text, int base)
{
    if (text == nullptr)
        return 0;
    long value = std::strtol(text, nullptr, base);
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return static_cast<int>(value);
}
