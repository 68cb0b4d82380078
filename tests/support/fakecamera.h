// A fake IP camera on 127.0.0.1 for the driver tests, on top of the loopback
// HTTP server: routes by method, path and query to recorded replies or to
// callbacks, keeps a parameter store so that a write changes the next read,
// and logs every request (method, target, POST body, Authorization header).
//
//   FakeCamera camera;
//   camera.SetParam("V2_PORT_RTSP", "7070");
//   camera.ServeParamReads("GET", "/cgi-bin/cmd/system", "%k='%v'");
//   camera.ServeParamWrites("GET", "/cgi-bin/cmd/encoder");
//   camera.Route("GET", "/video.jpg", FakeReply::Jpeg(bytes));
//   ... driver on 127.0.0.1:camera.port() ...
//   camera.Requests()[0].target == "/cgi-bin/cmd/system?V2_PORT_RTSP"
//
// Replies can also come from recorded dialogues under tests/data/<vendor>/
// (LoadDialogue): a request line and the reply that answers it, side by side;
// blocks of one repeated target answer its requests in turn.
//
// Every vendor's parameter protocol is one ServeStore call with a
// FakeParamStyle: where the section comes from, which items are not
// parameters, the prefix the camera keeps on its names, the reply format.
// Query items and form bodies are decoded ("%XX", "+") before they are
// stored or looked up.
//
//   FakeParamStyle axis;                          // one CGI lists and updates
//   axis.groupItem = "group";
//   axis.keyPrefix = "root.";                     // "Image.I0.X=1" stores root.Image.I0.X
//   axis.ignored = {"action"};
//   camera.ServeStore("GET", "/axis-cgi/admin/param.cgi", axis);
//
//   FakeParamStyle sony;                          // ?inq=camera lists section "camera"
//   sony.sectionItem = "inq";
//   sony.listAll = true;
//   sony.join = "&";
//   camera.ServeStore("GET", "/command/inquiry.cgi", sony);
//   FakeParamStyle sonyWrite;                     // /command/camera.cgi?A=1 writes camera.A
//   sonyWrite.sectionFromPath = true;
//   camera.ServeStore("GET", "/command/camera.cgi", sonyWrite);
//
//   camera.RouteItem("GET", "/axis-cgi/admin/param.cgi", "action", "add", handler);
#ifndef EKVANE_TESTS_SUPPORT_FAKECAMERA_H
#define EKVANE_TESTS_SUPPORT_FAKECAMERA_H

#include "support/loopbackserver.h"

#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

// How the "\n" of a reply body go on the wire.
enum FAKE_LINE_END {
    FAKE_LF = 0,
    FAKE_CRLF = 1,
    FAKE_CR = 2,
};

// One part of a multipart stream. The part's head is: the lines of before,
// "Content-Type: " type (left out when type is empty), "Content-Length: " the
// body's size (when withLength), the lines of after, then the empty line.
struct FakePart {
    std::string body;
    std::string type = "image/jpeg";
    std::vector<std::string> before;   // e.g. "Motion-Event: 1"
    std::vector<std::string> after;    // e.g. "Pragma: trigger=motion"
    bool withLength = true;
};

struct FakeReply {
    std::string statusLine = "HTTP/1.0 200 OK";
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    FAKE_LINE_END lineEnd = FAKE_LF;
    bool contentLength = true;     // add Content-Length (of the converted body)
    long long declaredLength = -1; // >= 0: the Content-Length to claim instead
    std::string raw;               // non-empty: sent exactly, nothing else
    bool keepAlive = false;        // the connection stays open after the reply

    static FakeReply Ok(const std::string& body, const std::string& contentType = "text/plain");
    static FakeReply Status(int status, const std::string& reason);
    static FakeReply Raw(const std::string& bytes);
    static FakeReply Jpeg(const std::string& bytes);
    // An MJPEG stream (multipart/x-mixed-replace) of the parts, each with its
    // own Content-Length unless withLength is false, each followed by the
    // boundary line; the stream ends with the connection.
    static FakeReply Multipart(const std::vector<std::string>& parts, bool withLength = true,
                               const std::string& partType = "image/jpeg");
    // The same with parts of their own heads; every line of the stream after
    // the reply head (boundaries, part heads, the end of each body) ends with
    // partLineEnd, so FAKE_CR gives a stream of CR-only line ends.
    static FakeReply Multipart(const std::vector<FakePart>& parts,
                               FAKE_LINE_END partLineEnd = FAKE_CRLF);
    // HTTP/1.1 with "Connection: keep-alive": after the body the connection
    // stays open and a further request on it is answered too.
    FakeReply& KeepAlive();
    FakeReply& LineEnd(FAKE_LINE_END end);
    FakeReply& Header(const std::string& name, const std::string& value);
    FakeReply& NoContentLength();
    // The whole reply as it goes on the wire.
    std::string Bytes() const;
};

// How ServeStore reads a request and answers it. A section names a
// namespace: key K of section S is stored as "S.K" and listed as K. A group
// only selects: a listing of group G shows every stored key that begins with
// keyPrefix + G, by its full name.
struct FakeParamStyle {
    std::string sectionItem;          // the query item naming the section ("section", "inq", "Func")
    bool sectionFromPath = false;     // the path's last name without extension ("camera.cgi": "camera")
    std::string groupItem;            // the query item naming a group to list ("group")
    std::string keyPrefix;            // put before a stored key that lacks it ("root.")
    std::string writeStrip;           // taken off the front of every request key first ("OidTR")
    std::set<std::string> ignored;    // items that are neither keys nor pairs ("action", "Kind")
    bool stores = true;               // false: "k=v" items are not stored (a read-only CGI)
    bool listAll = false;             // a read lists the whole section, not only the keys named
    std::string format = "%k=%v";     // one reply item; "%k" the key, "%v" the value
    std::string join = "\n";          // between reply items ("&" for pairs)
    std::string end = "\n";           // after the last item
    FAKE_LINE_END lineEnd = FAKE_LF;  // how every "\n" of the reply goes on the wire
    // The body when nothing is listed: "OK" after a write (an empty body
    // reads as a failure to the drivers); "" makes an empty listing fail.
    std::string emptyBody = "OK\n";
    bool fixedReply = false;          // every request gets reply instead

    FakeReply reply;
};

// One request as the camera saw it.
struct FakeCameraRequest {
    std::string method;
    std::string target;         // as on the request line
    std::string path;           // target before "?"
    std::string query;          // target after "?" (empty without one)
    std::string body;           // POST body
    std::string authorization;  // Authorization header, empty when absent
    std::string head;           // the request head as received
    bool hasHost = false;       // whether a Host header came

    // The decoded value of the first query item (then form item) of that
    // name, "" for a bare item; false when there is none.
    bool Item(const std::string& name, std::string* value = nullptr) const;
};

class FakeCamera {
public:
    using Handler = std::function<FakeReply(const FakeCameraRequest&)>;

    FakeCamera();
    int port() const { return server_.port(); }
    bool listening() const { return server_.listening(); }

    // method empty: any. Route answers every query of the path; RouteQuery
    // only that exact query. Later routes are tried after earlier ones.
    void Route(const std::string& method, const std::string& path, const FakeReply& reply);
    void Route(const std::string& method, const std::string& path, Handler handler);
    void RouteQuery(const std::string& method, const std::string& path, const std::string& query,
                    const FakeReply& reply);
    // Only requests whose query or form holds the item (decoded) with that
    // value; an empty value takes the item with any value or none.
    void RouteItem(const std::string& method, const std::string& path, const std::string& item,
                   const std::string& value, Handler handler);
    void RouteItem(const std::string& method, const std::string& path, const std::string& item,
                   const std::string& value, const FakeReply& reply);
    // The reply when no route matches (404 unless set).
    void SetFallback(const FakeReply& reply);

    // The parameter store.
    void SetParam(const std::string& key, const std::string& value);
    std::string Param(const std::string& key) const;
    bool HasParam(const std::string& key) const;
    void EraseParam(const std::string& key);
    std::map<std::string, std::string> Params() const;

    // The parameter protocol of one path, as style says: "k=v" items (query
    // and form) are stored, bare items name keys to list.
    void ServeStore(const std::string& method, const std::string& path, const FakeParamStyle& style);
    // The reply ServeStore gives, for tests of the style itself.
    FakeReply StoreReply(const FakeCameraRequest& request, const FakeParamStyle& style);

    // Reads: each query item without "=" names a key; the reply has one line
    // per known key, in the order named, made from format ("%k" the key,
    // "%v" its value), joined by the line end. Unknown keys are left out.
    void ServeParamReads(const std::string& method, const std::string& path,
                         const std::string& format, FAKE_LINE_END lineEnd = FAKE_LF);
    // One CGI for both, as many cameras have: "k=v" items are stored (except
    // the ignored ones), bare keys answered as ServeParamReads does.
    void ServeParams(const std::string& method, const std::string& path, const std::string& format,
                     FAKE_LINE_END lineEnd = FAKE_LF, const std::set<std::string>& ignored = {});
    // Group listing: every stored key that begins with prefix + the value of
    // the query item groupItem ("group") is listed with format.
    void ServeGroupReads(const std::string& method, const std::string& path,
                         const std::string& groupItem, const std::string& prefix,
                         const std::string& format, FAKE_LINE_END lineEnd = FAKE_LF);
    // Writes: every "k=v" item of the query (a POST: of the body) is stored,
    // except the items named in ignored; the reply is reply.
    void ServeParamWrites(const std::string& method, const std::string& path,
                          const std::set<std::string>& ignored = {},
                          const FakeReply& reply = FakeReply::Ok("OK\n"));

    // A recorded dialogue file: blocks of "> METHOD TARGET" followed by the
    // reply's lines "< ..." (head lines, an empty "<" line, body lines);
    // "# ..." lines are comments, "@ crlf" / "@ cr" / "@ lf" set how the body
    // lines are joined (CR LF by default). Each target becomes an exact route;
    // when several blocks share a target, its requests get them in turn and
    // the last block answers every request after them. false when the file
    // cannot be read or holds no block.
    bool LoadDialogue(const std::string& file);

    std::vector<FakeCameraRequest> Requests() const;
    void ClearRequests();
    bool WaitForRequests(size_t n, int timeoutMs) const;
    LoopbackHttpServer& server() { return server_; }

    // The path of a file under tests/data/.
    static std::string DataPath(const std::string& relative);
    // A port of 127.0.0.1 that refuses connections for the rest of the
    // program; no parallel test program can take it meanwhile.
    static int ClosedPort();

private:
    struct RouteEntry {
        std::string method;
        std::string path;
        bool anyQuery;
        std::string query;
        Handler handler;
        std::string item;       // non-empty: RouteItem
        std::string itemValue;
    };
    LoopbackHttpReply Answer(const LoopbackRequest& request);

    mutable std::mutex mutex_;
    std::vector<RouteEntry> routes_;
    FakeReply fallback_;
    std::map<std::string, std::string> params_;
    std::vector<FakeCameraRequest> log_;
    LoopbackHttpServer server_;   // last: its threads stop before the rest goes
};

// Splits a query into its "&" items.
std::vector<std::string> FakeQueryItems(const std::string& query);
// Decodes "%XX" and "+" of a query or form text; a "%" without two hex
// digits stays as it is.
std::string FakeDecode(const std::string& text);

#endif
