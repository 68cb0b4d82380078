/*
 * Builds and sends mails to small SMTP servers on the loopback address. A KYVO_MAIL holds the
 * settings, KYVOMailFillSMTPStruct turns it into a KYVOSMTP, subject and body are added as heap
 * copies, and KYVOSMTPSendEmail sends the result; each struct is then released by its own free
 * function. The sender may keep its connection open for a later mail, and the later tests pin what
 * that must not lead to: a TLS mail sent in clear, other threads held up, or a forked child
 * speaking on its parent's session. KYVOMailCloseIdle ends the kept connection before those tests
 * read their final results.
 */
#include "platform/kyvomail.h"

#include "platform/kyvodb.h"
#include "platform/syslogsink.h"
#include "platform/zumtexec.h"
#include "support/childprocess.h"
#include "support/mailpeers.h"
#include "support/scriptedserver.h"
#include "support/startedprogram.h"
#include "support/testdb.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <memory>
#include <set>
#include <string>
#include <vector>

TEST(KyvoMail, Base64OfBytes)
{
    struct Case {
        std::string data;
        const char* encoded;
    } cases[] = {{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"},
                 {std::string("\xff\x00\xfe", 3), "/wD+"}};
    for (const Case& c : cases) {
        char* out = SzBase64Encode(c.data.data(), static_cast<int>(c.data.size()));
        ASSERT_NE(nullptr, out);
        EXPECT_STREQ(c.encoded, out);
        // The caller owns the encoded text and releases it with free.
        free(out);
    }
    EXPECT_EQ(nullptr, SzBase64Encode(nullptr, 1));
}

TEST(KyvoMail, FillTakesBothRecipientsAndRefusesUnsafeNames)
{
    KYVO_MAIL mail = {};
    mail.server = strdup("127.0.0.1");
    mail.email = strdup("a@example.org");
    mail.email2 = strdup("b@example.org");
    KYVOSMTP smtp = {};
    ASSERT_EQ(0, KYVOMailFillSMTPStruct(&smtp, &mail, "nas - Kyvoplex Ekvane", 0));
    ASSERT_NE(nullptr, smtp.to);
    EXPECT_EQ(2, smtp.to->nItem);
    EXPECT_EQ(1, smtp.from->nItem);
    KYVOSMTPFreeKYVOSMTP(&smtp);
    // Freeing the same struct again must do nothing, so the first call has to null the pointers it
    // releases.
    KYVOSMTPFreeKYVOSMTP(&smtp);
    EXPECT_EQ(nullptr, smtp.to);

    for (const char* server : {"host/path", "user@host", "a b", "h?x", ""}) {
        free(mail.server);
        mail.server = strdup(server);
        EXPECT_EQ(-1, KYVOMailFillSMTPStruct(&smtp, &mail, "", 0)) << server;
        // A failed fill must also leave a struct that can be freed, and that is then filled again
        // for the next name.
        KYVOSMTPFreeKYVOSMTP(&smtp);
    }
    KYVOMailFree(&mail);
    KYVOMailFree(&mail);
    EXPECT_EQ(nullptr, mail.server);
}

TEST(KyvoMail, SendRefusesAHeaderLineBreak)
{
    KYVO_MAIL mail = {};
    mail.server = strdup("127.0.0.1");
    mail.port = 1;
    mail.email = strdup("a@example.org");
    KYVOSMTP smtp = {};
    ASSERT_EQ(0, KYVOMailFillSMTPStruct(&smtp, &mail, "", 0));
    // The CR LF would end the Subject header and make the rest a Bcc header of its own, adding a
    // recipient.
    smtp.subject = strdup("s\r\nBcc: c@example.org");
    // The callback has no captures, so it can reach this variable only because it is static; that
    // is also why it is cleared before use.
    static std::string error;
    error.clear();
    EXPECT_EQ(-1, KYVOSMTPSendEmail(&smtp, [](const char* text) { error = text; }));
    // Port 1 is unlikely to answer, so -1 alone could also mean a failed connection; the message
    // shows that the text was refused.
    EXPECT_NE(std::string::npos, error.find("line break"));
    KYVOSMTPFreeKYVOSMTP(&smtp);
    KYVOMailFree(&mail);
}

TEST(KyvoMail, TlsMailNeverRidesAPlainConnectionLeftOpen)
{
    // The sink offers no STARTTLS; the plain mail leaves its connection open.
    SmtpSink sink;
    ASSERT_TRUE(sink.Started());
    static std::string error;
    // The TLS mail comes right after a plain one has left its connection open, and fails for want
    // of STARTTLS. The third mail shows that plain sending still works afterwards. So of three
    // mails two arrive.
    const struct {
        int ssl;
        int result;
    } mails[] = {{0, 0}, {1, -1}, {0, 0}};
    for (const auto& m : mails) {
        SCOPED_TRACE(m.ssl);
        KYVO_MAIL mail = {};
        mail.server = strdup("127.0.0.1");
        mail.port = sink.Port();
        mail.email = strdup("a@example.org");
        mail.ssl = m.ssl;
        KYVOSMTP smtp = {};
        ASSERT_EQ(0, KYVOMailFillSMTPStruct(&smtp, &mail, "", 0));
        smtp.subject = strdup(m.ssl ? "secret" : "plain");
        smtp.body = strdup(m.ssl ? "needs TLS" : "may go in clear");
        error.clear();
        EXPECT_EQ(m.result, KYVOSMTPSendEmail(&smtp, [](const char* text) { error = text; }));
        KYVOSMTPFreeKYVOSMTP(&smtp);
        KYVOMailFree(&mail);
        if (m.ssl) {
            EXPECT_NE(std::string::npos, error.find("STARTTLS")) << error;
        }
    }
    KYVOMailCloseIdle();
    ASSERT_TRUE(sink.WaitForCount(2, 5000));
    for (size_t i = 0; i < sink.Count(); ++i)
        EXPECT_EQ(std::string::npos, sink.Message(i).data.find("needs TLS"));
    EXPECT_EQ(2u, sink.Count());
}

namespace {

// One line from the peer, without its line end; false when it closed or the
// server stops.
bool ReadLine(ScriptedServer::Connection& connection, std::string& line)
{
    line.clear();
    while (!connection.Stopping()) {
        // The wait is cut into steps of 100 ms so that a silent peer does not keep the loop from
        // noticing that the server stops.
        pollfd entry = {connection.Fd(), POLLIN, 0};
        if (poll(&entry, 1, 100) != 1)
            continue;
        char byte;
        // Reading one byte at a time leaves whatever follows the line end in the socket for the
        // next call. A close or an error gives false even when part of a line has been read.
        if (recv(connection.Fd(), &byte, 1, 0) != 1)
            return false;
        if (byte == '\n') {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            return true;
        }
        line += byte;
    }
    return false;
}

// An SMTP server that keeps its connection open between mails and holds its
// answer to the second mail's MAIL FROM until released.
class SlowSecondMailServer {
public:
    SlowSecondMailServer()
        : server_([this](ScriptedServer::Connection& connection) { Serve(connection); })
    {
    }
    int Port() const { return server_.Port(); }
    bool WaitHeld() const { return WaitUntil([this] { return held_.load(); }, 20000); }
    void Release() { released_ = true; }

private:
    void Serve(ScriptedServer::Connection& connection)
    {
        connection.Write("220 slow ESMTP\r\n");
        std::string line;
        int mails = 0;
        while (ReadLine(connection, line)) {
            std::string verb = line.substr(0, 4);
            // SMTP verbs may come in either case. The cast to unsigned char is needed because
            // toupper is undefined for negative values other than EOF.
            for (char& c : verb)
                c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
            std::string reply = "250 OK\r\n";
            // The counter belongs to one connection and rises only on MAIL. A second mail sent
            // over a new connection would be number 1 there and would not be held, so a true
            // WaitHeld also shows that the connection was reused.
            if (verb == "MAIL" && ++mails == 2) {
                held_ = true;
                // The limit of 50000 is longer than the 20000 the test allows the other threads,
                // so the hold does not run out while they are being waited for.
                WaitUntil([&] { return released_ || connection.Stopping(); }, 50000);
            } else if (verb == "DATA") {
                connection.Write("354 go on\r\n");
                // Swallows the message up to the line with a lone dot; the 250 sent after the
                // branches then answers the message itself.
                while (ReadLine(connection, line) && line != ".") {
                }
            } else if (verb == "QUIT") {
                connection.Write("221 bye\r\n");
                return;
            }
            connection.Write(reply);
        }
    }

    std::atomic<bool> held_{false};
    std::atomic<bool> released_{false};
    // Declared last, so it is built after the flags its handler uses and destroyed before them.
    ScriptedServer server_;
};

int SendTo(int port)
{
    KYVO_MAIL mail = {};
    mail.server = strdup("127.0.0.1");
    mail.port = port;
    mail.email = strdup("a@example.org");
    KYVOSMTP smtp = {};
    int rc = KYVOMailFillSMTPStruct(&smtp, &mail, "", 0);
    smtp.subject = strdup("event");
    smtp.body = strdup("camera 1");
    if (rc == 0)
        rc = KYVOSMTPSendEmail(&smtp, nullptr);
    KYVOSMTPFreeKYVOSMTP(&smtp);
    KYVOMailFree(&mail);
    return rc;
}

// A plain mail to the sink on 127.0.0.1; KYVOSMTPSendEmail's result.
int MailToSink(const SmtpSink& sink, const std::string& subject)
{
    KYVO_MAIL mail = {};
    mail.server = strdup("127.0.0.1");
    mail.port = sink.Port();
    mail.email = strdup("a@example.org");
    KYVOSMTP smtp = {};
    int result = KYVOMailFillSMTPStruct(&smtp, &mail, "", 0);
    if (result == 0) {
        smtp.subject = strdup(subject.c_str());
        smtp.body = strdup("body");
        result = KYVOSMTPSendEmail(&smtp, nullptr);
    }
    KYVOSMTPFreeKYVOSMTP(&smtp);
    KYVOMailFree(&mail);
    return result;
}

} // namespace

// A mail server answering late on the connection the mails keep: while the
// mail waits, another thread's program start and SELECT 1 go ahead.
TEST(KyvoMail, ASlowServerOnAKeptConnectionStallsNoProgramStartOrStatement)
{
    ASSERT_TRUE(UseTestDatabase());
    // Taken before the server and its sockets exist, so that they are not among the descriptors
    // the started program is expected to have.
    std::vector<int> before = ZUMTInheritableDescriptors();
    SlowSecondMailServer server;
    // This mail leaves the connection open; the next one, on its own thread, is held on it at MAIL
    // FROM.
    ASSERT_EQ(0, SendTo(server.Port()));
    std::atomic<int> sent{-2};
    std::thread mail([&] { sent = SendTo(server.Port()); });
    bool held = server.WaitHeld();
    std::atomic<bool> started{false};
    std::atomic<bool> selected{false};
    std::vector<std::string> stray;
    std::thread start([&] {
        SleepingProgram program(8, before);
        stray = program.StrayDescriptors();
        started = true;
    });
    std::thread select([&] {
        pg_conn* conn =
            KYVODBConnect(TestDatabaseHost(), "admin", nullptr, TestDatabaseName().c_str());
        selected = conn && KYVODBExecute(conn, "SELECT 1", nullptr) == 0;
        KYVODBClose(conn);
    });
    bool ahead = WaitUntil([&] { return started && selected; }, 20000);
    // Copied before the release: once the mail can go on, threads that had been stuck behind it
    // would finish as well, and the flags would no longer tell.
    bool wasStarted = started, wasSelected = selected;
    server.Release();
    mail.join();
    start.join();
    select.join();
    KYVOMailCloseIdle();
    // Checked only after the joins, because leaving the test with a thread still joinable would
    // end the process through std::terminate.
    ASSERT_TRUE(held);
    EXPECT_TRUE(ahead) << "started " << wasStarted << ", selected " << wasSelected;
    EXPECT_EQ(std::vector<std::string>(), stray);
    EXPECT_EQ(0, sent.load());
}

// A host mails, keeping its connection open, then forks workers that mail
// at once: none of them may speak on the parent's session.
TEST(KyvoMail, ForkedChildrenNeverSendOnTheParentsConnection)
{
    SmtpSink sink;
    ASSERT_TRUE(sink.Started());
    ASSERT_EQ(0, MailToSink(sink, "parent"));
    const int kChildren = 6;
    // Holds the children back until all of them have been created, so that their mails overlap.
    BytePipe go;
    std::vector<std::unique_ptr<ChildProcess>> children;
    for (int i = 0; i < kChildren; ++i) {
        children.push_back(std::make_unique<ChildProcess>([&, i] {
            char byte = 0;
            if (!go.Receive(&byte, 8000))
                return 2;
            return MailToSink(sink, "child " + std::to_string(i)) == 0 ? 0 : 1;
        }, 30));
    }
    for (int i = 0; i < kChildren; ++i)
        go.Send('g');
    for (int i = 0; i < kChildren; ++i) {
        int status = -1;
        EXPECT_TRUE(children[i]->Wait(40000, &status));
        EXPECT_EQ(0, status) << "child " << i << " reported its mail failed";
    }
    // A child that had spoken on the parent's session would have left it out of step, which would
    // show here.
    ASSERT_EQ(0, MailToSink(sink, "parent again")) << "the parent's connection was broken";
    KYVOMailCloseIdle();
    ASSERT_TRUE(sink.WaitForCount(kChildren + 2, 10000));
    // A multiset keeps a subject that arrived twice as two entries, and the order in which the
    // children's mails arrive does not matter.
    std::multiset<std::string> subjects;
    for (size_t i = 0; i < sink.Count(); ++i) {
        std::string data = sink.Message(i).data;
        size_t at = data.find("Subject: ");
        // The 9 is the length of the header name with its colon and space. With the header at 10
        // and the CR at 26, the length is 26 - 10 - 9 = 7, which fits child 0.
        subjects.insert(at == std::string::npos ? "" : data.substr(at + 9, data.find('\r', at) - at - 9));
    }
    EXPECT_EQ(kChildren + 2u, sink.Count());
    for (int i = 0; i < kChildren; ++i)
        EXPECT_EQ(1u, subjects.count("child " + std::to_string(i)));
}
