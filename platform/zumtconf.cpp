/*
 * Reads and edits text files of keys and values that may be grouped under section headers. Each
 * call loads the file afresh, as a vector of lines or as one text, and passes lines to ParseLine,
 * which tells headers, keys and the rest apart. The section readers act on the header last seen,
 * while the calls for the file's own keys stop at the first header. Setting a key changes or
 * inserts one line of the loaded vector and writes the joined text back through EKWriteFileWhole.
 * Nothing is kept between calls.
 */
#include "platform/zumtconf.h"

#include "platform/ekwholefile.h"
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
#include <unordered_map>
#include <unistd.h>
#include <vector>

namespace {

// LINE_OTHER covers blank lines, comments, lines without "=" and lines with nothing before it.
// Readers pass over them, and ZUMTFileSetKeyValue writes them back as they were.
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

// A piece of a line: the parser works on pieces of the file's text and
// copies out only the names and values it keeps.
struct Piece {
    // Borrowed, not owned and not zero-terminated: a piece is good only while the text it points
    // into lives unchanged.
    const char* data;
    size_t size;
};

Piece TrimBlanks(Piece text)
{
    while (text.size > 0 && IsBlank(text.data[0])) {
        ++text.data;
        --text.size;
    }
    while (text.size > 0 && IsBlank(text.data[text.size - 1]))
        --text.size;
    return text;
}

// ZUMTFileSetKeyValue compares a key with this result to refuse one with blanks at its ends, which
// ParseLine would drop on reading.
std::string TrimBlanks(const std::string& text)
{
    Piece trimmed = TrimBlanks(Piece{text.data(), text.size()});
    return std::string(trimmed.data, trimmed.size);
}

// Only a value that begins with a quote is unquoted; quotes further in are plain text. For example
// "a\"b" x gives a"b, and the trailing x is lost.
std::string UnquoteValue(Piece raw)
{
    if (raw.size < 2 || raw.data[0] != '"')
        return std::string(raw.data, raw.size);
    std::string out;
    for (size_t i = 1; i < raw.size; ++i) {
        char c = raw.data[i];
        // A backslash escapes only a quote or another backslash. Before any other character it
        // stays, so "C:\dir" reads as C:\dir.
        if (c == '\\' && i + 1 < raw.size && (raw.data[i + 1] == '"' || raw.data[i + 1] == '\\')) {
            out += raw.data[++i];
        } else if (c == '"') {
            return out;  // anything after the closing quote is dropped
        } else {
            out += c;
        }
    }
    return std::string(raw.data, raw.size);  // no closing quote: the text as written
}

// Tests run in a fixed order: comment, section, then key. A line beginning with "[" but not ending
// with "]" is no header and may still be a key line if it holds "=".
ParsedLine ParseLine(Piece line)
{
    ParsedLine parsed;
    // The CR goes first because IsBlank does not count it; left in place, it would hide the
    // closing "]" of a header and end up in values.
    if (line.size > 0 && line.data[line.size - 1] == '\r')
        --line.size;
    Piece trimmed = TrimBlanks(line);
    if (trimmed.size == 0 || trimmed.data[0] == '#' || trimmed.data[0] == ';')
        return parsed;
    if (trimmed.data[0] == '[' && trimmed.data[trimmed.size - 1] == ']' && trimmed.size >= 2) {
        parsed.kind = LINE_SECTION;
        parsed.name.assign(trimmed.data + 1, trimmed.size - 2);
        return parsed;
    }
    // The first "=" splits the line, so later ones belong to the value: "src = /a?b=c" gives key
    // "src" and value "/a?b=c".
    const void* found = memchr(trimmed.data, '=', trimmed.size);
    if (found == nullptr)
        return parsed;
    size_t eq = static_cast<size_t>(static_cast<const char*>(found) - trimmed.data);
    Piece name = TrimBlanks(Piece{trimmed.data, eq});
    if (name.size == 0)
        return parsed;
    parsed.kind = LINE_KEY;
    parsed.name.assign(name.data, name.size);
    parsed.value = UnquoteValue(TrimBlanks(Piece{trimmed.data + eq + 1, trimmed.size - eq - 1}));
    return parsed;
}

ParsedLine ParseLine(const std::string& line)
{
    return ParseLine(Piece{line.data(), line.size()});
}

// Lines lose their LF but keep a CR. ParseLine drops the CR when reading, and ZUMTFileSetKeyValue
// thereby writes untouched CRLF lines back unchanged.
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
    // getline gives -1 both at the end of the file and on a read error; only ferror tells them
    // apart.
    bool ok = !ferror(file);
    fclose(file);
    return ok;
}

// The whole file in one read.
bool ReadWhole(const char* path, std::string& text)
{
    FILE* file = fopen(path, "rb");
    if (file == nullptr)
        return false;
    struct stat st;
    // The size only spares regrowth of the text. Reading goes on to the end of the stream whatever
    // fstat said.
    if (fstat(fileno(file), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
        text.reserve(static_cast<size_t>(st.st_size));
    char chunk[65536];
    size_t got;
    while ((got = fread(chunk, 1, sizeof chunk, file)) > 0)
        text.append(chunk, got);
    bool ok = ferror(file) == 0;
    fclose(file);
    return ok;
}

// True for values that ParseLine would change if written bare: blanks at either end would be
// trimmed, and a leading quote could be taken as quoting.
bool NeedsQuotes(const std::string& value)
{
    return !value.empty() && (IsBlank(value.front()) || IsBlank(value.back()) || value[0] == '"');
}

bool WriteWhole(const std::string& path, const std::string& content)
{
    struct stat st;
    // The mask keeps the permission bits with set-id and sticky, and drops the file type bits that
    // st_mode also holds.
    mode_t mode = stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644;
    // An existing file keeps its mode, whatever the host's umask.
    return EKWriteFileWhole(path, content, mode, EK_WHOLE_FILE_POWER_CUT,
                            EK_WHOLE_FILE_EXACT) == 0;
}

} // namespace

// The hash is touched only after the whole file was read and the section found, so a file or
// section error leaves it as it was.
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
    // The map sorts its keys, so this vector keeps the order of first appearance in which they go
    // into the hash.
    std::vector<std::string> order;
    for (const std::string& line : lines) {
        ParsedLine parsed = ParseLine(line);
        if (parsed.kind == LINE_SECTION) {
            // Set anew at each header, so a section written twice adds to the same values; found,
            // once true, stays true.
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
    std::string text;
    if (!ReadWhole(path, text))
        return ZUMT_CONF_ERR_FILE;
    // Maps a section name to its index in sections. Indexes are used because pointers to elements
    // would break when the vector grows.
    std::unordered_map<std::string, size_t> sectionAt;
    // A section's keys are looked up one by one while it is small, through
    // an index of its own once it grows.
    const size_t kScanKeys = 16;
    std::unordered_map<size_t, std::unordered_map<std::string, size_t>> keyAt;
    // SIZE_MAX means no header was seen yet; keys met in that state are the file's own and are
    // skipped.
    size_t current = SIZE_MAX;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        ParsedLine parsed = ParseLine(Piece{text.data() + at, end - at});
        // On a last line without LF, end is the text's size, so this steps one past it and the
        // loop ends.
        at = end + 1;
        if (parsed.kind == LINE_SECTION) {
            auto found = sectionAt.emplace(parsed.name, sections.size());
            if (found.second) {
                sections.push_back(EKConfSection{std::move(parsed.name), {}});
                sections.back().keys.reserve(8);
            }
            current = found.first->second;
        } else if (parsed.kind == LINE_KEY && current != SIZE_MAX) {
            auto& keys = sections[current].keys;
            // An index equal to keys.size() means the key is new; the search below lowers it when
            // the key is already there.
            size_t index = keys.size();
            if (keys.size() <= kScanKeys) {
                for (size_t k = 0; k < keys.size(); ++k) {
                    if (keys[k].first == parsed.name) {
                        index = k;
                        break;
                    }
                }
            } else {
                // Reached once a section holds 17 keys. The index is built from all of them at
                // first use, and each key appended afterwards is entered too, so it stays
                // complete. Positions hold because keys are never removed or moved.
                auto& byName = keyAt[current];
                if (byName.empty()) {
                    for (size_t k = 0; k < keys.size(); ++k)
                        byName.emplace(keys[k].first, k);
                }
                auto found = byName.find(parsed.name);
                if (found != byName.end())
                    index = found->second;
                else
                    byName.emplace(parsed.name, keys.size());
            }
            if (index < keys.size())
                keys[index].second = std::move(parsed.value);
            else
                keys.emplace_back(std::move(parsed.name), std::move(parsed.value));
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
    // Emptied only after a successful read, so a file error leaves the caller's list alone.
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
        // No break on a match: a later line with the same key overrides the earlier one.
        if (parsed.kind == LINE_KEY && parsed.name == key) {
            found = true;
            value = parsed.value;
        }
    }
    if (!found)
        return 0;
    // With size 4, the value "abcdef" is stored as "abc" and the result is 4. An empty value gives
    // 1, which keeps it distinct from 0 for a missing key.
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
    // Refuses keys that would read back differently: trimmed, split at "=", or taken for a header
    // or comment. A line end in key or value would begin a second line.
    if (TrimBlanks(k) != k || k.empty() || k.find_first_of("=\r\n") != std::string::npos ||
        k[0] == '[' || k[0] == '#' || k[0] == ';' || v.find_first_of("\r\n") != std::string::npos)
        return -1;
    // A file that does not exist starts as no lines at all; one that exists but cannot be read
    // must fail here, or its content would be replaced by the single new line.
    std::vector<std::string> lines;
    if (access(path, F_OK) == 0 && !ReadLines(path, lines))
        return -1;
    bool quoted = lineForm == ZUMT_KV_LINE_QUOTED || NeedsQuotes(v);
    std::string newLine = k + "=" + (quoted ? QuoteBackslashed(v) : v);

    // The file's own keys end at the first section.
    size_t ownEnd = lines.size();
    size_t lastKey = std::string::npos;  // last line of any own key
    size_t match = std::string::npos;    // last line of this key
    // Only the last match is rewritten, as it is the one ZUMTFileGetKeyValue returns; earlier
    // duplicates stay.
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
    // A new key goes right after the last own key, or just before the first header if there is
    // none. With "# c", "a=1", "", "[s]", lastKey is 1 and the line goes in at index 2, ahead of
    // the blank one.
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
