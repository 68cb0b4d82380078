/*
 * Turns a parameter map and a small style into requests, sends them and puts the reply's values
 * back into the map. A read goes from CamBuildStyleRead through one GET to CamParamsFromReplyAs. A
 * write renames the keys, packs the pairs into requests that fit the client's limit and sends them
 * through CamSendAll. Packing ends before sending starts, so a refused pair costs no request.
 * CamWritePlan extends this over several writes: the Add calls collect steps and a ready flag,
 * which Send then only reads.
 */
#include "driver/camparamstyle.h"

#include "driver/camapiutils.h"
#include "foundation/camapienums.h"
#include "foundation/ekhttpclient.h"

#include <cstring>
#include <utility>

namespace {

// key=value pairs joined by "&" in lines ended by LF, CR LF or CR.
int FindPair(const std::string& reply, const std::string& key, std::string& value)
{
    size_t start = 0;
    // A start equal to the size is still valid for substr and gives one last empty item; the next
    // start lies beyond the size and ends the loop.
    while (start <= reply.size()) {
        size_t end = reply.find_first_of("&\r\n", start);
        if (end == std::string::npos)
            end = reply.size();
        std::string item = reply.substr(start, end - start);
        // Splits at the first "=", so "a=b=c" gives "b=c" for a. The empty item between CR and LF
        // has no "=" and is passed over.
        size_t equals = item.find('=');
        if (equals != std::string::npos) {
            std::string name = item.substr(0, equals);
            StripStr(name);
            if (name == key) {
                std::string found = item.substr(equals + 1);
                StripStr(found);
                value = found;
                return 0;
            }
        }
        start = end + 1;
    }
    return -1;
}

std::string WriteKey(const CamWriteStyle& style, const std::string& key)
{
    std::string written = key;
    size_t strip = style.stripPrefix != nullptr ? std::strlen(style.stripPrefix) : 0;
    // A key shorter than the prefix compares unequal and stays whole. Stripping comes before
    // adding: with "root." off and "X" on, "root.A" becomes "XA".
    if (strip > 0 && written.compare(0, strip, style.stripPrefix) == 0)
        written.erase(0, strip);
    if (style.addPrefix != nullptr)
        written.insert(0, style.addPrefix);
    return written;
}

// path followed by the pairs, as few requests as the limit allows (one when
// split is false). 3 with requests empty for an unsafe pair or one that does
// not fit.
int BuildPairRequests(CAM_METHOD method, const std::string& path,
                      const std::vector<std::pair<std::string, std::string>>& pairs, bool split,
                      std::vector<std::string>& requests)
{
    std::vector<std::string> built;
    std::string current = path;
    bool holdsPairs = false;
    // Fills each request as far as it goes. If only two pairs fit, A=1, B=2 and C=3 on "/p" become
    // "/p?A=1&B=2" and "/p?C=3".
    for (const auto& pair : pairs) {
        std::string longer = current;
        if (CamQueryAddPair(longer, pair.first, pair.second) != RET_CAMAPI_SUCCESS)
            return RET_CAMAPI_BAD_ARGUMENT;
        if (CamRequestFits(method, longer)) {
            current = longer;
            holdsPairs = true;
            continue;
        }
        // With no pair in current, this one is too long even alone, and splitting cannot help.
        if (!split || !holdsPairs)
            return RET_CAMAPI_BAD_ARGUMENT;
        built.push_back(current);
        current = path;
        // The result needs no check, as the same pair has just passed in longer. holdsPairs stays
        // true because current starts out with this pair.
        CamQueryAddPair(current, pair.first, pair.second);
        if (!CamRequestFits(method, current))
            return RET_CAMAPI_BAD_ARGUMENT;
    }
    // Matters when there are no pairs: the bare path is then the one request and must fit too.
    if (!CamRequestFits(method, current))
        return RET_CAMAPI_BAD_ARGUMENT;
    built.push_back(current);
    requests = built;
    return RET_CAMAPI_SUCCESS;
}

} // namespace

int CamReplyFind(const CamReplyStyle& style, const std::string& reply, const std::string& key,
                 std::string& value)
{
    // Searching into a local keeps value untouched when the key is missing.
    std::string found;
    int result = style.form == CAM_REPLY_PAIRS ? FindPair(reply, key, found)
                                               : FindKeyVal(reply, key, found, style.separators);
    if (result != 0) {
        if (!style.missingIsEmpty)
            return -1;
        found.clear();
    }
    if (style.form == CAM_REPLY_LINES_CUT) {
        // A line value of "15&x=1" reads as "15".
        size_t amp = found.find('&');
        if (amp != std::string::npos)
            found.erase(amp);
    }
    value = found;
    return 0;
}

int CamParamsFromReplyAs(const CamReplyStyle& style, const std::string& reply, CamParamMap& params,
                         std::string* missing)
{
    for (auto& entry : params) {
        // The value lands directly in the map entry, so a key missing later does not undo the ones
        // already read.
        if (CamReplyFind(style, reply, entry.first, entry.second) != 0) {
            if (missing != nullptr)
                *missing = entry.first;
            return RET_CAMAPI_KEY_MISSING;
        }
    }
    return RET_CAMAPI_SUCCESS;
}

bool CamRequestFits(CAM_METHOD method, const std::string& request)
{
    // Leading slashes are left out because the GET frame below counts its own. "/a?b=1" has length
    // 5, and the frame of 16 bytes makes it 21.
    size_t start = request.find_first_not_of('/');
    size_t length = start == std::string::npos ? 0 : request.size() - start;
    if (method == CAM_METHOD_POST)
        return length <= EK_HTTP_MAX_POST_PATH;
    static const size_t kLineFrame = std::strlen("GET /") + std::strlen(" HTTP/1.0\r\n");
    return length + kLineFrame <= EK_HTTP_MAX_REQUEST_LINE;
}

int CamBuildStyleRead(const CamReadStyle& style, const std::string& path, const CamParamMap& params,
                      std::string& request)
{
    std::string built = path;
    if (style.namesKeys) {
        for (const auto& entry : params) {
            if (CamQueryAddKey(built, entry.first) != RET_CAMAPI_SUCCESS)
                return RET_CAMAPI_BAD_ARGUMENT;
        }
    }
    // A read is never split, so too many named keys refuse it as a whole.
    if (!CamRequestFits(CAM_METHOD_GET, built))
        return RET_CAMAPI_BAD_ARGUMENT;
    request = built;
    return RET_CAMAPI_SUCCESS;
}

int CamBuildStyleWrites(const CamWriteStyle& style, const std::string& path,
                        const CamParamMap& params, std::vector<std::string>& requests)
{
    // Cleared first, so a refusal cannot leave requests of an earlier call behind.
    requests.clear();
    if (params.empty() && !style.emptyMapSends)
        return RET_CAMAPI_SUCCESS;
    std::vector<std::pair<std::string, std::string>> pairs;
    // The pairs follow the order of the map's own keys, not of the rewritten names.
    for (const auto& entry : params)
        pairs.emplace_back(WriteKey(style, entry.first), entry.second);
    return BuildPairRequests(style.method, path, pairs, style.splitLong, requests);
}

int CamStyleRead(const CamGetFn& get, const CamReadStyle& style, const std::string& path,
                 CamParamMap& params, std::string* missing)
{
    if (params.empty() && !style.emptyMapSends)
        return RET_CAMAPI_SUCCESS;
    std::string request;
    int result = CamBuildStyleRead(style, path, params, request);
    if (result != RET_CAMAPI_SUCCESS)
        return result;
    std::string reply;
    result = get(request, &reply);
    if (result != RET_CAMAPI_SUCCESS)
        return result;
    return CamParamsFromReplyAs(style.reply, CamReplyWholeLines(reply), params, missing);
}

int CamStyleWrite(const CamSendFn& send, const CamWriteStyle& style, const std::string& path,
                  const CamParamMap& params)
{
    std::vector<std::string> requests;
    int result = CamBuildStyleWrites(style, path, params, requests);
    if (result != RET_CAMAPI_SUCCESS)
        return result;
    return CamSendAll(send, style.method, requests, style.sixIsSuccess);
}

int CamBuildListRequests(CAM_METHOD method, const std::string& path, const std::string& item,
                         const std::vector<std::string>& words, CAM_LIST_FORM form,
                         std::vector<std::string>& requests)
{
    requests.clear();
    if (words.empty())
        return RET_CAMAPI_SUCCESS;
    if (form == CAM_LIST_REPEAT) {
        std::vector<std::pair<std::string, std::string>> pairs;
        for (const std::string& word : words)
            pairs.emplace_back(item, word);
        return BuildPairRequests(method, path, pairs, true, requests);
    }
    // One item whose value joins the words with ","; a word holding "," would
    // read as two.
    std::vector<std::string> built;
    std::string joined;
    for (const std::string& word : words) {
        // An empty word is refused also because an empty joined marks below that no word is held
        // yet.
        if (word.empty() || word.find(',') != std::string::npos)
            return RET_CAMAPI_BAD_ARGUMENT;
        // Tries the word on the current list first. With room for two, a, b and c become
        // "item=a,b" and "item=c".
        std::string longer = joined.empty() ? word : joined + "," + word;
        std::string request = path;
        if (CamQueryAddPair(request, item, longer) != RET_CAMAPI_SUCCESS)
            return RET_CAMAPI_BAD_ARGUMENT;
        if (CamRequestFits(method, request)) {
            joined = longer;
            continue;
        }
        // Nothing is held that could be sent off first, so this word alone exceeds the limit.
        if (joined.empty())
            return RET_CAMAPI_BAD_ARGUMENT;
        request = path;
        // joined passed the safety check in an earlier round, so this cannot fail.
        CamQueryAddPair(request, item, joined);
        built.push_back(request);
        joined = word;
        request = path;
        CamQueryAddPair(request, item, joined);
        if (!CamRequestFits(method, request))
            return RET_CAMAPI_BAD_ARGUMENT;
    }
    // joined holds at least one word here, since words is not empty and each finished round leaves
    // it filled.
    std::string last = path;
    CamQueryAddPair(last, item, joined);
    built.push_back(last);
    requests = built;
    return RET_CAMAPI_SUCCESS;
}

int CamSendAll(const CamSendFn& send, CAM_METHOD method, const std::vector<std::string>& requests,
               bool sixIsSuccess)
{
    for (const std::string& request : requests) {
        int result = send(method, request, nullptr);
        // An accepted 6 also lets the remaining requests go out.
        if (result == RET_CAMAPI_HTTP_ERROR && sixIsSuccess)
            result = RET_CAMAPI_SUCCESS;
        // Requests sent before the failing one are not taken back.
        if (result != RET_CAMAPI_SUCCESS)
            return result;
    }
    return RET_CAMAPI_SUCCESS;
}

int CamWritePlan::Add(const CamWriteStyle& style, const std::string& path,
                      const CamParamMap& params, int settleSeconds)
{
    Step step = {style.method, {}, settleSeconds, style.sixIsSuccess};
    if (CamBuildStyleWrites(style, path, params, step.requests) != RET_CAMAPI_SUCCESS) {
        // The flag is never set again, so one refused Add blocks the plan even if later ones
        // succeed.
        ready_ = false;
        return RET_CAMAPI_BAD_ARGUMENT;
    }
    // A step without requests is stored too, which keeps the step index equal to the order of the
    // Add calls.
    steps_.push_back(step);
    return RET_CAMAPI_SUCCESS;
}

int CamWritePlan::AddRequest(CAM_METHOD method, const std::string& request, int settleSeconds,
                             bool sixIsSuccess)
{
    // Only the length is checked here; the caller must have built the query from safe words.
    if (!CamRequestFits(method, request)) {
        ready_ = false;
        return RET_CAMAPI_BAD_ARGUMENT;
    }
    steps_.push_back({method, {request}, settleSeconds, sixIsSuccess});
    return RET_CAMAPI_SUCCESS;
}

int CamWritePlan::Send(const CamSendFn& send, size_t* failed) const
{
    // Tested before the first step, so a refused plan sends nothing; failed is left untouched
    // then.
    if (!ready_)
        return RET_CAMAPI_BAD_ARGUMENT;
    for (size_t i = 0; i < steps_.size(); ++i) {
        const Step& step = steps_[i];
        int result = CamSendAll(send, step.method, step.requests, step.sixIsSuccess);
        if (result != RET_CAMAPI_SUCCESS) {
            if (failed != nullptr)
                *failed = i;
            return result;
        }
        // A step that sent nothing gives the camera nothing to apply, so it gets no pause.
        if (step.settleSeconds > 0 && !step.requests.empty())
            CamSettle(step.settleSeconds);
    }
    return RET_CAMAPI_SUCCESS;
}
