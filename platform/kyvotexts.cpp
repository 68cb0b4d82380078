/*
 * Reads a tag's section from a language's text file and writes its texts into the caller's
 * buffers. Both entry points load the section with ReadTag and hand each key to Put, which turns
 * escapes into line breaks, fills in the placeholders and cuts the result to size, in that order.
 * The section is held by a unique_ptr, so each return path frees it.
 */
#include "platform/kyvotexts.h"

#include "platform/syspaths.h"
#include "platform/utf8cut.h"
#include "platform/zumtconf.h"

#include <cstring>
#include <memory>
#include <string>

namespace {

// A language is a short plain name, never a path.
bool IsPlainName(const char* lang)
{
    size_t n = strlen(lang);
    if (n == 0 || n > 31)
        return false;
    for (size_t i = 0; i < n; ++i) {
        char c = lang[i];
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  c == '_' || c == '-';
        if (!ok)
            return false;
    }
    return true;
}

// Only a backslash followed by "n" changes; other backslashes stay, a last one included. A
// backslash does not escape another, so two of them before an "n" give one backslash and a line
// break.
std::string Unescape(const std::string& value)
{
    std::string out;
    for (size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '\\' && i + 1 < value.size() && value[i + 1] == 'n') {
            out += '\n';
            ++i;
        } else {
            out += value[i];
        }
    }
    return out;
}

} // namespace

// An unknown marker gives up only its opening "%". With %X% set to 5, "50%%X%" first tries "%%",
// keeps one "%" and moves on by one, then finds "%X%" and yields "50%5".
std::string KYVOReplaceMarkers(const std::string& text, ZUMTSZHASH* placeholders)
{
    std::string out;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t open = text.find('%', pos);
        if (open == std::string::npos)
            break;
        size_t close = text.find('%', open + 1);
        if (close == std::string::npos)
            break;
        out.append(text, pos, open - pos);
        std::string marker = text.substr(open, close - open + 1);
        const char* value = placeholders ? SzZUMTSzHashGetValue(placeholders, marker.c_str())
                                         : nullptr;
        if (value) {
            out += value;
            pos = close + 1;
        } else {
            // The closing "%" may open the next marker.
            out += '%';
            pos = open + 1;
        }
    }
    // Adds what follows the last marker, including a "%" that has no partner.
    out.append(text, pos, std::string::npos);
    return out;
}

namespace {

// The section of a tag in the language's file; false when it has none.
bool ReadTag(const char* lang, const char* tag, ZUMTSZHASH** section)
{
    if (!lang || !tag || !*tag || !IsPlainName(lang))
        return false;
    std::string path = std::string(EKSysPath(EK_PATH_TEXTS_DIR)) + "/" + lang + ".conf";
    return ZUMTFileGetSection(path.c_str(), tag, section) > 0;
}

bool Put(ZUMTSZHASH* section, const char* key, ZUMTSZHASH* placeholders, char* buffer, int size)
{
    const char* value = SzZUMTSzHashGetValue(section, key);
    if (!value)
        return false;
    // Unescaping comes first so that it touches the file's text alone: a backslash and "n" inside
    // a placeholder's value stay as they are.
    std::string text = KYVOReplaceMarkers(Unescape(value), placeholders);
    // One byte is kept for the terminating zero; callers have made sure that size is at least 1.
    CutUtf8(text, static_cast<size_t>(size - 1));
    memcpy(buffer, text.c_str(), text.size() + 1);
    return true;
}

struct HashFree {
    void operator()(ZUMTSZHASH* hash) const { ZUMTSzHashFree(hash); }
};

} // namespace

int KYVOMailReadByTagAndConvert(const char* lang, const char* tag, char* subject,
                                int subjectSize, char* body, int bodySize,
                                ZUMTSZHASH** placeholders)
{
    if (!subject || !body || subjectSize < 1 || bodySize < 1)
        return -1;
    std::unique_ptr<ZUMTSZHASH, HashFree> section(PshZUMTSzHashAlloc(8));
    ZUMTSZHASH* raw = section.get();
    if (!raw || !ReadTag(lang, tag, &raw))
        return -1;
    ZUMTSZHASH* set = placeholders ? *placeholders : nullptr;
    // The subject is written before the body is looked up, so a section without a body returns -1
    // with the subject already filled.
    if (!Put(raw, "subject", set, subject, subjectSize) || !Put(raw, "body", set, body, bodySize))
        return -1;
    return 0;
}

int KYVOSmsReadByTagAndConvert(const char* lang, const char* tag, char* text, int size,
                               ZUMTSZHASH** placeholders)
{
    if (!text || size < 1)
        return -1;
    std::unique_ptr<ZUMTSZHASH, HashFree> section(PshZUMTSzHashAlloc(8));
    ZUMTSZHASH* raw = section.get();
    if (!raw || !ReadTag(lang, tag, &raw))
        return -1;
    return Put(raw, "text", placeholders ? *placeholders : nullptr, text, size) ? 0 : -1;
}
