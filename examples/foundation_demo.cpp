// Uses the foundation the way a host program does: statements with escaped
// values, rows read back by column name, a system log entry, and a page
// fetched over HTTP from a small server of its own on 127.0.0.1.
#include "demo_common.h"

#include "foundation/ekdb.h"
#include "foundation/ekhttpclient.h"
#include "foundation/eklog.h"
#include "platform/kyvolog.h"

#include <cstdio>
#include <cstring>

namespace {

// Two round trips are checked: a text goes through SQL and must come back equal, and this page
// goes through a local server and the HTTP client and must come back byte for byte. The steps in
// each build on the ones before, while ok gathers their results for the exit code.
const char kPage[] = "<html><body>ekvane demo page</body></html>\n";

} // namespace

int main(int argc, char** argv)
{
    DemoArgs args;
    if (!DemoSetUp(argc, argv, args))
        return 2;
    printf("foundation\n");
    bool ok = true;

    // The apostrophe is the point of this name: put into the statement unescaped, it would end the
    // SQL literal early.
    std::string name = "Front door's camera";
    std::string escaped;
    ok &= DemoStep("escape a text with a quote", EKDBEscapeString(name, escaped) == 0);
    ok &= DemoStep("create a scratch table",
                   EKDBExecute("CREATE TABLE IF NOT EXISTS demo_note (key text, value text)") == 0);
    ok &= DemoStep("insert a row",
                   EKDBExecute("INSERT INTO demo_note (key, value) VALUES ('demo', '" + escaped +
                               "')") == 0);
    __tag_DBResult* raw = nullptr;
    ok &= DemoStep("select it back",
                   EKDBExecute("SELECT key, value FROM demo_note WHERE key = 'demo'", &raw) == 0);
    EKDBResultPtr result(raw);
    int row = 0;
    // The null test comes first, so a missing result gives false without reaching the row calls.
    // The field is compared with the unescaped name, since escaping must leave no trace in the
    // stored value.
    bool found = result && KYVODBNumRows(result.get()) == 1 &&
                 KYVODBFetchRow(result.get(), &row) == 0 &&
                 EKDBFieldText(result.get(), row, "value") == name;
    ok &= DemoStep("the text came back unchanged", found);
    ok &= DemoStep("drop the scratch table", EKDBExecute("DROP TABLE demo_note") == 0);

    EKLog(EK_LOG_CAMERA_ADD, "demo camera", "", "", "");
    std::vector<KYVOLogEntry> entries = KYVOLogRecent();
    // The newest entry is expected at the back; the empty test must come first because back() on
    // an empty vector is undefined.
    ok &= DemoStep("system log entry written",
                   !entries.empty() && entries.back().type == EK_LOG_CAMERA_ADD &&
                       entries.back().level == 1);

    // sizeof counts the closing zero byte, which is not sent: the array takes 44 bytes and
    // Content-Length says 43.
    DemoHttpServer server("HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
                          std::to_string(sizeof kPage - 1) + "\r\n\r\n" + kPage);
    ok &= DemoStep("start a local HTTP server on 127.0.0.1", server.port() > 0);
    EKHttpClient client("127.0.0.1", server.port(), "/index.html", "", "", 5);
    ok &= DemoStep("send a GET for /index.html", client.SendRequest(EK_HTTP_GET) == 0);
    int status = 0;
    ok &= DemoStep("the reply is 200 OK", client.CheckResponse(status) == 0 && status == 200);
    std::string type;
    ok &= DemoStep("its content type is text/html",
                   client.GetHttpContent(HTTP_CONTENT_TYPE, type) == 0 && type == "text/html");
    char page[1024];
    int length = client.ReadData(page, sizeof page);
    // ReadData's count is checked before memcmp, so a short read fails without comparing bytes
    // that were never filled in.
    ok &= DemoStep("the page came back whole",
                   length == static_cast<int>(sizeof kPage - 1) && memcmp(page, kPage, sizeof kPage - 1) == 0);
    // The server is joined before its request line is read, so its work is over by then.
    server.Join();
    ok &= DemoStep("the server saw GET /index.html HTTP/1.0",
                   server.requestLine() == "GET /index.html HTTP/1.0");
    return ok ? 0 : 1;
}
