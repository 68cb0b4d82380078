/*
 * Follows the one session a master can hold on this recorder, stored as a single line of cookie,
 * start and last use in a file guarded by a lock file. A log-in starts the session or keeps a live
 * one, IsAuthorized moves its last use or ends it, and a log-out empties the file. Times are
 * seconds of uptime from a fake clock, so the tests can step exactly to and over the idle limit.
 * The yes-or-no queries answer 0 for a live session and 1 for none or an expired one, while -1
 * reports failure.
 */
#include "access/slavenqauth.h"

#include "platform/syslogsink.h"
#include "platform/syspaths.h"
#include "support/childprocess.h"
#include "support/fakeclock.h"
#include "support/logsearch.h"
#include "support/temproot.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// "id=" and 32 lower-case hex digits.
bool IsCookie(const std::string& cookie)
{
    // 35 is the prefix of 3 plus 32 digits. The size is tested first, and upper-case digits are
    // refused below.
    if (cookie.size() != 35 || cookie.compare(0, 3, "id=") != 0)
        return false;
    for (size_t i = 3; i < cookie.size(); ++i) {
        // isdigit is undefined for negative values, which a plain char may have, hence the cast.
        if (!isdigit(static_cast<unsigned char>(cookie[i])) && (cookie[i] < 'a' || cookie[i] > 'f'))
            return false;
    }
    return true;
}

// The fake clock's uptime starts at 1000 s.
const long kStart = 1000;

class Session : public testing::Test {
protected:
    void SetUp() override
    {
        // The session paths lie under this temporary root, which is new for each test like the
        // clock, so no session carries over.
        ASSERT_FALSE(root.Path().empty());
        // The master's address is taken from these CGI variables. Clearing the two proxy ones
        // keeps the environment of the test run from deciding which address is used.
        unsetenv("HTTP_X_FORWARDED_FOR");
        unsetenv("HTTP_CLIENT_IP");
        setenv("REMOTE_ADDR", "10.1.2.3", 1);
        EKPlatformSyslogClear();
    }
    void TearDown() override
    {
        unsetenv("HTTP_X_FORWARDED_FOR");
        unsetenv("HTTP_CLIENT_IP");
        unsetenv("REMOTE_ADDR");
    }

    static std::string File() { return ReadFile(EKSysPath(EK_PATH_MASTER_SESSION)); }
    static void Store(const std::string& text)
    {
        // A failed ASSERT leaves only this function; the calling test is marked as failed but goes
        // on.
        ASSERT_TRUE(WriteFile(EKSysPath(EK_PATH_MASTER_SESSION), text));
    }
    // The clock is advanced in microseconds.
    static long Seconds(long s) { return s * 1000000L; }

    TempRoot root;
    InstalledFakeClock clock;
};

} // namespace

TEST_F(Session, LoginStartsASessionAndASecondLoginKeepsIt)
{
    SlaveNQAuthentication auth;
    struct stat info;
    // The constructor alone creates both files, before any log-in, and only their owner may read
    // or write them.
    ASSERT_EQ(0, stat(EKSysPath(EK_PATH_MASTER_SESSION), &info));
    EXPECT_EQ(0600u, info.st_mode & 0777);
    ASSERT_EQ(0, stat(EKSysPath(EK_PATH_MASTER_SESSION_LOCK), &info));
    EXPECT_EQ(0600u, info.st_mode & 0777);
    EXPECT_EQ(1, auth.IsAnyCookieValid());

    std::string cookie;
    ASSERT_EQ(0, auth.LoginAndGetCookie(cookie));
    EXPECT_TRUE(IsCookie(cookie)) << cookie;
    EXPECT_EQ(cookie + ":1000:1000\n", File());
    EXPECT_EQ(0, auth.IsAnyCookieValid());

    clock.Advance(Seconds(100));
    std::string again;
    ASSERT_EQ(0, auth.LoginAndGetCookie(again));
    EXPECT_EQ(cookie, again);
    // The live session keeps its cookie and its start; only the last use moves, from 1000 to 1100.
    EXPECT_EQ(cookie + ":1000:1100\n", File());

    // 1100 + 901 = 2001, one second over the limit since the last use, so this log-in starts a new
    // session.
    clock.Advance(Seconds(901));
    std::string fresh;
    ASSERT_EQ(0, auth.LoginAndGetCookie(fresh));
    EXPECT_NE(cookie, fresh);
    EXPECT_EQ(fresh + ":2001:2001\n", File());
    // The "id=" is cut off so that only the secret digits are searched for.
    EXPECT_FALSE(AnyLogHolds(cookie.substr(3)));
    EXPECT_FALSE(AnyLogHolds(fresh.substr(3)));
}

TEST_F(Session, IdleLimitIs900Seconds)
{
    SlaveNQAuthentication auth;
    std::string cookie;
    ASSERT_EQ(0, auth.LoginAndGetCookie(cookie));
    // IsAuthorized takes a pointer to writable characters, so the cookie is copied into a buffer
    // with its closing NUL.
    std::vector<char> text(cookie.begin(), cookie.end());
    text.push_back('\0');

    // Exactly 900 idle seconds still pass, and the check itself counts as a use: the last use
    // becomes 1900 and the next 901 seconds are measured from there.
    clock.Advance(Seconds(900));
    ASSERT_EQ(0, auth.IsAuthorized(text.data()));
    EXPECT_EQ(cookie + ":1000:1900\n", File());
    clock.Advance(Seconds(901));
    // This query leaves the expired line in the file, since IsAuthorized still finds it
    // afterwards, reports the timeout and empties the file.
    EXPECT_EQ(1, auth.IsAnyCookieValid());
    EXPECT_EQ(-1, auth.IsAuthorized(text.data()));
    EXPECT_TRUE(EKPlatformSyslogContains("slavenqauth:"));
    EXPECT_TRUE(EKPlatformSyslogContains("IsAuthorized(): Session timeout"));
    EXPECT_EQ("", File());
    EXPECT_FALSE(AnyLogHolds(cookie.substr(3)));
}

TEST_F(Session, WrongCookieEndsTheSession)
{
    SlaveNQAuthentication auth;
    std::string cookie;
    ASSERT_EQ(0, auth.LoginAndGetCookie(cookie));
    std::string wrong = cookie;
    // Replaces the last digit by a different one, so the length and all other digits match.
    wrong.back() = wrong.back() == '0' ? '1' : '0';
    for (std::string guess : {wrong, cookie.substr(0, 10), cookie + "0", std::string()}) {
        // In the first round this keeps the session begun above, so the guess is off by one digit.
        // Later rounds need a new session because the guess before ended the old one.
        ASSERT_EQ(0, auth.LoginAndGetCookie(cookie));
        EKPlatformSyslogClear();
        std::vector<char> text(guess.begin(), guess.end());
        text.push_back('\0');
        EXPECT_EQ(-1, auth.IsAuthorized(text.data())) << guess;
        EXPECT_TRUE(EKPlatformSyslogContains("Cookie is invalid!"));
        EXPECT_FALSE(AnyLogHolds(cookie.substr(3)));
        // substr(3) would throw on the empty guess.
        if (guess.size() > 3) {
            EXPECT_FALSE(AnyLogHolds(guess.substr(3)));
        }
        EXPECT_EQ("", File());
        std::vector<char> right(cookie.begin(), cookie.end());
        right.push_back('\0');
        // One wrong guess has ended the session, so even the right cookie is refused now.
        EXPECT_EQ(-1, auth.IsAuthorized(right.data()));
    }
    EXPECT_EQ(-1, auth.IsAuthorized(nullptr));
    EXPECT_TRUE(EKPlatformSyslogContains("Cookie is null!"));
}

TEST_F(Session, StoredLinesOfEveryShape)
{
    SlaveNQAuthentication auth;
    char cookie[] = "id=abc";
    // A session file older than the last start of the system.
    Store("id=abc:5:99999\n");
    // The last use of 99999 lies ahead of the uptime of 1000. The session counts as live, and the
    // next use pulls the value back to 1000 while the start of 5 stays.
    EXPECT_EQ(0, auth.IsAnyCookieValid());
    EXPECT_EQ(0, auth.IsAuthorized(cookie));
    EXPECT_EQ("id=abc:5:1000\n", File());

    // A line without a last use, with an empty field or with a last use of 0 is no session, and
    // IsAuthorized empties the file.
    for (const char* line : {"id=abc:5\n", "id=abc::1000\n", "id=abc:5:\n", "id=abc:5:0\n"}) {
        Store(line);
        EXPECT_EQ(1, auth.IsAnyCookieValid()) << line;
        EXPECT_EQ(-1, auth.IsAuthorized(cookie)) << line;
        EXPECT_EQ("", File()) << line;
    }
    Store("id=abc:5\n");
    char buffer[256];
    // A log-in that meets a broken line fails but clears it, so the line cannot block the log-in
    // after it.
    EXPECT_EQ(-1, auth.LoginAddUser(buffer, sizeof(buffer)));
    EXPECT_EQ("", File());

    Store("no session here\n");
    EXPECT_EQ(-1, auth.IsAuthorized(cookie));
    // Text that has not the form of a session line is refused but left in place, unlike the broken
    // lines above.
    EXPECT_EQ("no session here\n", File());
    EXPECT_EQ(1, auth.IsTimeout(0));
    // The limit is inclusive: a last use at 100 is 900 seconds old and passes, one at 99 is 901
    // seconds old and does not.
    EXPECT_EQ(0, auth.IsTimeout(kStart - 900));
    EXPECT_EQ(1, auth.IsTimeout(kStart - 901));
}

TEST_F(Session, MasterAddressAndUptimeAreNeededOnlyWhereTheyAreUsed)
{
    SlaveNQAuthentication auth;
    unsetenv("REMOTE_ADDR");
    char buffer[256];
    EXPECT_EQ(-1, auth.LoginAddUser(buffer, sizeof(buffer)));
    EXPECT_TRUE(EKPlatformSyslogContains("GetMasterNQIP(): Cannot get IP address!"));
    EXPECT_TRUE(EKPlatformSyslogContains("Get master NQ IP failed!"));
    EXPECT_EQ("", File());

    // The forwarded header is enough without REMOTE_ADDR, even when it lists two addresses.
    setenv("HTTP_X_FORWARDED_FOR", "192.0.2.1, 192.0.2.2", 1);
    std::string cookie;
    ASSERT_EQ(0, auth.LoginAndGetCookie(cookie));
    unsetenv("HTTP_X_FORWARDED_FOR");
    std::string again;
    // No address is set any more, but a live session is only continued, and the address is needed
    // just for making a new cookie.
    EXPECT_EQ(0, auth.LoginAndGetCookie(again));
    EXPECT_EQ(cookie, again);

    clock.SetUptimeFails(true);
    EKPlatformSyslogClear();
    EXPECT_EQ(-1, auth.LoginAddUser(buffer, sizeof(buffer)));
    EXPECT_TRUE(EKPlatformSyslogContains("Get system time failed"));
    std::vector<char> text(cookie.begin(), cookie.end());
    text.push_back('\0');
    EXPECT_EQ(-1, auth.IsAuthorized(text.data()));
    // Without an uptime any session counts as timed out. The stored session is not ended by this,
    // as the same cookie works again once the clock does.
    EXPECT_EQ(1, auth.IsTimeout(5000));
    clock.SetUptimeFails(false);
    EXPECT_EQ(0, auth.IsAuthorized(text.data()));

    setenv("HTTP_CLIENT_IP", "192.0.2.9", 1);
    // A cookie needs 36 bytes, 35 characters and the NUL. 20 is too small, and a null buffer is
    // refused as well.
    EXPECT_EQ(-1, auth.GenNewCookie(buffer, 20));
    EXPECT_EQ(-1, auth.GenNewCookie(nullptr, 256));
    ASSERT_EQ(0, auth.GenNewCookie(buffer, 36));
    EXPECT_EQ(35u, strlen(buffer));
    // The colon separates the fields of the stored line, so a cookie must not contain one.
    EXPECT_EQ(nullptr, strpbrk(buffer, ":/"));
}

TEST_F(Session, PlantedLinksAndFifosAreReplacedNeverFollowed)
{
    std::string session = EKSysPath(EK_PATH_MASTER_SESSION);
    std::string lock = EKSysPath(EK_PATH_MASTER_SESSION_LOCK);
    std::string victim = root.Sub("victim");
    ASSERT_TRUE(WriteFile(victim, "keep me\n"));
    // The link is planted before the object exists, so its constructor meets it too.
    ASSERT_EQ(0, symlink(victim.c_str(), session.c_str()));
    SlaveNQAuthentication auth;
    char buffer[256];
    EXPECT_EQ(0, auth.LoginAddUser(buffer, sizeof(buffer)));
    EXPECT_EQ("keep me\n", ReadFile(victim));
    struct stat info;
    // lstat looks at the path itself, where stat would follow a link and report the victim file.
    ASSERT_EQ(0, lstat(session.c_str(), &info));
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(0, auth.LogoutRemoveUser());

    ASSERT_EQ(0, unlink(session.c_str()));
    // An ordinary open of a FIFO with nobody at the other end can block, so this also checks that
    // a log-in does not hang.
    ASSERT_EQ(0, mkfifo(session.c_str(), 0600));
    EXPECT_EQ(0, auth.LoginAddUser(buffer, sizeof(buffer)));
    EXPECT_EQ(0, auth.LogoutRemoveUser());
    ASSERT_EQ(0, lstat(session.c_str(), &info));
    EXPECT_TRUE(S_ISREG(info.st_mode));

    ASSERT_EQ(0, unlink(lock.c_str()));
    ASSERT_EQ(0, symlink(victim.c_str(), lock.c_str()));
    EXPECT_EQ(0, auth.LoginAddUser(buffer, sizeof(buffer)));
    EXPECT_EQ(0, auth.Logout());
    EXPECT_EQ("keep me\n", ReadFile(victim));

    // A folder cannot be replaced: no lock, no log-in.
    ASSERT_EQ(0, unlink(lock.c_str()));
    // Logging in and logging out both need the lock, so both have to fail.
    ASSERT_EQ(0, mkdir(lock.c_str(), 0777));
    EKPlatformSyslogClear();
    EXPECT_EQ(-1, auth.LoginAddUser(buffer, sizeof(buffer)));
    EXPECT_TRUE(EKPlatformSyslogContains("BeginCriticalSection Failed."));
    EXPECT_EQ(-1, auth.Logout());
    EXPECT_TRUE(EKPlatformSyslogContains("Logout failed"));
    EXPECT_EQ("keep me\n", ReadFile(victim));
}

TEST_F(Session, LockHeldElsewhereFailsAfter51Tries)
{
    SlaveNQAuthentication auth;
    std::string cookie;
    ASSERT_EQ(0, auth.LoginAndGetCookie(cookie));
    std::string session = File();
    // One pipe tells the parent that the lock is held, the other tells the child to let go.
    BytePipe locked;
    BytePipe release;
    std::string lock = EKSysPath(EK_PATH_MASTER_SESSION_LOCK);
    ChildProcess holder([&] {
        // Without O_CREAT the open succeeds only because the log-in above has already made the
        // lock file.
        int fd = open(lock.c_str(), O_RDWR);
        if (fd < 0 || flock(fd, LOCK_EX) != 0)
            return 1;
        locked.Send('l');
        char byte;
        // The wait is limited to ten seconds, so the child ends even if the parent stops early.
        release.Receive(&byte, 10000);
        return 0;
    });
    char byte;
    ASSERT_TRUE(locked.Receive(&byte, 5000));

    clock.ClearRecord();
    std::vector<char> text(cookie.begin(), cookie.end());
    text.push_back('\0');
    EXPECT_EQ(-1, auth.IsAuthorized(text.data()));
    EXPECT_TRUE(EKPlatformSyslogContains("BeginCriticalSection Failed."));
    // 51 pauses of 100000 microseconds make 5.1 seconds of fake time. This has to be compared
    // before the next calls, which try for the lock as well.
    EXPECT_EQ(std::vector<long long>(51, 100000), clock.Sleeps());
    // The session in the file is alive, but without the lock it cannot be read and counts as none.
    EXPECT_EQ(1, auth.IsAnyCookieValid());
    EXPECT_EQ(-1, auth.LogoutRemoveUser());
    EXPECT_EQ(session, File());

    release.Send('r');
    int status = -1;
    ASSERT_TRUE(holder.Wait(5000, &status));
    EXPECT_EQ(0, status);
    // The same cookie works after the release, so failing to get the lock did not end the session.
    EXPECT_EQ(0, auth.IsAuthorized(text.data()));
    EXPECT_EQ(0, auth.Logout());
    EXPECT_EQ("", File());
}

TEST_F(Session, ForkedLoginsShareOneCookie)
{
    // Each virtual pause of the lock's retries also passes for real, so the
    // processes take turns. The 51 tries then span a second: a busy machine
    // may keep the holder off the processor for longer than a tenth.
    clock.SetRealPauseMicros(20000);
    const int kChildren = 6;
    const size_t kSlot = 64;
    // Memory shared across the forks carries the results back. Each child has a slot of 64 bytes,
    // enough for 35 characters and the NUL.
    SharedBlock shared(kChildren * kSlot);
    ASSERT_NE(nullptr, shared.Data());
    // A slot nobody wrote reads as an empty string, which cannot pass as a cookie.
    memset(shared.Data(), 0, kChildren * kSlot);
    std::vector<std::unique_ptr<ChildProcess>> children;
    for (int i = 0; i < kChildren; ++i) {
        char* slot = shared.As<char>() + i * kSlot;
        children.emplace_back(new ChildProcess([slot] {
            // Built inside the child, so the processes share nothing that an object opened before
            // the fork.
            SlaveNQAuthentication auth;
            std::string cookie;
            if (auth.LoginAndGetCookie(cookie) != 0)
                return 1;
            snprintf(slot, kSlot, "%s", cookie.c_str());
            return 0;
        }));
    }
    for (auto& child : children) {
        int status = -1;
        ASSERT_TRUE(child->Wait(20000, &status));
        EXPECT_EQ(0, status);
    }
    std::string first = shared.As<char>();
    ASSERT_TRUE(IsCookie(first)) << first;
    for (int i = 1; i < kChildren; ++i)
        EXPECT_EQ(first, std::string(shared.As<char>() + i * kSlot));
    // One session line: the first login began it, the others kept it.
    std::string line = File();
    // ":1000:10" has 8 characters; two more digits and the newline make 11. The last use may
    // therefore be anything from 1000 to 1099, as waiting for the lock moves a child's clock.
    EXPECT_EQ(first + ":1000:10", line.substr(0, first.size() + 8)) << line;
    EXPECT_EQ(first.size() + 11, line.size()) << line;
    // The size is tested again because a failed EXPECT does not stop the test, and a shorter line
    // would be indexed out of bounds.
    EXPECT_TRUE(line.size() == first.size() + 11 && isdigit(static_cast<unsigned char>(line[line.size() - 3])) &&
                isdigit(static_cast<unsigned char>(line[line.size() - 2])) && line.back() == '\n')
        << line;
}

TEST_F(Session, ASessionFilePlantedByAnotherUserIsNeverTrustedNorWrittenInto)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "making a file of another user needs root";
    std::string session = EKSysPath(EK_PATH_MASTER_SESSION);
    for (const char* name : {EKSysPath(EK_PATH_MASTER_SESSION), EKSysPath(EK_PATH_MASTER_SESSION_LOCK)}) {
        // With start and last use at the current uptime of 1000 the line would count as live, so
        // only its foreign owner can be the reason for refusing it.
        ASSERT_TRUE(WriteFile(name, std::string("id=planted:1000:1000\n")));
        ASSERT_EQ(0, chown(name, 65534, 65534));
        ASSERT_EQ(0, chmod(name, 0666));
    }
    SlaveNQAuthentication auth;
    char planted[] = "id=planted";
    EXPECT_EQ(-1, auth.IsAuthorized(planted));
    EXPECT_TRUE(EKPlatformSyslogContains("Refused " + session));

    // The master's log-in makes a file of its own in their place.
    std::string cookie;
    ASSERT_EQ(0, auth.LoginAndGetCookie(cookie));
    for (const char* name : {EKSysPath(EK_PATH_MASTER_SESSION), EKSysPath(EK_PATH_MASTER_SESSION_LOCK)}) {
        SCOPED_TRACE(name);
        struct stat info;
        ASSERT_EQ(0, lstat(name, &info));
        EXPECT_EQ(0u, info.st_uid);
        // Neither the group nor others may have any right, although the planted files allowed
        // everybody to read and write.
        EXPECT_EQ(0u, info.st_mode & 077);
    }
    EXPECT_EQ(0u, File().find(cookie + ":"));
    std::vector<char> text(cookie.begin(), cookie.end());
    text.push_back('\0');
    EXPECT_EQ(0, auth.IsAuthorized(text.data()));
    // This comes last because a wrong cookie ends the session that the master has just started.
    EXPECT_EQ(-1, auth.IsAuthorized(planted));
}
