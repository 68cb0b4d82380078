#include "platform/kyvomail.h"

#include "platform/syslogsink.h"
#include "support/mailpeers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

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
    KYVOSMTPFreeKYVOSMTP(&smtp);
    EXPECT_EQ(nullptr, smtp.to);

    for (const char* server : {"host/path", "user@host", "a b", "h?x", ""}) {
        free(mail.server);
        mail.server = strdup(server);
        EXPECT_EQ(-1, KYVOMailFillSMTPStruct(&smtp, &mail, "", 0)) << server;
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
    smtp.subject = strdup("s\r\nBcc: c@example.org");
    static std::string error;
    error.clear();
    EXPECT_EQ(-1, KYVOSMTPSendEmail(&smtp, [](const char* text) { error = text; }));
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
