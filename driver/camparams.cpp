/*
 * Decides which words may enter a query and carries a parameter map through a request, its reply
 * and a settings update. The map builders repeat the single-key query builders on a copy of the
 * path. CamReadParams drops a possibly cut last line before the lookup, which it leaves to the
 * reply styles. CamUpdateParams gets its read and write as functions, so it works with any
 * protocol. No state is kept between calls.
 */
#include "driver/camparams.h"

#include "driver/camapiutils.h"
#include "driver/camparamstyle.h"
#include "foundation/camapienums.h"
#include "foundation/ekutils.h"
#include "platform/ekclock.h"

#include <cstring>

bool CamWordIsSafe(const std::string& word)
{
    for (char ch : word) {
        // Where char is signed, bytes from 0x80 up would be negative and fail the blank test; as
        // unsigned they pass.
        unsigned char c = static_cast<unsigned char>(ch);
        if (c <= ' ' || c == 0x7F || c == '&' || c == '#' || c == '?')
            return false;
    }
    return true;
}

bool CamKeyIsSafe(const std::string& key)
{
    return CamWordIsSafe(key) && key.find('=') == std::string::npos;
}

bool CamRecorderWordIsSafe(const std::string& word, const char* extra)
{
    for (char ch : word) {
        // Explicit ranges do not depend on the locale, so a byte beyond ASCII passes only when
        // extra lists it.
        bool plain = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') ||
                     (ch >= '0' && ch <= '9') || ch == '.';
        // strchr would match a NUL against the terminator of extra.
        if (!plain && (extra == nullptr || ch == '\0' || std::strchr(extra, ch) == nullptr))
            return false;
    }
    return true;
}

int CamCheckRecorderWords(std::initializer_list<std::string> words, const char* extra)
{
    for (const std::string& word : words) {
        if (!CamRecorderWordIsSafe(word, extra))
            return RET_CAMAPI_BAD_ARGUMENT;
    }
    return RET_CAMAPI_SUCCESS;
}

std::string CamEncode(const std::string& text)
{
    std::string copy = text;
    return urlEncoding(copy);
}

static void AppendSeparator(std::string& query)
{
    query += query.find('?') == std::string::npos ? '?' : '&';
}

int CamQueryAddKey(std::string& query, const std::string& key)
{
    if (!CamKeyIsSafe(key))
        return RET_CAMAPI_BAD_ARGUMENT;
    AppendSeparator(query);
    query += key;
    return RET_CAMAPI_SUCCESS;
}

int CamQueryAddPair(std::string& query, const std::string& key, const std::string& value)
{
    // Both words are checked before the separator is added, since a refused pair must leave query
    // unchanged.
    if (!CamKeyIsSafe(key) || !CamWordIsSafe(value))
        return RET_CAMAPI_BAD_ARGUMENT;
    AppendSeparator(query);
    query += key;
    query += '=';
    query += value;
    return RET_CAMAPI_SUCCESS;
}

int CamQueryAddEncoded(std::string& query, const std::string& key, const std::string& text)
{
    return CamQueryAddPair(query, key, CamEncode(text));
}

int CamBuildParamRead(const std::string& path, const CamParamMap& params, std::string& request)
{
    // The keys gather in a copy, because a later unsafe key may still refuse the whole request.
    std::string built = path;
    for (const auto& entry : params) {
        if (CamQueryAddKey(built, entry.first) != 0)
            return RET_CAMAPI_BAD_ARGUMENT;
    }
    request = built;
    return RET_CAMAPI_SUCCESS;
}

int CamBuildParamWrite(const std::string& path, const CamParamMap& params, std::string& request)
{
    std::string built = path;
    for (const auto& entry : params) {
        if (CamQueryAddPair(built, entry.first, entry.second) != 0)
            return RET_CAMAPI_BAD_ARGUMENT;
    }
    request = built;
    return RET_CAMAPI_SUCCESS;
}

int CamParamsFromReply(const std::string& reply, CamParamMap& params, const char* separators,
                       std::string* missing)
{
    CamReplyStyle style;
    style.separators = separators;
    return CamParamsFromReplyAs(style, reply, params, missing);
}

int CamReadParams(const CamGetFn& get, const std::string& request, CamParamMap& params,
                  const char* separators, std::string* missing)
{
    std::string reply;
    int result = get(request, &reply);
    if (result != RET_CAMAPI_SUCCESS)
        return result;
    return CamParamsFromReply(CamReplyWholeLines(reply), params, separators, missing);
}

int CamReadOne(const std::function<int(CamParamMap&)>& read, const std::string& key,
               std::string& value)
{
    // The read works on a map of its own, so whatever a failed read leaves there never reaches
    // value.
    CamParamMap params = {{key, value}};
    int result = read(params);
    if (result == RET_CAMAPI_SUCCESS)
        value = params[key];
    return result;
}

bool CamReplyMayBeCut(const std::string& reply)
{
    // A complete reply of exactly 8192 bytes looks the same as a cut one and is treated as cut.
    return reply.size() >= CAM_REPLY_LIMIT;
}

std::string CamReplyWholeLines(const std::string& reply)
{
    if (!CamReplyMayBeCut(reply))
        return reply;
    size_t end = reply.find_last_of("\r\n");
    // "a=1\nb=2" at the limit keeps "a=1\n". Without any line end nothing is certain, so the empty
    // string is left and the lookups find no key.
    return end == std::string::npos ? std::string() : reply.substr(0, end + 1);
}

bool CamParamsMerge(CamParamMap& current, const CamParamMap& wanted)
{
    bool changed = false;
    for (const auto& entry : wanted) {
        auto it = current.find(entry.first);
        if (it == current.end()) {
            current.insert(entry);
            changed = true;
        } else if (it->second != entry.second) {
            // Values are compared as text, so "1" and "01" count as different and lead to a write.
            it->second = entry.second;
            changed = true;
        }
    }
    return changed;
}

int CamUpdateParams(const std::function<int(CamParamMap&)>& read,
                    const std::function<int(CamParamMap&)>& write, const CamParamMap& wanted,
                    int settleSeconds, bool* written)
{
    if (written != nullptr)
        *written = false;
    CamParamMap current;
    // Indexing creates the key with an empty value, so the read gets exactly the wanted names.
    for (const auto& entry : wanted)
        current[entry.first];
    int result = read(current);
    if (result != RET_CAMAPI_SUCCESS)
        return result;
    // After the merge current holds the camera's values overlaid with the wanted ones; when
    // nothing changed, neither a write nor a pause is needed.
    if (!CamParamsMerge(current, wanted))
        return RET_CAMAPI_SUCCESS;
    result = write(current);
    if (result != RET_CAMAPI_SUCCESS)
        return result;
    // Set only after the write gave 0, so a failed write still reports false.
    if (written != nullptr)
        *written = true;
    CamSettle(settleSeconds);
    return RET_CAMAPI_SUCCESS;
}

void CamSettle(int seconds)
{
    if (seconds > 0)
        EKSleepMicros(static_cast<long long>(seconds) * 1000000LL);
}

// Stops at the first character that is no digit: " -12fps" gives -12, and "+-5" gives 0 because
// only one sign is taken.
int CamDecimal(const std::string& text)
{
    size_t i = text.find_first_not_of(" \t");
    if (i == std::string::npos)
        return 0;
    bool negative = false;
    if (text[i] == '+' || text[i] == '-') {
        negative = text[i] == '-';
        ++i;
    }
    long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        // The cap is one above the int maximum so that the negative limit stays reachable:
        // "-99999999999" ends as -2147483648, while the same digits without the sign are lowered
        // to 2147483647 below.
        if (value > 2147483648LL)
            value = 2147483648LL;   // saturate; keeps the sum from overflowing
    }
    if (negative)
        value = -value;
    if (value > 2147483647LL)
        value = 2147483647LL;
    return static_cast<int>(value);
}
