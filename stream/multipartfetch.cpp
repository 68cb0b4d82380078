#include "stream/multipartfetch.h"

#include "foundation/ekhttpclient.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <utility>

namespace {

const int kLineLimit = 30;        // lines per header or boundary search
const int kHttpTimeoutSeconds = 10;
const unsigned kLineSize = 1024;
const unsigned kNameSize = 512;

} // namespace

// The whole parser state, the body buffer included, is one allocation made at
// construction and reused for every part.
struct MIME_PRIV {
    int connected;
    int contentLength;
    int front;
    int back;
    // The body of a part with a length was read; its line end and the next
    // boundary line are still on the connection.
    int boundaryPending;
    char frontText[MultipartFetch::kTextSize];
    char backText[MultipartFetch::kTextSize];
    unsigned char body[MultipartFetch::kBodyCapacity];
    char line[kLineSize];
    char contentType[kNameSize];
    char boundary[kNameSize];
    unsigned backLength;
    unsigned frontLength;
    unsigned contentTypeLength;
    unsigned partLength;
    unsigned boundaryLength;
    std::string host;
    std::string path;
    std::string user;
    std::string password;
    std::string port;
    std::function<bool()> cancelled;
    EKHttpClient* client;
};

namespace {

MIME_PRIV* MimePrivInit(const char* host, int port, const char* path, const char* user,
                        const char* password)
{
    MIME_PRIV* priv = new (std::nothrow) MIME_PRIV;
    if (!priv)
        return nullptr;
    priv->connected = 0;
    priv->contentLength = 0;
    priv->front = 0;
    priv->back = 0;
    priv->boundaryPending = 0;
    priv->frontText[0] = '\0';
    priv->backText[0] = '\0';
    priv->line[0] = '\0';
    priv->contentType[0] = '\0';
    priv->boundary[0] = '\0';
    priv->backLength = 0;
    priv->frontLength = 0;
    priv->contentTypeLength = 0;
    priv->partLength = 0;
    priv->boundaryLength = 0;
    priv->host = host ? host : "";
    priv->path = path ? path : "";
    priv->user = user ? user : "";
    priv->password = password ? password : "";
    priv->port = std::to_string(port);
    priv->client = nullptr;
    return priv;
}

void MimeLowerCase(char* text)
{
    for (unsigned i = 0; i < kLineSize && text[i]; ++i)
        text[i] = static_cast<char>(tolower(static_cast<unsigned char>(text[i])));
}

// Copies text into a buffer of size bytes, cut to fit; the stored length.
unsigned CopyCut(char* buffer, unsigned size, const char* text)
{
    size_t length = strlen(text);
    if (length > size - 1)
        length = size - 1;
    memcpy(buffer, text, length);
    buffer[length] = '\0';
    return static_cast<unsigned>(length);
}

// A decimal part length: an optional sign and digits. Negative values and
// values above the body capacity are refused.
bool ParseLength(const char* token, unsigned& length)
{
    long long value = strtoll(token, nullptr, 10);
    if (value < 0 || value > static_cast<long long>(MultipartFetch::kBodyCapacity))
        return false;
    length = static_cast<unsigned>(value);
    return true;
}

} // namespace

MultipartFetch::MultipartFetch(const char* host, int port, const char* path, const char* user,
                               const char* password)
    : priv_(nullptr)
{
    if (!host || port < 0)
        return;
    priv_ = MimePrivInit(host, port, path, user, password);
}

MultipartFetch::~MultipartFetch()
{
    if (!priv_)
        return;
    delete priv_->client;
    delete priv_;
}

void MultipartFetch::MarkDown()
{
    priv_->connected = 0;
}

int MultipartFetch::ReadLine()
{
    return priv_->client->ReadToLineEnd(priv_->line, static_cast<int>(kLineSize));
}

int MultipartFetch::InitialHttpClient()
{
    MIME_PRIV* p = priv_;
    delete p->client;
    p->client = nullptr;
    p->contentLength = 0;
    p->contentTypeLength = 0;
    p->partLength = 0;
    p->boundaryLength = 0;
    p->client = new (std::nothrow) EKHttpClient(p->host, atoi(p->port.c_str()), p->path, p->user,
                                                p->password, kHttpTimeoutSeconds);
    if (!p->client)
        return MF_FAIL;
    if (p->cancelled)
        p->client->SetCancel(p->cancelled);
    return MF_OK;
}

int MultipartFetch::VerifyHttpStatus()
{
    if (priv_->client->SendRequest(EK_HTTP_GET) != 0)
        return MF_IO_FAIL;
    int status = 0;
    switch (priv_->client->CheckResponse(status)) {
    case 0:
        return MF_OK;
    case 3:
        return MF_IO_FAIL;
    case 4:
        return MF_UNAUTHORIZED;
    case 5:
        return MF_HTTP_ERROR;
    default:
        return MF_FAIL;
    }
}

int MultipartFetch::GetMIMEInfo()
{
    MIME_PRIV* p = priv_;
    std::string value;
    if (p->client->GetHttpContent(HTTP_CONTENT_TYPE, value) != 0)
        return MF_FAIL;
    CopyCut(p->line, kLineSize, value.c_str());
    char* save = nullptr;
    char* kind = strtok_r(p->line, " :;=", &save);
    if (!kind || !strstr(kind, "multipart/x-mixed-replace"))
        return MF_NOT_MULTIPART;
    char* name = strtok_r(nullptr, ":;=", &save);
    if (!name || !strstr(name, "boundary"))
        return MF_NOT_MULTIPART;
    // Leading hyphens and quotes are skipped; the token ends at the next one.
    char* token = strtok_r(nullptr, "-\"", &save);
    if (!token)
        return MF_NOT_MULTIPART;
    std::string boundary = std::string("--") + token;
    p->boundaryLength = CopyCut(p->boundary, kNameSize, boundary.c_str());
    return MF_OK;
}

int MultipartFetch::SearchForBoundary(int failure)
{
    MIME_PRIV* p = priv_;
    for (int i = 0; i < kLineLimit; ++i) {
        int n = ReadLine();
        if (n < 0)
            return failure;
        if (n > 0 && strncmp(p->line, p->boundary, p->boundaryLength) == 0)
            return MF_OK;
    }
    return MF_NO_BOUNDARY;
}

int MultipartFetch::Connector()
{
    int result = InitialHttpClient();
    if (result == MF_OK)
        result = VerifyHttpStatus();
    if (result == MF_OK)
        result = GetMIMEInfo();
    // In the handshake any failure of the search counts as no boundary.
    if (result == MF_OK)
        result = SearchForBoundary(MF_NO_BOUNDARY);
    if (result == MF_OK)
        priv_->connected = 1;
    return result;
}

int MultipartFetch::SearchHeaderEnd(int failure)
{
    MIME_PRIV* p = priv_;
    for (int i = 0; i < kLineLimit; ++i) {
        int n = ReadLine();
        if (n < 0)
            return MF_IO_FAIL;
        if (n == 0)
            return MF_OK;
        p->backLength = CopyCut(p->backText, MultipartFetch::kTextSize, p->line);
        p->back = 1;
    }
    return failure;
}

int MultipartFetch::GetBodyInfo()
{
    MIME_PRIV* p = priv_;
    p->contentLength = 0;
    for (int i = 0; i < kLineLimit; ++i) {
        if (ReadLine() < 0)
            return MF_IO_FAIL;
        MimeLowerCase(p->line);
        char* save = nullptr;
        char* token = strtok_r(p->line, " :", &save);
        if (!token)
            continue;
        if (strncmp(token, "content-type", 12) == 0) {
            char* value = strtok_r(nullptr, " :", &save);
            if (!value)
                return MF_BAD_HEADER_FIRST;
            p->contentTypeLength = CopyCut(p->contentType, kNameSize, value);
            return MF_OK;
        }
        if (strncmp(token, "content-length", 14) == 0) {
            char* value = strtok_r(nullptr, " :", &save);
            if (!value || !ParseLength(value, p->partLength))
                return MF_BAD_HEADER_FIRST;
            p->contentLength = 1;
            // Length first: the content type must still come.
            for (int j = 0; j < kLineLimit; ++j) {
                if (ReadLine() < 0)
                    return MF_IO_FAIL;
                MimeLowerCase(p->line);
                char* save2 = nullptr;
                char* name = strtok_r(p->line, " :", &save2);
                if (!name || strncmp(name, "content-type", 12) != 0)
                    continue;
                char* type = strtok_r(nullptr, " :", &save2);
                if (!type)
                    return MF_BAD_HEADER_FIRST;
                p->contentTypeLength = CopyCut(p->contentType, kNameSize, type);
                return SearchHeaderEnd(MF_BAD_HEADER_FIRST);
            }
            return MF_BAD_HEADER_FIRST;
        }
        // Any other header line becomes the front text: name, colon, the
        // rest after the separator that ended the name, CR LF.
        snprintf(p->frontText, MultipartFetch::kTextSize, "%s:%s\r\n", token, save ? save : "");
        p->frontLength = static_cast<unsigned>(strlen(p->frontText));
        p->front = 1;
    }
    return MF_BAD_HEADER_FIRST;
}

int MultipartFetch::GetContentLen()
{
    MIME_PRIV* p = priv_;
    if (p->contentLength)
        return MF_OK;
    for (int i = 0; i < kLineLimit; ++i) {
        int n = ReadLine();
        if (n < 0)
            return MF_IO_FAIL;
        if (n == 0) {
            p->partLength = 0;
            return MF_OK;
        }
        MimeLowerCase(p->line);
        char* save = nullptr;
        char* token = strtok_r(p->line, " :", &save);
        if (!token)
            return MF_BAD_HEADER_SECOND;
        if (strncmp(token, "content-length", 14) == 0) {
            char* value = strtok_r(nullptr, " :", &save);
            if (!value || !ParseLength(value, p->partLength))
                return MF_BAD_HEADER_SECOND;
            p->contentLength = 1;
            return SearchHeaderEnd(MF_BAD_HEADER_SECOND);
        }
    }
    return MF_BAD_HEADER_SECOND;
}

// Reads a body up to the boundary, scanning the bytes the client already
// holds in place. Exactly the body and the boundary's own characters are
// taken from the connection; what follows stays for the next part's header.
// The outcome is that of comparing the held bytes with the boundary after
// each byte read: the first boundary ends the body, 2 MiB without one gives
// 11, and a stream that ends or fails first gives 4.
int MultipartFetch::GetBodyContent()
{
    MIME_PRIV* p = priv_;
    const unsigned blen = p->boundaryLength;
    const char* boundary = p->boundary;
    p->partLength = 0;
    if (blen == 0)
        return MF_NO_BOUNDARY;
    char* body = reinterpret_cast<char*>(p->body);
    unsigned held = 0;
    for (;;) {
        const char* data = nullptr;
        int got = p->client->PeekReadBuffer(&data, static_cast<int>(blen));
        if (got <= 0)
            return MF_IO_FAIL;
        // Only a boundary that ends within the body buffer counts.
        unsigned room = MultipartFetch::kBodyCapacity - held;
        unsigned scan = static_cast<unsigned>(got) < room ? static_cast<unsigned>(got) : room;
        const char* match = scan >= blen ? static_cast<const char*>(memmem(data, scan, boundary, blen))
                                         : nullptr;
        if (match) {
            unsigned before = held + static_cast<unsigned>(match - data);
            memcpy(body + held, data, static_cast<size_t>(match - data));
            p->client->SkipReadBuffer(static_cast<int>(match - data + blen));
            // The line end before the boundary is not part of the body.
            if (before == 0)
                return MF_NO_BOUNDARY;
            p->partLength =
                before >= 2 && body[before - 2] == '\r' ? before - 2 : before - 1;
            return MF_OK;
        }
        if (scan == room)
            return MF_NO_BOUNDARY;
        // A tail that could begin the boundary stays unread until the rest
        // of it has come; everything before it is body.
        unsigned keep = scan;
        unsigned from = scan >= blen ? scan - blen + 1 : 0;
        const char* candidate = static_cast<const char*>(memchr(data + from, boundary[0], scan - from));
        while (candidate) {
            unsigned at = static_cast<unsigned>(candidate - data);
            if (memcmp(candidate, boundary, scan - at) == 0) {
                keep = at;
                break;
            }
            candidate = at + 1 < scan ? static_cast<const char*>(
                                            memchr(candidate + 1, boundary[0], scan - at - 1))
                                      : nullptr;
        }
        memcpy(body + held, data, keep);
        p->client->SkipReadBuffer(static_cast<int>(keep));
        held += keep;
    }
}

int MultipartFetch::TestConnect()
{
    if (!priv_)
        return MF_NO_STATE;
    if (priv_->connected)
        return MF_OK;
    return Connector();
}

int MultipartFetch::NextPartInfo(unsigned int& partLength, char* type, unsigned int typeSize)
{
    if (!priv_)
        return MF_NO_STATE;
    if (!type || typeSize == 0)
        return MF_BAD_ARGUMENT;
    int result = MF_OK;
    if (!priv_->connected) {
        priv_->boundaryPending = 0;
        result = Connector();
    }
    // Each part, its body read included, has the request time of its own.
    if (result == MF_OK)
        priv_->client->RestartDeadline();
    // The boundary after the last body is looked for only now, so that a
    // part is handed over as soon as its body is in.
    if (result == MF_OK && priv_->boundaryPending)
        result = SearchForBoundary(MF_IO_FAIL);
    priv_->boundaryPending = 0;
    if (result == MF_OK)
        result = GetBodyInfo();
    if (result == MF_OK)
        result = GetContentLen();
    if (result == MF_OK && !priv_->contentLength)
        result = GetBodyContent();
    if (result != MF_OK) {
        MarkDown();
        return result;
    }
    partLength = priv_->partLength;
    CopyCut(type, typeSize, priv_->contentType);
    return MF_OK;
}

int MultipartFetch::FetchContent(unsigned char* buffer, unsigned int size)
{
    if (!priv_)
        return MF_NO_STATE;
    if (!buffer)
        return MF_BAD_ARGUMENT;
    MIME_PRIV* p = priv_;
    if (p->partLength > size)
        return MF_BUFFER_TOO_SMALL;
    if (p->contentLength && p->partLength != 0) {
        if (!p->client ||
            p->client->ReadData(reinterpret_cast<char*>(buffer), static_cast<int>(p->partLength)) !=
                static_cast<int>(p->partLength)) {
            MarkDown();
            return MF_IO_FAIL;
        }
        p->boundaryPending = 1;
        return MF_OK;
    }
    memcpy(buffer, p->body, p->partLength);
    return MF_OK;
}

void MultipartFetch::DropData()
{
    if (!priv_ || !priv_->contentLength || !priv_->client)
        return;
    MIME_PRIV* p = priv_;
    unsigned left = p->partLength;
    while (left > 0) {
        unsigned piece = left < MultipartFetch::kBodyCapacity ? left : MultipartFetch::kBodyCapacity;
        if (p->client->ReadData(reinterpret_cast<char*>(p->body), static_cast<int>(piece)) !=
            static_cast<int>(piece)) {
            MarkDown();
            return;
        }
        left -= piece;
    }
    if (SearchForBoundary(MF_IO_FAIL) != MF_OK)
        MarkDown();
}

void MultipartFetch::SetCancel(std::function<bool()> cancelled)
{
    if (!priv_)
        return;
    priv_->cancelled = cancelled;
    if (priv_->client)
        priv_->client->SetCancel(std::move(cancelled));
}

void MultipartFetch::SetReconnect()
{
    if (priv_)
        MarkDown();
}

namespace {

int FetchText(unsigned char* buffer, int flag, char* text, unsigned length)
{
    if (!flag || length == 0)
        return MF_OK;
    memcpy(buffer, text, length + 1);
    memset(text, 0, length);
    return MF_OK;
}

} // namespace

int MultipartFetch::FetchFrontOptContent(unsigned char* buffer)
{
    if (!priv_)
        return MF_NO_STATE;
    if (!buffer)
        return MF_BAD_ARGUMENT;
    return FetchText(buffer, priv_->front, priv_->frontText, priv_->frontLength);
}

int MultipartFetch::FetchBackOptContent(unsigned char* buffer)
{
    if (!priv_)
        return MF_NO_STATE;
    if (!buffer)
        return MF_BAD_ARGUMENT;
    return FetchText(buffer, priv_->back, priv_->backText, priv_->backLength);
}

int MultipartFetch::GetContentType(char* buffer, unsigned int size)
{
    if (!buffer || size == 0)
        return -1;
    if (!priv_) {
        buffer[0] = '\0';
        return 0;
    }
    CopyCut(buffer, size, priv_->contentType);
    return 0;
}
