#include "foundation/ekhttpclient.h"

#include "foundation/ekdiag.h"
#include "foundation/hostcheck.h"
#include "foundation/ekutils.h"
#include "platform/ekclock.h"
#include "platform/kyvocurl.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <curl/curl.h>
#include <memory>
#include <mutex>
#include <strings.h>
#include <utility>

namespace {

// Lines of a request or a response head are handled in buffers of this size:
// at most 2047 characters and the NUL.
const int LINE_BUFFER = static_cast<int>(EK_HTTP_MAX_REQUEST_LINE) + 1;
// The head of a response ends after this many header lines even without its
// empty line; what follows goes to the body reader.
const int MAX_HEADER_LINES = 30;

// The first field of text at or after from, fields being separated by any of
// the characters of set: [begin, end). false when there is none.
bool NextField(const std::string& text, size_t from, const char* set, size_t& begin, size_t& end)
{
    begin = text.find_first_not_of(set, from);
    if (begin == std::string::npos)
        return false;
    end = text.find_first_of(set, begin);
    if (end == std::string::npos)
        end = text.size();
    return true;
}

// Leading decimal digits; 0 when there are none.
int LeadingNumber(const std::string& text)
{
    long long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            break;
        value = value * 10 + (c - '0');
        if (value > 1000000000)
            break;
    }
    return static_cast<int>(value);
}

void InitCurlOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// libcurl's progress function: a true cancel check ends the transfer.
int CancelledTransfer(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    const std::function<bool()>* cancelled = static_cast<const std::function<bool()>*>(user);
    return (*cancelled)() ? 1 : 0;
}

// libcurl's header function: notes whether the last reply head reached its
// empty line. libcurl takes a head the peer cut off as complete.
size_t NoteHeadEnd(char* data, size_t size, size_t count, void* user)
{
    bool* ended = static_cast<bool*>(user);
    size_t length = size * count;
    if (length >= 5 && strncmp(data, "HTTP/", 5) == 0)
        *ended = false;
    else if ((length == 2 && data[0] == '\r' && data[1] == '\n') || (length == 1 && data[0] == '\n'))
        *ended = true;
    return length;
}

struct CurlDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};

} // namespace

bool IsHttpSuccess(int status)
{
    return status >= 200 && status <= 299;
}

size_t DiscardHttpBody(void*, size_t size, size_t count, void*)
{
    return size * count;
}

EKHttpClient::EKHttpClient(const std::string& host, int port, const std::string& path,
                           const std::string& user, const std::string& password, int timeout)
    : m_state(0), m_result(1), m_httpStatus(0), m_port(port), m_host(host), m_user(user),
      m_password(password),
      m_requestMillis(timeout < 0 ? -1 : static_cast<long long>(timeout) * 1000)
{
    m_socket.SetSocketInfo(host, port, timeout, true);
    size_t start = path.find_first_not_of('/');
    m_path = start == std::string::npos ? std::string() : path.substr(start);
}

EKHttpClient::~EKHttpClient()
{
    m_socket.DisConnect();
}

void EKHttpClient::SetRequestTimeoutMs(long long millis)
{
    m_requestMillis = millis < 0 ? -1 : millis;
}

void EKHttpClient::RestartDeadline()
{
    // A deadline of 0 would mean none: a request time of 0 ends at once.
    m_socket.SetDeadline(m_requestMillis < 0 ? 0 : EKMonotonicMicros() + m_requestMillis * 1000 + 1);
}

void EKHttpClient::SetCancel(std::function<bool()> cancelled)
{
    m_cancelled = cancelled;
    m_socket.SetCancel(std::move(cancelled));
}

int EKHttpClient::SendRequest(EK_HTTP_METHOD method)
{
    // A host such as "10.0.0.5:81/x#" would send the request, and the
    // credentials with it, to another port and path than the caller's.
    if (!IsValidHost(m_host)) {
        EKLOGERR("Refused a request to an invalid host of %zu bytes", m_host.size());
        if (method != EK_HTTP_GET)
            m_result = 3;
        return 3;
    }
    if (!IsValidPort(m_port)) {
        EKLOGERR("Refused a request to port %d", m_port);
        if (method != EK_HTTP_GET)
            m_result = 3;
        return 3;
    }
    if (method == EK_HTTP_GET)
        return SendRequestByGet();
    return SendRequestByPost();
}

int EKHttpClient::SendRequestByGet()
{
    // A line break or NUL in the path would end the request line early and
    // let the rest pass as headers of the caller's choosing.
    if (HasLineBreakOrNul(m_path)) {
        EKLOGERR("Refused a request path holding a line break or NUL");
        return 3;
    }
    std::string head = "GET /" + m_path + " HTTP/1.0\r\n";
    if (head.size() > static_cast<size_t>(LINE_BUFFER - 1)) {
        EKLOGERR("Refused a request line of %zu bytes", head.size());
        return 3;
    }
    if (!m_user.empty() || !m_password.empty()) {
        std::string joined = m_user + ":" + m_password;
        std::unique_ptr<char, decltype(&free)> encoded(HttpBase64Encode(joined.c_str()), &free);
        if (!encoded) {
            EKLOGERR("Out of memory");
            return 3;
        }
        std::string line = std::string("Authorization: Basic ") + encoded.get() + "\r\n";
        if (line.size() > static_cast<size_t>(LINE_BUFFER - 1)) {
            EKLOGERR("Refused an authorization line of %zu bytes", line.size());
            return 3;
        }
        head += line;
    }
    head += "\r\n";

    m_chunked.reset();
    RestartDeadline();
    if (m_socket.BuildConnect() != 0)
        return 3;
    // The whole head in one write: the same bytes as line by line, without
    // small segments held back by the peer's delayed acknowledgement.
    size_t sent = 0;
    while (sent < head.size()) {
        int written = m_socket.WriteData(head.data() + sent, static_cast<int>(head.size() - sent));
        if (written <= 0)
            return 3;
        sent += static_cast<size_t>(written);
    }
    m_state = 1;
    m_result = CheckHttpResponse();
    return 0;
}

int EKHttpClient::CheckHttpResponse()
{
    m_httpStatus = 0;
    if (m_state != 1)
        return 1;
    char line[LINE_BUFFER];
    if (m_socket.ReadToLineEnd(line, sizeof line) < 0)
        return 3;
    std::string text(line);
    size_t begin = 0;
    size_t end = 0;
    if (!NextField(text, 0, " ", begin, end))
        return 3;
    if (text.compare(begin, 8, "HTTP/1.0") != 0 && text.compare(begin, 8, "HTTP/1.1") != 0)
        return 5;
    size_t statusBegin = 0;
    if (!NextField(text, end, " ", statusBegin, end))
        return 3;
    m_httpStatus = LeadingNumber(text.substr(statusBegin, end - statusBegin));

    bool chunked = false;
    int headers = CheckContentType(chunked);
    if (headers != 0)
        return headers;
    if (!IsHttpSuccess(m_httpStatus))
        return m_httpStatus == 401 ? 4 : 5;
    return 0;
}

int EKHttpClient::CheckContentType(bool& chunked)
{
    m_headers.clear();
    m_chunked.reset();
    chunked = false;
    char line[LINE_BUFFER];
    for (int count = 0; count < MAX_HEADER_LINES; ++count) {
        int length = m_socket.ReadToLineEnd(line, sizeof line);
        if (length < 0)
            return 3;
        // A head that the stream cut before its empty line is a failed
        // transfer, not a reply.
        if (m_socket.StreamEnded())
            return 3;
        if (length == 0)
            break;
        std::string text(line, static_cast<size_t>(length));
        size_t begin = 0;
        size_t end = 0;
        if (!NextField(text, 0, " :;=", begin, end))
            return 1;
        // A name that merely begins with one of the two counts as that header.
        const char* field = text.c_str() + begin;
        size_t fieldLength = end - begin;
        if (fieldLength == 17 && strncasecmp(field, "transfer-encoding", 17) == 0 &&
            strcasestr(text.c_str() + end, "chunked") != nullptr) {
            chunked = true;
            continue;
        }
        HTTP_MAP_KEY key;
        if (fieldLength >= 12 && strncasecmp(field, "content-type", 12) == 0)
            key = HTTP_CONTENT_TYPE;
        else if (fieldLength >= 14 && strncasecmp(field, "content-length", 14) == 0)
            key = HTTP_CONTENT_LENGTH;
        else
            continue;
        // The value is what follows the character that ended the name.
        if (end + 1 >= text.size())
            return 1;
        m_headers.insert(std::make_pair(key, Trim(text.substr(end + 1), " ")));
    }
    m_state = 2;
    // The chunks carry their own lengths; a Content-Length beside them is
    // not the body's.
    if (chunked)
        m_chunked.reset(new EKChunkedReader(m_socket));
    else
        LimitBody();
    return 0;
}

void EKHttpClient::LimitBody()
{
    std::map<HTTP_MAP_KEY, std::string>::const_iterator length = m_headers.find(HTTP_CONTENT_LENGTH);
    if (length == m_headers.end() || length->second.empty() || length->second[0] < '0' ||
        length->second[0] > '9')
        return;
    // A stream of parts goes on past any length its head names.
    std::map<HTTP_MAP_KEY, std::string>::const_iterator type = m_headers.find(HTTP_CONTENT_TYPE);
    if (type != m_headers.end() && strncasecmp(type->second.c_str(), "multipart/", 10) == 0)
        return;
    long long count = 0;
    for (char c : length->second) {
        if (c < '0' || c > '9')
            break;
        count = count * 10 + (c - '0');
        if (count > INT_MAX)
            return;
    }
    m_socket.LimitRead(count);
}

int EKHttpClient::SendRequestByPost()
{
    m_result = 3;
    if (HasLineBreakOrNul(m_path)) {
        EKLOGERR("Refused a request path holding a line break or NUL");
        return m_result;
    }
    // A cut path would post different parameters than asked for.
    if (m_path.size() > EK_HTTP_MAX_POST_PATH) {
        EKLOGERR("Refused a request path of %zu bytes", m_path.size());
        return m_result;
    }
    size_t start = m_path.find_first_not_of('?');
    if (start == std::string::npos)
        return m_result;
    size_t question = m_path.find('?', start);
    if (question == std::string::npos)
        return m_result;
    std::string url = "http://" + UrlHost(m_host) + ":" + itos(m_port) + "/" +
                      m_path.substr(start, question - start);
    std::string body = m_path.substr(question + 1);

    InitCurlOnce();
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl)
        return m_result;
    CURL* handle = curl.get();
    bool headEnded = false;
    bool ok = KYVOCurlCloseOnExec(handle) &&
              curl_easy_setopt(handle, CURLOPT_URL, url.c_str()) == CURLE_OK &&
              curl_easy_setopt(handle, CURLOPT_POSTFIELDS, body.c_str()) == CURLE_OK &&
              curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, DiscardHttpBody) == CURLE_OK &&
              curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, NoteHeadEnd) == CURLE_OK &&
              curl_easy_setopt(handle, CURLOPT_HEADERDATA, &headEnded) == CURLE_OK &&
              curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
              // The camera is reached directly, never through a proxy named
              // by the environment.
              curl_easy_setopt(handle, CURLOPT_PROXY, "") == CURLE_OK;
    if (ok && m_requestMillis >= 0) {
        // A time-out of 0 does not wait, as for a GET.
        long millis = m_requestMillis > 0 ? static_cast<long>(m_requestMillis) : 1L;
        ok = curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, millis) == CURLE_OK;
    }
    if (ok && m_cancelled) {
        ok = curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, CancelledTransfer) == CURLE_OK &&
             curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &m_cancelled) == CURLE_OK &&
             curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L) == CURLE_OK;
    }
    if (ok && (!m_user.empty() || !m_password.empty())) {
        ok = curl_easy_setopt(handle, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC)) == CURLE_OK &&
             curl_easy_setopt(handle, CURLOPT_USERNAME, m_user.c_str()) == CURLE_OK &&
             curl_easy_setopt(handle, CURLOPT_PASSWORD, m_password.c_str()) == CURLE_OK;
    }
    if (!ok || KYVOCurlPerform(handle) != CURLE_OK)
        return m_result;
    // A head cut before its empty line is a failed transfer, as for a GET.
    if (!headEnded) {
        EKLOGERR("Refused a reply head cut before its end");
        return m_result;
    }
    long status = 0;
    if (curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK)
        return m_result;
    if (status == 401) {
        m_result = 4;
        return m_result;
    }
    // A redirect is the peer's answer to the form (cameras send one for a
    // form they took): an error status, as for a GET, not a failed exchange.
    if (status >= 300 && status < 400) {
        m_result = 5;
        return m_result;
    }
    if (!IsHttpSuccess(static_cast<int>(status)))
        return m_result;
    m_state = 1;
    m_result = 0;
    return m_result;
}

int EKHttpClient::CheckResponse(int& status)
{
    status = m_httpStatus;
    return m_result;
}

int EKHttpClient::GetHttpContent(HTTP_MAP_KEY key, std::string& value)
{
    if (key != HTTP_CONTENT_TYPE && key != HTTP_CONTENT_LENGTH)
        return 2;
    if (m_state != 2)
        return 1;
    std::map<HTTP_MAP_KEY, std::string>::const_iterator found = m_headers.find(key);
    if (found == m_headers.end())
        return 6;
    value = found->second;
    return 0;
}

int EKHttpClient::ReadData(char* buffer, int length)
{
    if (m_state != 2)
        return -1;
    if (m_chunked)
        return m_chunked->ReadData(buffer, length);
    return m_socket.ReadData(buffer, length);
}

int EKHttpClient::WriteData(const char* buffer, int length)
{
    if (m_state != 2)
        return -1;
    return m_socket.WriteData(buffer, length);
}

int EKHttpClient::ReadToLineEnd(char* buffer, int size)
{
    if (m_chunked)
        return m_chunked->ReadToLineEnd(buffer, size);
    return m_socket.ReadToLineEnd(buffer, size);
}

int EKHttpClient::PeekReadBuffer(const char** data, int wanted)
{
    if (m_state != 2)
        return -1;
    if (m_chunked)
        return m_chunked->PeekReadBuffer(data, wanted);
    return m_socket.PeekReadBuffer(data, wanted);
}

int EKHttpClient::SkipReadBuffer(int count)
{
    if (m_state != 2)
        return 0;
    if (m_chunked)
        return m_chunked->SkipReadBuffer(count);
    return m_socket.SkipReadBuffer(count);
}
