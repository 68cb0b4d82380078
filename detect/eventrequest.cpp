/*
 * Asks a camera one question with an HTTP GET and searches the first lines of its text reply for a
 * key. AskCamera hands back a client placed at the body, or null, and the callers read lines from
 * it and cut them up with strtok_r. CheckHttpReqResp keeps failure and "not found" apart,
 * SendHttpReqAndCheckResp folds both into false, and SendHttpReqAndGetResp copies the value out. A
 * unique_ptr owns the client, so it is destroyed on every return.
 */
#include "detect/eventrequest.h"

#include "camera/camera.h"
#include "foundation/ekhttpclient.h"

#include <cstring>
#include <memory>
#include <strings.h>

namespace {

const int kLineSize = 1024;
const int kMaxLines = 10;

bool KeyMatches(const char* token, const std::string& key)
{
    return key.empty() || strcasecmp(token, key.c_str()) == 0;
}

bool ValueMatches(const char* token, const std::string& value)
{
    // Compares only as many characters as are wanted: "H" accepts "high", and an empty value
    // accepts any token.
    return strncasecmp(token, value.c_str(), value.size()) == 0;
}

// The request and the reply head: the client positioned at the body, or null.
std::unique_ptr<EKHttpClient> AskCamera(Camera* camera, const std::string& path)
{
    if (camera == nullptr)
        return nullptr;
    std::unique_ptr<EKHttpClient> client(new EKHttpClient(camera->GetHost(), camera->GetPort(),
                                                          path, camera->GetUsername(),
                                                          camera->GetPassword(), 10));
    int status = 0;
    if (client->SendRequest(EK_HTTP_GET) != 0 || client->CheckResponse(status) != 0)
        return nullptr;
    std::string type;
    if (client->GetHttpContent(HTTP_CONTENT_TYPE, type) != 0)
        return nullptr;
    char text[kLineSize];
    // strtok_r writes into its input, so it gets a copy; strncpy leaves a full copy unterminated,
    // hence the NUL set below.
    std::strncpy(text, type.c_str(), sizeof(text) - 1);
    text[sizeof(text) - 1] = '\0';
    char* save = nullptr;
    const char* first = strtok_r(text, " :;=", &save);
    // "text/plain; charset=x" gives the token "text/plain" and passes on its first four letters;
    // "image/jpeg" gives null.
    if (first == nullptr || strncasecmp(first, "text", 4) != 0)
        return nullptr;
    return client;
}

} // namespace

int CheckHttpReqResp(Camera* camera, const std::string& path, const std::string& key,
                     const std::string& value, bool& found)
{
    // Cleared before the request, so a caller that gets -1 also finds false here.
    found = false;
    std::unique_ptr<EKHttpClient> client = AskCamera(camera, path);
    if (!client)
        return -1;
    char line[kLineSize];
    for (int n = 0; n < kMaxLines; ++n) {
        // A read error ends the search like the end of the body: the result is 0 with what was
        // found so far, where SendHttpReqAndGetResp returns -1.
        if (client->ReadToLineEnd(line, sizeof(line)) <= 0)
            break;
        char* save = nullptr;
        const char* name = strtok_r(line, " :=", &save);
        if (name == nullptr)
            break;
        // A skipped line still counts towards kMaxLines.
        if (!KeyMatches(name, key))
            continue;
        const char* token = strtok_r(nullptr, " ", &save);
        if (token == nullptr)
            break;
        if (ValueMatches(token, value))
            found = true;
    }
    return 0;
}

bool SendHttpReqAndCheckResp(Camera* camera, std::string path, std::string key, std::string value)
{
    bool found = false;
    return CheckHttpReqResp(camera, path, key, value, found) == 0 && found;
}

int SendHttpReqAndGetResp(Camera* camera, std::string path, std::string key, std::string& value)
{
    std::unique_ptr<EKHttpClient> client = AskCamera(camera, path);
    if (!client)
        return -1;
    char line[kLineSize];
    for (int n = 0; n < kMaxLines; ++n) {
        int got = client->ReadToLineEnd(line, sizeof(line));
        if (got < 0)
            return -1;
        if (got == 0)
            return 0;
        char* save = nullptr;
        const char* name = strtok_r(line, " :=", &save);
        if (name == nullptr)
            return -1;
        if (!KeyMatches(name, key))
            continue;
        // With the quote as a separator, "key='abc'" yields abc without its quotes.
        const char* token = strtok_r(nullptr, " '", &save);
        if (token == nullptr)
            return -1;
        value = token;
    }
    return 0;
}
