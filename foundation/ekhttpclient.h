// The HTTP client for one request to a camera or a remote recorder. A GET is
// written by hand as HTTP/1.0 over the client's own buffered EKSocket, with
// Basic authorization; a POST goes through libcurl and keeps only the class of
// its status. Make one client per request:
//
//   EKHttpClient client(host, port, "cgi/x?a=1", user, password, 5);
//   if (client.SendRequest(EK_HTTP_GET) == 0 && client.CheckResponse(status) == 0) {
//       client.GetHttpContent(HTTP_CONTENT_LENGTH, length);
//       client.ReadData(body, sizeof body);
//   }
//
// A request is over when its deadline passes, whatever the peer sends: the
// connect, the head and the body reads together take at most the request
// time-out (the client's time-out unless set apart).
//
// Result codes (SendRequest, CheckResponse, GetHttpContent):
//   0 success
//   1 not ready yet, or a malformed header line
//   2 bad argument (GetHttpContent with an unknown key)
//   3 connection or transfer failure (a head cut before its empty line, the
//     deadline passed included); a refused path; every other POST failure
//   4 credentials refused (GET or POST answered 401)
//   5 not an HTTP/1.x reply, a status other than 2xx and 401 (for a POST:
//     a redirect)
//   6 the last response head had no such header
//
// A reply with a Content-Length ends there for the body readers, so a peer
// that keeps the connection open costs nothing after the body. A chunked
// reply (HTTP/1.1 servers send one even to an HTTP/1.0 request) reaches the
// body readers decoded; it ends with its last chunk.
#ifndef EKVANE_FOUNDATION_EKHTTPCLIENT_H
#define EKVANE_FOUNDATION_EKHTTPCLIENT_H

#include "platform/ekabi.h"

#include "foundation/ekchunkedreader.h"
#include "foundation/eksocket.h"

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>

// A fixed underlying type: callers may pass any int, which GetHttpContent refuses.
enum HTTP_MAP_KEY : int {
    HTTP_CONTENT_TYPE = 0,
    HTTP_CONTENT_LENGTH = 1,
};

// Every value other than EK_HTTP_GET selects a POST.
enum EK_HTTP_METHOD : int {
    EK_HTTP_GET = 0,
    EK_HTTP_POST = 1,
};

// The longest request a client sends whole; a longer one is refused, never
// sent cut short. A GET request line ("GET /", the path, " HTTP/1.0", CR LF)
// and a POST's path with its form body after "?" (leading "/" dropped).
const size_t EK_HTTP_MAX_REQUEST_LINE = 2047;
const size_t EK_HTTP_MAX_POST_PATH = 1023;

// Status 200 to 299 inclusive.
bool IsHttpSuccess(int status);
// libcurl write function that drops the reply body.
size_t DiscardHttpBody(void* data, size_t size, size_t count, void* user);

class EKHttpClient {
public:
    // path may start with any number of "/"; they are removed. A negative
    // time-out means none (and no request deadline).
    EKHttpClient(const std::string& host, int port, const std::string& path,
                 const std::string& user, const std::string& password, int timeout);

    // The total bound of a request in milliseconds (negative: none); by
    // default the time-out in seconds. Takes effect at the next SendRequest.
    void SetRequestTimeoutMs(long long millis);
    // Starts the request time anew from now: a stream read piece by piece
    // gives each piece its own deadline.
    void RestartDeadline();
    // Checked while waiting; true ends the request's waits (see EKSocket).
    void SetCancel(std::function<bool()> cancelled);
    virtual ~EKHttpClient();

    EKHttpClient(const EKHttpClient&) = delete;
    EKHttpClient& operator=(const EKHttpClient&) = delete;

    // GET: 0 when the request was written (the verdict on the reply is kept
    // for CheckResponse), 3 when connecting or writing failed or the path was
    // refused. POST: its result code, 0, 3, 4 or 5. A path holding CR, LF or NUL,
    // or one that does not fit the request, is refused with 3 and never sent;
    // so is a host that fails IsValidHost or a port that fails IsValidPort.
    int SendRequest(EK_HTTP_METHOD method);
    // The verdict of the last request; status gets the HTTP status of the
    // last GET's status line (0 when none was parsed).
    int CheckResponse(int& status);
    // A header of the last response head: 0 with its value, 1 before a head
    // was read, 2 for an unknown key, 6 when the head had no such header.
    int GetHttpContent(HTTP_MAP_KEY key, std::string& value);

    // Body access after a GET's head was read (-1 before); see EKSocket.
    int ReadData(char* buffer, int length);
    int WriteData(const char* buffer, int length);
    // Works in every state.
    int ReadToLineEnd(char* buffer, int size);
    // The body bytes the client's socket already holds, for scanning in
    // place, and taking some of them; see EKSocket (-1 and 0 before the head
    // was read).
    int PeekReadBuffer(const char** data, int wanted);
    int SkipReadBuffer(int count);

private:
    int SendRequestByGet();
    int SendRequestByPost();
    int CheckHttpResponse();
    int CheckContentType(bool& chunked);
    // Ends the body where the head's Content-Length says.
    void LimitBody();

    EKSocket m_socket;
    // The body reader of a chunked reply; null for a plain one.
    std::unique_ptr<EKChunkedReader> m_chunked;
    std::map<HTTP_MAP_KEY, std::string> m_headers;
    int m_state;        // 0 nothing sent, 1 request sent, 2 response head read
    int m_result;
    int m_httpStatus;
    int m_port;
    std::string m_host;
    std::string m_path; // without leading "/"
    std::string m_user;
    std::string m_password;
    long long m_requestMillis;  // negative: no deadline
    std::function<bool()> m_cancelled;
};

#endif
