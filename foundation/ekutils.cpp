/*
 * Formats and parses numbers, trims and joins text, searches small lists and asks the kernel about
 * processes. Nothing here keeps state between calls, so no order of calls is needed.
 * CheckStringAndAddToList is the one function that changes its caller's argument. The two process
 * queries share one /proc opener but treat its failure differently: IsProcessAlive then answers
 * true, ProcessArguments returns an empty vector.
 */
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
    // Negated as unsigned because the smallest long long has no positive counterpart in the signed
    // type. The digits fill the buffer from its end, so 305 is stored as 5, 0, 3, and the do loop
    // still writes one digit for 0.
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

std::string Trim(std::string text, const char* set)
{
    if (!set)
        return text;
    size_t first = text.find_first_not_of(set);
    // Empty text or nothing but set characters: substr would throw if it were given npos as its
    // start.
    if (first == std::string::npos)
        return std::string();
    size_t last = text.find_last_not_of(set);
    return text.substr(first, last - first + 1);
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
        // An empty result marks the first value, which works because itos gives at least one
        // digit.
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

namespace {

// A read stream of /proc/<pid>/<name>, close-on-exec; null when unreadable.
FILE* OpenProcFile(int pid, const char* name)
{
    char path[64];
    snprintf(path, sizeof(path), "/proc/%d/%s", pid, name);
    return fopen(path, "re");
}

} // namespace

bool IsProcessAlive(int pid)
{
    // 0 and negative ids name process groups or every process, not one process.
    if (pid <= 0)
        return false;
    // Signal 0 only probes. A failure with EPERM means the process exists under another user, so
    // ESRCH alone counts as gone.
    if (kill(pid, 0) != 0 && errno == ESRCH)
        return false;
    // A process that has ended but was not reaped yet (no reaper on the
    // machine, or the host did not wait) still answers kill.
    FILE* file = OpenProcFile(pid, "stat");
    if (!file)
        return true;
    char text[512] = {};
    size_t got = fread(text, 1, sizeof(text) - 1, file);
    fclose(file);
    text[got] = '\0';
    // "pid (comm) S ...": the state follows the last ')'.
    const char* close = strrchr(text, ')');
    // The name may itself hold a ')': in "7 (a) Z) S 1" the first one would lead to Z, the last
    // leads to S.
    return !(close && close[1] == ' ' && (close[2] == 'Z' || close[2] == 'X'));
}

std::vector<std::string> ProcessArguments(int pid, size_t count)
{
    std::vector<std::string> args;
    if (pid <= 0)
        return args;
    FILE* file = OpenProcFile(pid, "cmdline");
    if (!file)
        return args;
    std::string arg;
    int c;
    while (args.size() < count && (c = fgetc(file)) != EOF) {
        if (c != '\0') {
            arg += static_cast<char>(c);
            continue;
        }
        args.push_back(arg);
        arg.clear();
    }
    // Keeps a last argument that reached end of file without its NUL.
    if (!arg.empty() && args.size() < count)
        args.push_back(arg);
    fclose(file);
    return args;
}

int StrToInt32(const char* text, int base)
{
    if (text == nullptr)
        return 0;
    long value = std::strtol(text, nullptr, base);
    // Clamped before the cast, which would typically turn 4294967295 into -1.
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return static_cast<int>(value);
}
