/*
 * Sends notification mails through EKMailSender to SMTP peers on the loopback address and checks
 * the bytes received, the system log and standard error. The fixture loads one camera and stores
 * mail settings that name a sink server; a test then calls Mail or MailByThread, waits for the
 * sending threads to end, and reads what the sink kept. The wait has to come first, because both
 * calls can return 0 for a mail that later fails, so delivery shows in counts and log lines and
 * not in the return value. Settings, time-outs, the CA file and the mail mutex lie outside the
 * sender object, so the order of storing, sending and switching back matters.
 */
#include "notify/ekmail.h"

#include "camera/camera.h"
#include "platform/kyvolog.h"
#include "platform/syslogsink.h"
#include "platform/syspaths.h"
#include "support/childprocess.h"
#include "support/fakeclock.h"
#include "support/jpegmaker.h"
#include "support/loopbackserver.h"
#include "support/mailpeers.h"
#include "support/notifysetup.h"
#include "support/otheruser.h"
#include "support/refusingport.h"
#include "support/temproot.h"
#include "support/testdb.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <cstring>
#include <ctime>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The decoded text of the subject's encoded words.
std::string Subject(const std::string& message)
{
    return MailSubject(message);
}

// Tells whether a line feed stands without a carriage return before it. A line feed at index 0
// counts as bare, since nothing precedes it: "a\r\nb" gives false, "a\nb" gives true at index 1.
bool HasBareLineFeed(const std::string& data)
{
    for (size_t i = 0; i < data.size(); ++i) {
        if (data[i] == '\n' && (i == 0 || data[i - 1] != '\r'))
            return true;
    }
    return false;
}

// Fixture with camera 7 loaded and the stored settings pointing at the sink. camera_, sink_ and
// root_ are inherited, not declared here.
class MailSender : public NotifyPeersTest {
protected:
    // The base set-up runs first because the steps after it use the inherited members. The camera
    // row must be inserted before Load(7, 0) can read it.
    void SetUp() override
    {
        NotifyPeersTest::SetUp();
        ASSERT_TRUE(TestSql("INSERT INTO camera (id, name) VALUES (7, 'Lobby')"));
        ASSERT_EQ(0, camera_.Load(7, 0));
        StoredMail mail;
        mail.port = sink_.Port();
        // Adds a second recipient, so that a mail sent with the stored settings should reach two
        // addresses.
        mail.email2 = "second@example.org";
        ASSERT_TRUE(StoreMailSettings(mail));
    }

    // The 7 here must stay the id loaded in SetUp; otherwise pictures would be written where the
    // sender does not look for this camera's snapshot.
    std::string SnapshotPath() const
    {
        return std::string(EKSysPath(EK_PATH_SNAPSHOT_PREFIX)) + "7.jpg";
    }

    // The mails sent, once every sending thread has ended.
    std::vector<SinkMessage> Sent()
    {
        // EXPECT and not ASSERT, because a fatal assertion cannot return from a function that
        // yields a value. If the wait times out, the test is marked failed and the mails that did
        // arrive are still returned.
        EXPECT_TRUE(WaitForNotifySenders(kWaitMs));
        std::vector<SinkMessage> messages;
        // The sink counts from the start of the test, so a second call returns the earlier mails
        // again. Tests that send in a loop therefore compare with a running total and look at
        // sent.back().
        for (size_t i = 0; i < sink_.Count(); ++i)
            messages.push_back(sink_.Message(i));
        return messages;
    }

    // A mail by thread to a server that never answers (given up after
    // totalMs), returning once it is talking to it; the stored settings then
    // name the sink again.
    void StartMailToSilentServer(LoopbackServer& silent, long totalMs)
    {
        // The silence is longer than the 400 and 3000 that callers pass as totalMs, so it is the
        // sender's own time-out that ends the connection.
        silent.SetScript(LoopbackScript().Silence(10000));
        StoredMail toSilent;
        toSilent.port = silent.port();
        ASSERT_TRUE(StoreMailSettings(toSilent));
        KYVOMailSetTimeouts(1000, totalMs);
        // This object goes out of scope while its mail is still under way, and the callers rely on
        // the mail going on without it.
        EKMailSender sender;
        ASSERT_EQ(0, sender.MailByThread(EK_NOTIFY_ADD_CAMERA, &camera_, nullptr, nullptr));
        // The settings may be switched back only after a connection is seen. By then the mail has
        // read the silent server's port; storing the sink's port earlier could send this mail to
        // the sink instead.
        ASSERT_TRUE(WaitUntil([&] { return silent.connections() >= 1; }, kWaitMs));
        StoredMail toSink;
        toSink.port = sink_.Port();
        ASSERT_TRUE(StoreMailSettings(toSink));
    }

    // Event time and recording path that tests pass to the sender. No such recording is created;
    // tests look just for its path in the mail text.
    time_t when_ = 1700000000;
    char file_[32] = "/volume1/rec/0001.avi";
};

} // namespace

// Covers the full path of a motion mail sent by thread: envelope, headers, filled placeholders,
// and a snapshot that comes back byte for byte.
TEST_F(MailSender, MotionMailByThreadCarriesTheSnapshot)
{
    std::vector<uint8_t> jpeg = MakeJpeg(64, 48, 80);
    std::string picture(jpeg.begin(), jpeg.end());
    ASSERT_TRUE(WriteFile(SnapshotPath(), picture));
    EKMailSender sender;
    ASSERT_EQ(0, sender.MailByThread(EK_NOTIFY_MOTION_DETECTED, &camera_, &when_, file_));
    std::vector<SinkMessage> sent = Sent();
    ASSERT_EQ(1u, sent.size());
    const SinkMessage& mail = sent[0];
    EXPECT_EQ("to@example.org", mail.from);
    EXPECT_EQ((std::vector<std::string>{"to@example.org", "second@example.org"}), mail.to);
    EXPECT_FALSE(HasBareLineFeed(mail.data));
    EXPECT_EQ("Motion detected by camera Lobby", Subject(mail.data));
    EXPECT_NE(std::string::npos, mail.data.find(" - Kyvoplex Ekvane\" <to@example.org>\r\n"));
    EXPECT_NE(std::string::npos, mail.data.find("\r\nMIME-Version: 1.0\r\n"));
    EXPECT_NE(std::string::npos,
              mail.data.find("Content-Type: multipart/mixed; boundary=\"myboundary\"\r\n"));
    EXPECT_NE(std::string::npos, mail.data.find("camera Lobby (id 7)"));
    EXPECT_NE(std::string::npos, mail.data.find("Recording: /volume1/rec/0001.avi"));

    // Cuts the encoded picture out of the message: it begins after the blank line that closes the
    // part's headers and ends at the closing boundary. The slice still holds line breaks, which
    // the decoder has to skip for the comparison to succeed.
    const std::string head = "Content-Disposition: inline; filename=\"snapshot.jpg\"\r\n\r\n";
    size_t start = mail.data.find(head);
    ASSERT_NE(std::string::npos, start);
    start += head.size();
    size_t end = mail.data.find("--myboundary--", start);
    ASSERT_NE(std::string::npos, end);
    EXPECT_EQ(picture, Base64Decode(mail.data.substr(start, end - start)));
    EXPECT_NE(std::string::npos, mail.data.find("Content-type: image/jpeg\r\n"));
    // An empty log shows that the snapshot was taken without any complaint.
    EXPECT_TRUE(EKPlatformSyslogRecent().empty());
}

// Same type, camera, time and file as a threaded motion mail, but Mail attaches no picture and
// leaves %CAMERAID% in the text as it is.
TEST_F(MailSender, InlineMailHasNoAttachmentAndNoCameraId)
{
    // The picture is present on purpose: the missing attachment then comes from the call used and
    // not from a missing file.
    ASSERT_TRUE(WriteFile(SnapshotPath(), "\xff\xd8 jpeg"));
    EKMailSender sender;
    ASSERT_EQ(0, sender.Mail(EK_NOTIFY_MOTION_DETECTED, &camera_, nullptr, &when_, file_));
    std::vector<SinkMessage> sent = Sent();
    ASSERT_EQ(1u, sent.size());
    EXPECT_EQ(std::string::npos, sent[0].data.find("multipart"));
    EXPECT_NE(std::string::npos, sent[0].data.find("(id %CAMERAID%)"));
    EXPECT_NE(std::string::npos,
              sent[0].data.find("Content-Type: text/plain; charset=utf-8\r\n"
                                "Content-Transfer-Encoding: 8bit\r\n\r\n"));
}

TEST_F(MailSender, SnapshotsThatAreNotOneRegularFileGoWithoutAttachment)
{
    std::string other = root_.Sub("elsewhere.jpg");
    ASSERT_TRUE(WriteFile(other, "\xff\xd8 secret"));
    // make builds one kind of object at the snapshot path and returns whether that worked;
    // "missing" builds nothing. logged tells the two ways of refusal apart: an empty or too large
    // file is opened and then rejected for its length, the others are rejected at opening. The
    // fifo has no writer, so a plain blocking open for reading would hang the sending thread and
    // make Sent() time out.
    struct Case {
        const char* name;
        std::function<bool(const std::string&)> make;
        const char* logged;
    } cases[] = {
        {"empty", [](const std::string& p) { return WriteFile(p, ""); }, "error length!"},
        {"missing", [](const std::string&) { return true; }, "Cannot open file: "},
        {"symbolic link", [&](const std::string& p) { return symlink(other.c_str(), p.c_str()) == 0; },
         "Cannot open file: "},
        {"second hard link", [&](const std::string& p) { return link(other.c_str(), p.c_str()) == 0; },
         "Cannot open file: "},
        {"fifo", [](const std::string& p) { return mkfifo(p.c_str(), 0600) == 0; }, "Cannot open file: "},
        {"too large",
         [](const std::string& p) { return WriteFile(p, std::string(2 * 1024 * 1024 + 1, 'x')); },
         "error length!"},
    };
    EKMailSender sender;
    size_t expected = 0;
    for (const Case& c : cases) {
        // symlink, link and mkfifo fail when the name already exists, so the previous case's
        // object has to go first. Unlinking takes away just this name; elsewhere.jpg stays for the
        // next case. A failure on the first pass, with nothing there, is ignored.
        unlink(SnapshotPath().c_str());
        ASSERT_TRUE(c.make(SnapshotPath())) << c.name;
        // Several cases expect the same text, so lines left from an earlier case would satisfy a
        // later one.
        EKPlatformSyslogClear();
        ASSERT_EQ(0, sender.MailByThread(EK_NOTIFY_ALARM_TRIGGERED, &camera_, &when_, file_));
        std::vector<SinkMessage> sent = Sent();
        // The sink's count grows over the loop: the third case expects three mails in total. It
        // also proves that a rejected picture does not stop the mail.
        ASSERT_EQ(++expected, sent.size()) << c.name;
        EXPECT_EQ(std::string::npos, sent.back().data.find("multipart")) << c.name;
        EXPECT_EQ(std::string::npos, sent.back().data.find("secret")) << c.name;
        EXPECT_TRUE(EKPlatformSyslogContains(c.logged)) << c.name;
        // Refusals at opening must also name the path. The conversion to std::string compares the
        // characters; comparing the two pointers would not.
        if (std::string(c.logged) != "error length!") {
            EXPECT_TRUE(EKPlatformSyslogContains("Cannot open file: " + SnapshotPath() + "!"))
                << c.name;
        }
    }
}

// A picture is attached only if its owner and its mode are both acceptable; otherwise the mail
// leaves without it.
TEST_F(MailSender, APicturePlantedByAnotherUserIsNeverAttached)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "acting as another user needs root";
    ShareTmpWithOtherUser(root_);
    // The first case fails on the owner alone, since 0644 gives others no write access. The last
    // fails on the mode alone, since the file belongs to the test's own user.
    struct Case {
        const char* name;
        bool theirs;
        mode_t mode;
    } cases[] = {
        {"uid 65534, mode 0644", true, 0644},
        {"uid 65534, mode 0666", true, 0666},
        {"ours, writable by others", false, 0666},
    };
    std::string path = SnapshotPath();
    EKMailSender sender;
    size_t expected = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        unlink(path.c_str());
        // Planting happens in a child so that the test itself keeps its root identity. The user is
        // changed before the file is written, which makes that user the owner, and chmod comes
        // last because the umask could have narrowed the mode at creation. The codes 3, 4 and 5
        // tell which step failed.
        ChildProcess planter([&] {
            if (c.theirs && !BecomeOtherUser())
                return 3;
            if (!WriteFile(path, "\xff\xd8 planted"))
                return 4;
            return chmod(path.c_str(), c.mode) == 0 ? 0 : 5;
        });
        int status = -1;
        ASSERT_TRUE(planter.Wait(10000, &status));
        ASSERT_EQ(0, status);
        EKPlatformSyslogClear();
        ASSERT_EQ(0, sender.MailByThread(EK_NOTIFY_ALARM_TRIGGERED, &camera_, &when_, file_));
        std::vector<SinkMessage> sent = Sent();
        ASSERT_EQ(++expected, sent.size());
        EXPECT_EQ(std::string::npos, sent.back().data.find("multipart"));
        EXPECT_TRUE(EKPlatformSyslogContains("Cannot open file: " + path + "!"));
    }
    unlink(path.c_str());
}

// Covers which types need a camera, when placeholders are filled, and how the two calls differ on
// a type they do not handle.
TEST_F(MailSender, TypesCamerasAndPlaceholders)
{
    EKMailSender sender;
    // Type 7 without file: no placeholders and no attachment tried.
    ASSERT_EQ(0, sender.MailByThread(EK_NOTIFY_ALARM_TRIGGERED, &camera_, &when_, nullptr));
    // Sent() is called for its wait as well as its count; after it, sink_.Message(0) can be read.
    ASSERT_EQ(1u, Sent().size());
    EXPECT_NE(std::string::npos, sink_.Message(0).data.find("camera %CAMERA% (id %CAMERAID%)"));
    EXPECT_TRUE(EKPlatformSyslogRecent().empty());

    // The test mail needs no camera.
    ASSERT_EQ(0, sender.Mail(EK_NOTIFY_TEST, nullptr, nullptr, nullptr, nullptr));
    ASSERT_EQ(2u, Sent().size());
    EXPECT_EQ("Kyvoplex Ekvane test mail", Subject(sink_.Message(1).data));

    // Without a camera this type is refused by both calls. For type 12, MailByThread returns -1
    // while Mail returns 0, yet neither sends anything: the count below stays at 2.
    EXPECT_EQ(-1, sender.MailByThread(EK_NOTIFY_ADD_CAMERA, nullptr, nullptr, nullptr));
    EXPECT_EQ(-1, sender.Mail(EK_NOTIFY_ADD_CAMERA, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(-1, sender.MailByThread(static_cast<EK_NOTIFY_TYPE>(12), &camera_, nullptr, nullptr));
    EXPECT_EQ(0, sender.Mail(static_cast<EK_NOTIFY_TYPE>(12), &camera_, nullptr, nullptr, nullptr));
    EXPECT_EQ(2u, Sent().size());
    EXPECT_TRUE(EKPlatformSyslogRecent().empty());
}

// Time 0 is a real event time and must be printed, not taken for "no time given". The expected
// text depends on the time zone, so the test sets it to UTC.
TEST_F(MailSender, EventTimeZeroInUtc)
{
    const char* saved = getenv("TZ");
    // Copied, because the storage getenv returns may change once setenv is called.
    std::string previous = saved ? saved : "";
    setenv("TZ", "UTC", 1);
    tzset();
    time_t zero = 0;
    EKMailSender sender;
    ASSERT_EQ(0, sender.Mail(EK_NOTIFY_MOTION_ALARM_TRIGGERED, &camera_, nullptr, &zero, file_));
    std::vector<SinkMessage> sent = Sent();
    // The zone is put back after the sending thread has ended, as the thread may need it to write
    // the time, and before the checks on the mail, as a failing ASSERT would leave UTC set for
    // later tests. An unset TZ is removed again rather than set to an empty text.
    if (saved)
        setenv("TZ", previous.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
    ASSERT_EQ(1u, sent.size());
    EXPECT_NE(std::string::npos, sent[0].data.find("triggered at Thu Jan  1 00:00:00 1970.\r\n"));
}

TEST_F(MailSender, StoredMethodsDecideTheServer)
{
    EKMailSender sender;
    // No method set is nothing to send, not a failure.
    struct Case {
        // Both calls return 0, so the outcome can be read just from standard error: method 0
        // reports that nothing is to be sent, method 5 reports a failure to get the settings.
        int method;
        const char* debugLine;   // on standard error
        bool failure;            // whether a failure is reported
    } cases[] = {{0, "[debug]MailSendEvent2:", false},
                 {5, "Bad parameters (NOTIFICATIONMETHOD).", true}};
    for (const Case& c : cases) {
        StoredMail mail;
        mail.method = c.method;
        mail.port = sink_.Port();
        ASSERT_TRUE(StoreMailSettings(mail));
        // Capturing covers the send and the wait, since the line is written by the sending thread
        // and could otherwise come after the capture ended.
        testing::internal::CaptureStderr();
        ASSERT_EQ(0, sender.MailByThread(EK_NOTIFY_ADD_CAMERA, &camera_, nullptr, nullptr));
        ASSERT_TRUE(WaitForNotifySenders(kWaitMs));
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(std::string::npos, err.find(c.debugLine)) << c.method << err;
        // Comparing two booleans lets one check serve both cases: the line must be there for
        // method 5 and absent for method 0. The next check is its mirror image.
        EXPECT_EQ(c.failure, err.find(":Failed to get mail setting.\n") != std::string::npos)
            << c.method << err;
        EXPECT_EQ(!c.failure, err.find(":No mail method is set: nothing to send.\n") !=
                                  std::string::npos)
            << c.method << err;
        EXPECT_EQ(std::string::npos, err.find("Failed to send mail.")) << c.method << err;
        EXPECT_EQ(0u, sink_.Count()) << c.method;
    }

    // Method 1: the system's own settings.
    StoredMail system;
    // The stored port 1 is not the sink's, so a mail that reaches the sink must have used the
    // system settings given below.
    system.method = 1;
    system.port = 1;
    ASSERT_TRUE(StoreMailSettings(system));
    char server[] = "127.0.0.1";
    char email[] = "system@example.org";
    KYVO_MAIL settings = {};
    settings.server = server;
    settings.port = sink_.Port();
    settings.email = email;
    ASSERT_EQ(0, KYVOMailSetSystem(&settings));
    ASSERT_EQ(0, sender.Mail(EK_NOTIFY_ADD_CAMERA, &camera_, nullptr, nullptr, nullptr));
    std::vector<SinkMessage> sent = Sent();
    ASSERT_EQ(1u, sent.size());
    EXPECT_EQ((std::vector<std::string>{"system@example.org"}), sent[0].to);
    EXPECT_EQ("Camera Lobby was added", Subject(sent[0].data));
}

// Settings passed with the call suffice by themselves: the notification table is emptied, so
// stored ones cannot stand in for them.
TEST_F(MailSender, GivenSettingsAndAMissingLanguage)
{
    // The file exists but has no language entry, which leads to the logged fallback to enu.
    ASSERT_TRUE(WriteFile(EKSysPath(EK_PATH_KYVOINFO_CONF), "other=1\n"));
    ASSERT_TRUE(TestSql("DELETE FROM notification"));
    std::string server = "127.0.0.1";
    std::string email = "given@example.org";
    KYVO_MAIL settings = {};
    // Points into the string's own buffer. The later assign keeps the length of 9, so it
    // overwrites these very bytes with x, and a sender still reading through the pointer would
    // look for a host named xxxxxxxxx.
    settings.server = &server[0];
    settings.port = sink_.Port();
    settings.email = &email[0];
    EKMailSender sender;
    ASSERT_EQ(0, sender.Mail(EK_NOTIFY_CONNECTION_RESUME, &camera_, &settings, nullptr, nullptr));
    // The caller may drop its settings at once: the mail works on copies.
    server.assign(server.size(), 'x');
    std::vector<SinkMessage> sent = Sent();
    ASSERT_EQ(1u, sent.size());
    EXPECT_EQ((std::vector<std::string>{"given@example.org"}), sent[0].to);
    EXPECT_TRUE(EKPlatformSyslogContains("ekmail ("));
    EXPECT_TRUE(EKPlatformSyslogContains(") Failed to get maillang, use enu instead."));
}

// Mails wait for g_MailMutex before they go out; the test holds it to keep both back.
TEST_F(MailSender, TwoMailsByThreadLeaveOneAtATime)
{
    EKMailSender sender;
    pthread_mutex_lock(&g_MailMutex);
    ASSERT_EQ(0, sender.MailByThread(EK_NOTIFY_CONNECTION_LOST, &camera_, nullptr, nullptr));
    ASSERT_EQ(0, sender.MailByThread(EK_NOTIFY_CONNECTION_RESUME, &camera_, nullptr, nullptr));
    // Both wait for the mutex the test holds.
    EXPECT_FALSE(EKMailSenderWaitIdle(50));
    EXPECT_EQ(0u, sink_.Count());
    // Must come before Sent(), whose wait could not succeed while the mutex is held.
    pthread_mutex_unlock(&g_MailMutex);
    std::vector<SinkMessage> sent = Sent();
    ASSERT_EQ(2u, sent.size());
    std::vector<std::string> subjects = {Subject(sent[0].data), Subject(sent[1].data)};
    // Either mail may get the mutex first, so the subjects are sorted before comparing; "is
    // connected" sorts before "lost".
    std::sort(subjects.begin(), subjects.end());
    EXPECT_EQ((std::vector<std::string>{"Camera Lobby is connected again",
                                        "Camera Lobby lost its connection"}),
              subjects);
}

// Three sends against a sink with TLS and login: a wrong password, the right one, and the right
// one without the CA. The password must not turn up in any output of the failed login.
TEST_F(MailSender, AuthOverStartTlsWithAVerifiedCertificate)
{
    std::string cert;
    std::string key;
    ASSERT_TRUE(MakeTestCertificate(root_.Path(), &cert, &key));
    SmtpSink::Options options;
    options.cert = cert;
    options.key = key;
    options.user = "mailer";
    options.password = "s3cret-word";
    SmtpSink secure(options);
    ASSERT_TRUE(secure.Started());
    StoredMail mail;
    mail.port = secure.Port();
    mail.needauth = true;
    mail.user = "mailer";
    mail.password = "wrong-word";
    mail.ssl = true;
    ASSERT_TRUE(StoreMailSettings(mail));
    // Set before the first send, so that this send fails on the password and not on the
    // certificate. The sink's own certificate file serves as the CA file.
    KYVOMailSetCAFile(cert);
    EKMailSender sender;

    testing::internal::CaptureStderr();
    ASSERT_EQ(0, sender.MailByThread(EK_NOTIFY_ADD_CAMERA, &camera_, nullptr, nullptr));
    ASSERT_TRUE(WaitForNotifySenders(kWaitMs));
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(0u, secure.Count());
    EXPECT_NE(std::string::npos, err.find("[debug]MailSendEvent2:")) << err;
    EXPECT_NE(std::string::npos, err.find(":Failed to send mail.")) << err;
    EXPECT_TRUE(EKPlatformSyslogContains("Failed to send email. ("));
    std::vector<KYVOLogEntry> entries = KYVOLogRecent();
    // A fatal check, because entries[0] is read next.
    ASSERT_EQ(1u, entries.size());
    EXPECT_EQ(8, entries[0].facility);
    EXPECT_EQ(3, entries[0].level);
    EXPECT_EQ(0x11100800u, entries[0].type);
    EXPECT_FALSE(entries[0].args[0].empty());
    // The system log, standard error and the log entry's argument are searched in turn for the
    // rejected password.
    for (const EKSyslogLine& line : EKPlatformSyslogRecent())
        EXPECT_EQ(std::string::npos, line.text.find("wrong-word")) << line.text;
    EXPECT_EQ(std::string::npos, err.find("wrong-word"));
    EXPECT_EQ(std::string::npos, entries[0].args[0].find("wrong-word"));

    // The sink is unchanged and just the stored password is corrected, so the count going from 0
    // to 1 is due to the login.
    mail.password = "s3cret-word";
    ASSERT_TRUE(StoreMailSettings(mail));
    ASSERT_EQ(0, sender.MailByThread(EK_NOTIFY_ADD_CAMERA, &camera_, nullptr, nullptr));
    ASSERT_TRUE(WaitForNotifySenders(kWaitMs));
    ASSERT_TRUE(secure.WaitForCount(1, kWaitMs));
    EXPECT_EQ("tls=1 auth=mailer", secure.Message(0).session);

    // Without the CA the server is not trusted.
    KYVOMailSetCAFile("");
    // The password is still right, so the missing CA is what stops this mail: the sink stays at
    // one message, and the log, not cleared since the start, now holds the entry of the first
    // failure and this one.
    ASSERT_EQ(0, sender.MailByThread(EK_NOTIFY_ADD_CAMERA, &camera_, nullptr, nullptr));
    ASSERT_TRUE(WaitForNotifySenders(kWaitMs));
    EXPECT_EQ(1u, secure.Count());
    EXPECT_EQ(2u, KYVOLogRecent().size());
}

// In SMTP a line with a single dot ends the message, so an unescaped name would let its remaining
// text be read as commands. The sink must see one mail with the usual sender and the name's text
// whole in the body.
TEST_F(MailSender, LineBreaksInTextsStayInsideOneMessage)
{
    camera_.SetName("Gate\r\n.\r\nMAIL FROM:<evil@example.org>\r\n");
    EKMailSender sender;
    ASSERT_EQ(0, sender.MailByThread(EK_NOTIFY_DELETE_CAMERA, &camera_, nullptr, nullptr));
    std::vector<SinkMessage> sent = Sent();
    ASSERT_EQ(1u, sent.size());
    EXPECT_EQ("to@example.org", sent[0].from);
    EXPECT_NE(std::string::npos, sent[0].data.find("camera Gate\r\n.\r\nMAIL FROM:<evil@example.org>"));
    EXPECT_FALSE(HasBareLineFeed(sent[0].data));
}

// A line break in an address would start a new SMTP command; a tab is refused as well.
// MailByThread still returns 0, and the refusal shows in the two logs and in the sink's count of
// 0.
TEST_F(MailSender, AddressesWithControlBytesAreRefused)
{
    for (const char* address : {"to@example.org\r\nRCPT TO:<evil@example.org>", "to@exa\tmple.org"}) {
        StoredMail mail;
        mail.port = sink_.Port();
        mail.email2 = address;
        ASSERT_TRUE(StoreMailSettings(mail));
        EKPlatformSyslogClear();
        testing::internal::CaptureStderr();
        EKMailSender sender;
        ASSERT_EQ(0, sender.MailByThread(EK_NOTIFY_ADD_CAMERA, &camera_, nullptr, nullptr));
        ASSERT_TRUE(WaitForNotifySenders(kWaitMs));
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(std::string::npos, err.find("Failed to fill SMTP struct.")) << err;
        EXPECT_TRUE(EKPlatformSyslogContains("Refused a mail address"));
        EXPECT_EQ(0u, sink_.Count());
    }
}

TEST_F(MailSender, SloppyServersFailTheSendThroughTheErrorHook)
{
    // The scripts give up at later and later stages: before the greeting, after it, at the reply
    // to EHLO, and at the recipient.
    struct Case {
        const char* name;
        LoopbackScript script;
    } cases[] = {
        {"closes at once", LoopbackScript().Close()},
        {"greets and closes", LoopbackScript().SendLine("220 ready").Close()},
        {"answers EHLO with noise",
         LoopbackScript().SendLine("220 ready").Pause(100).SendLine("hello?").Silence(2000)},
        {"refuses the recipient",
         LoopbackScript()
             .SendLine("220 ready")
             .Step([](LoopbackConnection& c) {
                 // Answers each command until the recipient arrives. seen gathers everything, so
                 // that RCPT TO is found even if it is split over two reads, while the replies
                 // look at more alone, so that an EHLO already answered is not answered again. An
                 // empty read ends the step.
                 std::string seen;
                 while (seen.find("RCPT TO") == std::string::npos) {
                     std::string more = c.ReadSome(2000);
                     if (more.empty())
                         return false;
                     seen += more;
                     if (more.find("EHLO") != std::string::npos)
                         c.Send("250 ok\r\n");
                     else if (more.find("MAIL FROM") != std::string::npos)
                         c.Send("250 ok\r\n");
                 }
                 return c.Send("550 no such user\r\n");
             })
             .Silence(2000)},
    };
    // The total of 1500 is shorter than the scripts' silence of 2000, so the sender gives up
    // before the server closes.
    KYVOMailSetTimeouts(1000, 1500);
    for (const Case& c : cases) {
        LoopbackServer sloppy;
        sloppy.SetScript(c.script);
        StoredMail mail;
        mail.port = sloppy.port();
        ASSERT_TRUE(StoreMailSettings(mail));
        // Cleared for each case, so that the count of 1 below belongs to this failure.
        KYVOLogClear();
        testing::internal::CaptureStderr();
        EKMailSender sender;
        ASSERT_EQ(0, sender.MailByThread(EK_NOTIFY_ADD_CAMERA, &camera_, nullptr, nullptr));
        ASSERT_TRUE(WaitForNotifySenders(kWaitMs));
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(std::string::npos, err.find("Failed to send mail.")) << c.name;
        EXPECT_EQ(1u, KYVOLogRecent().size()) << c.name;
    }
}

// The second mail has to wait for the first, which is stuck with the silent server, and must still
// leave once the first has timed out.
TEST_F(MailSender, ASilentServerHoldsTheMutexOnlyUntilTheTimeOut)
{
    LoopbackServer silent;
    // Starts before the helper, since the failure line looked for below comes from the mail that
    // the helper sends.
    testing::internal::CaptureStderr();
    // A fatal assertion inside the helper returns from the helper alone; this wrapper makes it end
    // the test too.
    ASSERT_NO_FATAL_FAILURE(StartMailToSilentServer(silent, 400));
    EKMailSender sender;
    ASSERT_EQ(0, sender.MailByThread(EK_NOTIFY_DELETE_CAMERA, &camera_, nullptr, nullptr));
    ASSERT_TRUE(WaitForNotifySenders(kWaitMs));
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(std::string::npos, err.find("Failed to send mail.")) << err;
    // The sink gets the second mail only: the first was addressed to the silent server.
    ASSERT_EQ(1u, sink_.Count());
    EXPECT_EQ("Camera Lobby was deleted", Subject(sink_.Message(0).data));
}

// A host forks while its worker is sending: the child's copies of the mail
// mutex and of the queue say a worker holds them that the child does not
// have; its mails must still leave, and the parent's never twice.
TEST_F(MailSender, AChildForkedDuringASendMailsOnItsOwn)
{
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "ThreadSanitizer starts no thread in a child of a process with threads";
#endif
    LoopbackServer silent;
    testing::internal::CaptureStderr();
    // The longer time-out of 3000 keeps the parent's mail busy while the child is forked.
    ASSERT_NO_FATAL_FAILURE(StartMailToSilentServer(silent, 3000));
    ChildProcess child(
        [&] {
            EKMailSender worker;
            if (worker.MailByThread(EK_NOTIFY_DELETE_CAMERA, &camera_, nullptr, nullptr) != 0)
                return 1;
            return EKMailSenderWaitIdle(kWaitMs) ? 0 : 2;
        },
        30);
    int status = -1;
    // The child may itself wait up to kWaitMs before it returns 2, so the parent waits longer than
    // that; with an equal wait the code could be lost.
    EXPECT_TRUE(child.Wait(kWaitMs + 5000, &status));
    EXPECT_EQ(0, status) << "the child's mail never left";
    // The parent's own mail has to end as well before the count is final. A count of 1 then means
    // that the child's mail arrived and none was sent twice.
    ASSERT_TRUE(WaitForNotifySenders(kWaitMs));
    testing::internal::GetCapturedStderr();
    ASSERT_EQ(1u, sink_.Count());
    EXPECT_EQ("Camera Lobby was deleted", Subject(sink_.Message(0).data));
}

namespace {

// The lines of a message on the wire.
std::vector<std::string> WireLinesOf(const std::string& data)
{
    // Splits at CR LF pairs only, so a single CR or LF stays inside its line. Empty lines are
    // kept, but a final CR LF adds none: "a\r\n\r\nb\r\n" gives "a", "" and "b".
    std::vector<std::string> lines;
    size_t at = 0;
    while (at <= data.size()) {
        size_t end = data.find("\r\n", at);
        if (end == std::string::npos) {
            if (at < data.size())
                lines.push_back(data.substr(at));
            break;
        }
        lines.push_back(data.substr(at, end - at));
        at = end + 2;
    }
    return lines;
}

// Whether every byte sequence of text is whole UTF-8.
bool IsWholeUtf8(const std::string& text)
{
    // The lead byte gives the length n: 0xC3 >> 5 is 6, so two bytes; 0xA9 fits no pattern, so n
    // is 0 and the text is rejected. A sequence cut off at the end fails because i + n passes the
    // size. This checks the structure alone; overlong forms pass. Empty text is whole.
    for (size_t i = 0; i < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (n == 0 || i + n > text.size())
            return false;
        for (size_t k = 1; k < n; ++k) {
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80)
                return false;
        }
        i += n;
    }
    return true;
}

} // namespace

TEST_F(MailSender, BodyLinesNeverStartLikeTheBoundary)
{
    std::vector<uint8_t> jpeg = MakeJpeg(32, 24, 80);
    std::string picture(jpeg.begin(), jpeg.end());
    ASSERT_TRUE(WriteFile(SnapshotPath(), picture));
    // encoded is true where the name would put --myboundary at the start of a body line; a lone CR
    // or LF counts as a line break too. The third name begins with the boundary, but other text
    // precedes it on its line in the body, so it can go as 8bit.
    struct Case {
        const char* name;
        bool encoded;   // the text part must go in Base64
    } cases[] = {
        {"Lobby\r\n--myboundary\r\nContent-Type: text/html\r\n\r\n<b>not the snapshot</b>", true},
        {"Lobby\n--myboundary--", true},
        {"--myboundaryX", false},   // not at a line start in the body
        {"Lobby\r--myboundary trailing", true},
        {"Lobby -- myboundary", false},
    };
    EKMailSender sender;
    size_t expected = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        camera_.SetName(c.name);
        ASSERT_EQ(0, sender.MailByThread(EK_NOTIFY_MOTION_DETECTED, &camera_, &when_, file_));
        std::vector<SinkMessage> sent = Sent();
        ASSERT_EQ(++expected, sent.size());
        const std::string& data = sent.back().data;
        std::vector<std::string> lines = WireLinesOf(data);
        // Collects the lines that begin with the 12 characters of --myboundary. Exactly three may
        // exist: the start of the text part, the start of the snapshot part and the closing one. A
        // fourth would mean that the name had opened or closed a part.
        std::vector<std::string> marks;
        for (const std::string& line : lines) {
            if (line.compare(0, 12, "--myboundary") == 0)
                marks.push_back(line);
        }
        EXPECT_EQ((std::vector<std::string>{"--myboundary", "--myboundary", "--myboundary--"}),
                  marks);
        EXPECT_EQ(std::string::npos, data.find("\r\nContent-Type: text/html"));
        // The snapshot is still the second part, whole.
        const std::string head = "filename=\"snapshot.jpg\"\r\n\r\n";
        size_t start = data.find(head);
        ASSERT_NE(std::string::npos, start);
        start += head.size();
        size_t end = data.find("--myboundary--", start);
        ASSERT_NE(std::string::npos, end);
        EXPECT_EQ(picture, Base64Decode(data.substr(start, end - start)));
        // The text part still carries the name.
        size_t text = data.find("Content-Type: text/plain; charset=utf-8\r\n");
        ASSERT_NE(std::string::npos, text);
        size_t body = data.find("\r\n\r\n", text) + 4;
        // The line break before a boundary belongs to the boundary, so the part ends in front of
        // it.
        size_t bodyEnd = data.find("\r\n--myboundary\r\n", body);
        ASSERT_NE(std::string::npos, bodyEnd);
        std::string part = data.substr(body, bodyEnd - body);
        if (c.encoded) {
            EXPECT_NE(std::string::npos,
                      data.find("Content-Transfer-Encoding: base64\r\n\r\n", text));
            part = Base64Decode(part);
        } else {
            EXPECT_NE(std::string::npos, data.find("Content-Transfer-Encoding: 8bit\r\n\r\n", text));
        }
        std::string plain = c.name;
        // Compares the name up to its first line break, so the check does not depend on how the
        // breaks are written in the body. Without a break the result is npos, and substr takes the
        // whole name.
        size_t firstBreak = plain.find_first_of("\r\n");
        EXPECT_NE(std::string::npos, part.find(plain.substr(0, firstBreak))) << part;
        EXPECT_NE(std::string::npos, part.find("Recording: /volume1/rec/0001.avi")) << part;
    }
}

// Sends one mail by each call, so that the header rules are checked for both and their message ids
// can be compared.
TEST_F(MailSender, HeadersCarryDateAndMessageIdAndShortEncodedWords)
{
    // 150 characters of two bytes each and a few of one byte around them.
    std::string name;
    // Gives 150 characters, 22 of them x and 128 of two bytes, 278 bytes in all. The mixed widths
    // shift where characters start, so cutting after a fixed number of bytes would sooner or later
    // split one.
    for (int i = 0; i < 150; ++i)
        name += (i % 7 == 0) ? "x" : "\xc3\xa9";
    camera_.SetName(name);
    EKMailSender sender;
    ASSERT_EQ(0, sender.Mail(EK_NOTIFY_ADD_CAMERA, &camera_, nullptr, nullptr, nullptr));
    ASSERT_EQ(0, sender.MailByThread(EK_NOTIFY_ADD_CAMERA, &camera_, nullptr, nullptr));
    std::vector<SinkMessage> sent = Sent();
    ASSERT_EQ(2u, sent.size());
    std::vector<std::string> ids;
    for (const SinkMessage& mail : sent) {
        EXPECT_EQ("Camera " + name + " was added", Subject(mail.data));
        std::vector<std::string> lines = WireLinesOf(mail.data);
        // Index of the first empty line, which ends the headers; the body is not held to the line
        // length checked below.
        size_t headEnd = std::find(lines.begin(), lines.end(), std::string()) - lines.begin();
        int words = 0;
        bool inSubject = false;
        std::string date;
        for (size_t i = 0; i < headEnd; ++i) {
            const std::string& line = lines[i];
            EXPECT_LE(line.size(), 76u) << line;
            if (line.compare(0, 6, "Date: ") == 0)
                date = line.substr(6);
            if (line.compare(0, 12, "Message-ID: ") == 0)
                ids.push_back(line.substr(12));
            // A long subject is folded, and its further lines begin with a space or tab. Those
            // keep inSubject set; any other header line clears it.
            if (line.compare(0, 9, "Subject: ") == 0)
                inSubject = true;
            else if (line.empty() || (line[0] != ' ' && line[0] != '\t'))
                inSubject = false;
            if (!inSubject)
                continue;
            // Visits each encoded word of the line. The prefix has 10 characters, so the Base64
            // text starts at at + 10, and the next "?=" is its end, as Base64 contains no question
            // mark.
            for (size_t at = line.find("=?UTF-8?B?"); at != std::string::npos;
                 at = line.find("=?UTF-8?B?", at + 1)) {
                size_t close = line.find("?=", at + 10);
                ASSERT_NE(std::string::npos, close);
                EXPECT_LE(close + 2 - at, 75u);
                // Decoded word by word, because a character split between two words would look
                // right once the words are joined.
                EXPECT_TRUE(IsWholeUtf8(Base64Decode(line.substr(at + 10, close - at - 10))));
                ++words;
            }
        }
        // One word cannot be enough: of 75 characters 12 are framing, which leaves 60 usable
        // Base64 characters, or 45 bytes, for a name of 278.
        EXPECT_GT(words, 1);
        struct tm parsed = {};
        // strptime returns null on a mismatch and otherwise the first unread character, so the end
        // of the string shows that the whole date fitted. The +0000 is matched as text, so the
        // date must be given in UTC.
        const char* rest = strptime(date.c_str(), "%a, %d %b %Y %H:%M:%S +0000", &parsed);
        EXPECT_TRUE(rest && *rest == '\0') << date;
    }
    // One id per mail must have been collected before the two can be compared.
    ASSERT_EQ(2u, ids.size());
    EXPECT_NE(ids[0], ids[1]);
    for (const std::string& id : ids) {
        EXPECT_EQ('<', id.front()) << id;
        EXPECT_NE(std::string::npos, id.find("@example.org>")) << id;
    }
}

TEST_F(MailSender, OversizedSnapshotLeavesTheMailWithoutIt)
{
    // One byte over the cap: 2 * 1024 * 1024 + 1 is 2097153, the size the log line has to name.
    ASSERT_TRUE(WriteFile(SnapshotPath(), std::string(2 * 1024 * 1024 + 1, 'x')));
    EKPlatformSyslogClear();
    EKMailSender sender;
    ASSERT_EQ(0, sender.MailByThread(EK_NOTIFY_MOTION_DETECTED, &camera_, &when_, file_));
    std::vector<SinkMessage> sent = Sent();
    ASSERT_EQ(1u, sent.size());
    EXPECT_EQ(std::string::npos, sent[0].data.find("multipart"));
    EXPECT_EQ("Motion detected by camera Lobby", Subject(sent[0].data));
    EXPECT_TRUE(EKPlatformSyslogContains("holds 2097153 bytes, over the cap of 2097152; the mail "
                                         "goes without it."));
}

namespace {

// Relays one connection to 127.0.0.1:port both ways until either side ends.
bool Relay(LoopbackConnection& c, int port)
{
    // A failed connection ends the relay before there is anything to close.
    int peer = ConnectLoopback(port);
    if (peer < 0)
        return false;
    pollfd fds[2] = {{c.fd(), POLLIN, 0}, {peer, POLLIN, 0}};
    char buffer[4096];
    // The wait of 200 milliseconds lets the loop look at Stopping() even when no data flows.
    for (bool open = true; open && !c.Stopping();) {
        if (poll(fds, 2, 200) < 0)
            break;
        // Data read from one side goes to the other, 1 - i. Hang-up and error also lead to a read,
        // which then reports the end. End of input, a read error or a short write clears open and
        // stops both directions.
        for (int i = 0; i < 2 && open; ++i) {
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            ssize_t n = read(fds[i].fd, buffer, sizeof(buffer));
            open = n > 0 && write(fds[1 - i].fd, buffer, static_cast<size_t>(n)) == n;
        }
    }
    close(peer);
    return false;
}

} // namespace

// A send that meets a busy or refusing server is tried up to four times, with pauses that double
// from 1000000. A fake clock records the pauses.
TEST_F(MailSender, BusyServersAreTriedAgainAfterGrowingPauses)
{
    const LoopbackScript busy = LoopbackScript().SendLine("421 too many connections").Close();
    // busyConnections is the number of connections answered with 421 before the relay takes over.
    // Ten is more than the four tries, so the relay is not reached in that case.
    struct Case {
        const char* name;
        int busyConnections;
        bool refuse;             // the port refuses connections instead
        size_t delivered;
        std::vector<long long> pauses;
    } cases[] = {
        {"busy twice", 2, false, 1, {1000000, 2000000}},
        {"busy for good", 10, false, 0, {1000000, 2000000, 4000000}},
        {"refused for good", 0, true, 0, {1000000, 2000000, 4000000}},
    };
    size_t delivered = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackServer server;
        for (int i = 0; i < c.busyConnections; ++i)
            server.PushScript(busy);
        int sinkPort = sink_.Port();
        server.SetScript(LoopbackScript().Step(
            [sinkPort](LoopbackConnection& connection) { return Relay(connection, sinkPort); }));
        RefusingLoopbackPort refusing;
        StoredMail mail;
        mail.port = c.refuse ? refusing.Port() : server.port();
        ASSERT_TRUE(StoreMailSettings(mail));
        KYVOLogClear();
        FakeClock clock;
        // In place before the send, so that its pauses go to the fake clock. Declared after clock,
        // it is destroyed first and does not outlast it.
        ScopedClock scope(clock);
        EKMailSender sender;
        ASSERT_EQ(0, sender.Mail(EK_NOTIFY_ADD_CAMERA, &camera_, nullptr, nullptr, nullptr));
        ASSERT_TRUE(WaitForNotifySenders(kWaitMs));
        // The sink is shared by the cases, so its count is compared with a running sum: 1 after
        // the first case and still 1 after the other two.
        delivered += c.delivered;
        EXPECT_EQ(delivered, sink_.Count());
        EXPECT_EQ(c.pauses, clock.Sleeps());
        EXPECT_EQ(c.delivered ? 0u : 1u, KYVOLogRecent().size()) << "one failure, logged once";
        if (!c.refuse) {
            // Two busy answers and one delivery make 3 connections; a send given up after three
            // pauses makes 4.
            EXPECT_EQ(c.delivered ? c.busyConnections + 1 : 4, server.connections());
        }
    }
}
