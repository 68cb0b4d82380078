#include "platform/zumtconf.h"

#include "platform/textencoding.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <algorithm>
#include <map>
#include <new>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

enum LineKind { LINE_OTHER, LINE_SECTION, LINE_KEY };

struct ParsedLine {
    LineKind kind = LINE_OTHER;
    std::string name;   // section name or key
    std::string value;  // key lines only
};

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

std::string TrimBlanks(const std::string& text)
{
    size_t start = 0;
    size_t end = text.size();
    while (start < end && IsBlank(text[start]))
        ++start;
    while (end > start && IsBlank(text[end - 1]))
        --end;
    return text.substr(start, end - start);
}

std::string UnquoteValue(const std::string& raw)
{
    if (raw.size() < 2 || raw[0] != '"')
        return raw;
    std::string out;
    for (size_t i = 1; i < raw.size(); ++i) {
        char c = raw[i];
        if (c == '\\' && i + 1 < raw.size() && (raw[i + 1] == '"' || raw[i + 1] == '\\')) {
            out += raw[++i];
        } else if (c == '"') {
            return out;  // anything after the closing quote is dropped
        } else {
            out += c;
        }
    }
    return raw;  // no closing quote: the text as written
}

ParsedLine ParseLine(std::string line)
{
    ParsedLine parsed;
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    std::string trimmed = TrimBlanks(line);
    if (trimmed.empty() || trimmed[0] == '#' || trimmed[0] == ';')
        return parsed;
    if (trimmed[0] == '[' && trimmed.back() == ']' && trimmed.size() >= 2) {
        parsed.kind = LINE_SECTION;
        parsed.name = trimmed.substr(1, trimmed.size() - 2);
        return parsed;
    }
    size_t eq = trimmed.find('=');
    if (eq == std::string::npos)
        return parsed;
    parsed.name = TrimBlanks(trimmed.substr(0, eq));
    if (parsed.name.empty())
        return parsed;
    parsed.kind = LINE_KEY;
    parsed.value = UnquoteValue(TrimBlanks(trimmed.substr(eq + 1)));
    return parsed;
}

bool ReadLines(const char* path, std::vector<std::string>& lines)
{
    FILE* file = fopen(path, "re");
    if (!file)
        return false;
    char* text = nullptr;
    size_t capacity = 0;
    ssize_t got;
    while ((got = getline(&text, &capacity, file)) >= 0) {
        std::string line(text, static_cast<size_t>(got));
        if (!line.empty() && line.back() == '\n')
            line.pop_back();
        lines.push_back(line);
    }
    free(text);
    bool ok = !ferror(file);
    fclose(file);
    return ok;
}

bool NeedsQuotes(const std::string& value)
{
    return !value.empty() && (IsBlank(value.front()) || IsBlank(value.back()) || value[0] == '"');
}

bool WriteWhole(const std::string& path, const std::string& content)
{
    std::string temp = path + ".XXXXXX";
    std::vector<char> name(temp.begin(), temp.end());
    name.push_back('\0');
    int fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    // The temporary file stays private (mkstemp's 0600) while it fills: it
    // may receive a secret that the old file's mode would show to others.
    struct stat st;
    mode_t mode = stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644;
    size_t done = 0;
    while (done < content.size()) {
        ssize_t n = write(fd, content.data() + done, content.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            close(fd);
            unlink(name.data());
            return false;
        }
        done += static_cast<size_t>(n);
    }
    if (fchmod(fd, mode) != 0 || fsync(fd) != 0 || close(fd) != 0 ||
        rename(name.data(), path.c_str()) != 0) {
        unlink(name.data());
        return false;
    }
    return true;
}

} // namespace

int ZUMTFileGetSection(const char* path, const char* section, ZUMTSZHASH** hash)
{
    if (path == nullptr || section == nullptr || hash == nullptr || *hash == nullptr)
        return ZUMT_CONF_ERR_ARGUMENT;
    std::vector<std::string> lines;
    if (!ReadLines(path, lines))
        return ZUMT_CONF_ERR_FILE;
    bool found = false;
    bool inside = false;
    // Keys are collected first so that a key set twice counts once.
    std::map<std::string, std::string> values;
    std::vector<std::string> order;
    for (const std::string& line : lines) {
        ParsedLine parsed = ParseLine(line);
        if (parsed.kind == LINE_SECTION) {
            inside = parsed.name == section;
            found = found || inside;
        } else if (parsed.kind == LINE_KEY && inside) {
            if (values.find(parsed.name) == values.end())
                order.push_back(parsed.name);
            values[parsed.name] = parsed.value;
        }
    }
    if (!found)
        return ZUMT_CONF_ERR_SECTION;
    for (const std::string& key : order) {
        if (ZUMTSzHashSetValue(hash, key.c_str(), values[key].c_str()) != 0)
            return ZUMT_CONF_ERR_ARGUMENT;
    }
    return static_cast<int>(order.size());
}

int EKConfFileSections(const char* path, std::vector<EKConfSection>& sections)
{
    sections.clear();
    if (path == nullptr)
        return ZUMT_CONF_ERR_ARGUMENT;
    std::vector<std::string> lines;
    if (!ReadLines(path, lines))
        return ZUMT_CONF_ERR_FILE;
    std::map<std::string, size_t> sectionAt;
    std::vector<std::map<std::string, size_t>> keyAt;
    size_t current = SIZE_MAX;
    for (const std::string& line : lines) {
        ParsedLine parsed = ParseLine(line);
        if (parsed.kind == LINE_SECTION) {
            auto found = sectionAt.emplace(parsed.name, sections.size());
            if (found.second) {
                sections.push_back(EKConfSection{parsed.name, {}});
                keyAt.emplace_back();
            }
            current = found.first->second;
        } else if (parsed.kind == LINE_KEY && current != SIZE_MAX) {
            EKConfSection& section = sections[current];
            auto found = keyAt[current].emplace(parsed.name, section.keys.size());
            if (found.second)
                section.keys.emplace_back(parsed.name, parsed.value);
            else
                section.keys[found.first->second].second = parsed.value;
        }
    }
    return static_cast<int>(sections.size());
}

int ZUMTFileEnumSection(const char* path, ZUMTSZLIST** list)
{
    if (path == nullptr || list == nullptr || *list == nullptr)
        return ZUMT_CONF_ERR_ARGUMENT;
    std::vector<std::string> lines;
    if (!ReadLines(path, lines))
        return ZUMT_CONF_ERR_FILE;
    ZUMTSzListRemoveAll(*list);
    std::map<std::string, bool> seen;
    for (const std::string& line : lines) {
        ParsedLine parsed = ParseLine(line);
        if (parsed.kind != LINE_SECTION || seen[parsed.name])
            continue;
        seen[parsed.name] = true;
        if (ZUMTSzListAdd(list, parsed.name.c_str()) < 0)
            return ZUMT_CONF_ERR_ARGUMENT;
    }
    return ZUMTSzListCount(*list);
}

int ZUMTFileGetKeyValue(const char* path, const char* key, char* buffer, int size, int flags)
{
    (void)flags;
    if (path == nullptr || key == nullptr || buffer == nullptr || size <= 0)
        return ZUMT_CONF_ERR_ARGUMENT;
    std::vector<std::string> lines;
    if (!ReadLines(path, lines))
        return ZUMT_CONF_ERR_FILE;
    bool found = false;
    std::string value;
    for (const std::string& line : lines) {
        ParsedLine parsed = ParseLine(line);
        if (parsed.kind == LINE_SECTION)
            break;
        if (parsed.kind == LINE_KEY && parsed.name == key) {
            found = true;
            value = parsed.value;
        }
    }
    if (!found)
        return 0;
    size_t n = std::min(value.size(), static_cast<size_t>(size - 1));
    memcpy(buffer, value.data(), n);
    buffer[n] = '\0';
    return static_cast<int>(n) + 1;
}

int ZUMTFileSetKeyValue(const char* path, const char* key, const char* value, int lineForm)
{
    if (path == nullptr || key == nullptr || value == nullptr)
        return -1;
    std::string k = key;
    std::string v = value;
    if (TrimBlanks(k) != k || k.empty() || k.find_first_of("=\r\n") != std::string::npos ||
        k[0] == '[' || k[0] == '#' || k[0] == ';' || v.find_first_of("\r\n") != std::string::npos)
        return -1;
    std::vector<std::string> lines;
    if (access(path, F_OK) == 0 && !ReadLines(path, lines))
        return -1;
    bool quoted = lineForm == ZUMT_KV_LINE_QUOTED || NeedsQuotes(v);
    std::string newLine = k + "=" + (quoted ? QuoteBackslashed(v) : v);

    // The file's own keys end at the first section.
    size_t ownEnd = lines.size();
    size_t lastKey = std::string::npos;  // last line of any own key
    size_t match = std::string::npos;    // last line of this key
    for (size_t i = 0; i < lines.size(); ++i) {
        ParsedLine parsed = ParseLine(lines[i]);
        if (parsed.kind == LINE_SECTION) {
            ownEnd = i;
            break;
        }
        if (parsed.kind == LINE_KEY) {
            lastKey = i;
            if (parsed.name == k)
                match = i;
        }
    }
    if (match != std::string::npos)
        lines[match] = newLine;
    else
        lines.insert(lines.begin() + static_cast<long>(lastKey != std::string::npos ? lastKey + 1
                                                                                    : ownEnd),
                     newLine);
    std::string content;
    for (const std::string& line : lines)
        content += line + "\n";
    return WriteWhole(path, content) ? 0 : -1;
}
