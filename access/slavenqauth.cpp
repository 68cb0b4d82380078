/*
 * Runs the single session that a master holds on this slave, kept as one line,
 * cookie:login:lastAccess, in a session file. The class has no fields: what its objects and
 * processes share is that file and a lock file. Starting, checking and ending a session each hold
 * the lock for their whole read, decision and rewrite, with SplitSession taking the line apart,
 * IsTimeout judging its age and WriteSessionLine replacing it. GenNewCookie and IsTimeout take no
 * lock themselves; within a login the caller already holds it. Both times are seconds of system
 * uptime, and an empty file means that there is no session.
 */
#include "access/slavenqauth.h"

#include "foundation/ekdiag.h"
#include "foundation/ekfile.h"
#include "platform/ekclock.h"
#include "platform/ekwholefile.h"
#include "platform/syspaths.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <unistd.h>

namespace {

const int kLockWaitMs = 5000;
const int kLockRetryMs = 100;
const size_t kCookieRandomBytes = 16;
const size_t kSessionFileLimit = 65536;
const mode_t kSessionMode = 0600;

const char* SessionPath()
{
    return EKSysPath(EK_PATH_MASTER_SESSION);
}

const char* LockPath()
{
    return EKSysPath(EK_PATH_MASTER_SESSION_LOCK);
}

int GetMasterNQIP(char* buffer, int size)
{
    if (!buffer || size <= 0) {
        EKLOGERR("Invalid param!");
        return -1;
    }
    // The first variable that is set wins, in this order. A forwarded list is cut at its first
    // comma, so "a, b" gives "a"; without a comma find() returns npos and the whole text stays.
    std::string address;
    if (const char* forwarded = getenv("HTTP_X_FORWARDED_FOR")) {
        address = forwarded;
        address = address.substr(0, address.find(','));
    } else if (const char* client = getenv("HTTP_CLIENT_IP")) {
        address = client;
    } else if (const char* remote = getenv("REMOTE_ADDR")) {
        address = remote;
    } else {
        EKLOGERR("Cannot get IP address!");
        return -1;
    }
    snprintf(buffer, static_cast<size_t>(size), "%s", address.c_str());
    return 0;
}

// The descriptor that holds the lock; -2 for a bad argument or a lock file
// that cannot be opened; -1 when every try found the lock taken.
int BeginCriticalSection(const char* path, int waitMs)
{
    if (!path || waitMs < 0)
        return -2;
    int fd = EKOpenOwned(path, O_RDWR | O_CREAT, kSessionMode);
    if (fd < 0)
        return -2;
    // 5000 ms at 100 ms a step makes 51 tries, the first without waiting; a wait of 0 still makes
    // one.
    int tries = waitMs / kLockRetryMs + 1;
    for (int i = 0; i < tries; ++i) {
        // LOCK_NB makes a taken lock fail at once, so the loop bounds the wait. The open
        // descriptor is the lock and passes to the caller.
        if (flock(fd, LOCK_EX | LOCK_NB) == 0)
            return fd;
        EKSleepMicros(kLockRetryMs * 1000LL);
    }
    close(fd);
    return -1;
}

int EndCriticalSection(int fd)
{
    if (fd < 0)
        return -1;
    // Closing the descriptor is what releases the flock; there is no separate unlock.
    return close(fd);
}

int GetUptimeSec(long& seconds)
{
    if (EKUptimeSeconds(&seconds) != 0) {
        seconds = 0;
        return -1;
    }
    return 0;
}

// The first line of the file that holds needle, without its line end, cut
// to size - 1 bytes: 1 found, 0 no such line, -1 unreadable.
int ReadLineWith(const char* path, const char* needle, char* line, size_t size)
{
    int fd = EKOpenOwned(path, O_RDONLY, 0);
    // A file that is not ours holds no session; its writer replaces it.
    if (fd < 0)
        return errno == EPERM ? 0 : -1;
    std::string text;
    char chunk[4096];
    // Checked before each read, so the text can pass the limit by less than one chunk.
    while (text.size() < kSessionFileLimit) {
        ssize_t got = read(fd, chunk, sizeof(chunk));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            close(fd);
            return -1;
        }
        if (got == 0)
            break;
        text.append(chunk, static_cast<size_t>(got));
    }
    close(fd);
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        // A last line without a line feed still counts.
        if (end == std::string::npos)
            end = text.size();
        std::string one = text.substr(start, end - start);
        // The callers that look for a session pass ":", which finds the first line with a colon;
        // an empty file has none and gives 0.
        if (one.find(needle) != std::string::npos) {
            snprintf(line, size, "%s", one.c_str());
            return 1;
        }
        start = end + 1;
    }
    return 0;
}

// cookie:login:lastAccess, each field present.
bool SplitSession(const std::string& line, std::string& cookie, std::string& login,
                  long& lastAccess)
{
    // "id=ab:100:250:x" gives cookie "id=ab", login "100" and last access 250; whatever follows a
    // third colon is dropped.
    size_t first = line.find(':');
    if (first == std::string::npos)
        return false;
    size_t second = line.find(':', first + 1);
    if (second == std::string::npos)
        return false;
    cookie = line.substr(0, first);
    login = line.substr(first + 1, second - first - 1);
    std::string last = line.substr(second + 1);
    size_t colon = last.find(':');
    if (colon != std::string::npos)
        last = last.substr(0, colon);
    if (cookie.empty() || login.empty() || last.empty())
        return false;
    // Text that does not start with a number becomes 0, which IsTimeout treats as over.
    lastAccess = strtol(last.c_str(), nullptr, 10);
    return true;
}

// The session file replaced whole by the formatted line (at most 255 bytes)
// and a line feed: a reader or a kill never leaves it empty or cut.
bool WriteSessionLine(const char* format, ...) __attribute__((format(printf, 1, 2)));
bool WriteSessionLine(const char* format, ...)
{
    char line[256];
    va_list args;
    va_start(args, format);
    vsnprintf(line, sizeof(line), format, args);
    va_end(args);
    if (EKWriteFileWhole(SessionPath(), std::string(line) + "\n", kSessionMode,
                         EK_WHOLE_FILE_KILL) != 0) {
        EKLOGERR("Cannot write login file! (%s): %m", SessionPath());
        return false;
    }
    return true;
}

// A session that failed a check, or was logged out, is ended: the file is
// emptied whole.
bool EndSession()
{
    return EKWriteFileWhole(SessionPath(), std::string(), kSessionMode, EK_WHOLE_FILE_KILL) == 0;
}

// Compares without an early exit, so the time taken tells nothing of how
// much of a guess was right.
bool SameCookie(const std::string& stored, const char* given)
{
    size_t length = strlen(given);
    // A length mismatch is recorded up front, since the loop covers only the stored bytes: stored
    // "id=ab" against given "id=abc" matches in all five bytes and still fails.
    unsigned char difference = stored.size() == length ? 0 : 1;
    // The index check keeps a shorter given cookie from being read past its end; 0 stands in for
    // the absent bytes.
    for (size_t i = 0; i < stored.size(); ++i)
        difference |= static_cast<unsigned char>(stored[i] ^ (i < length ? given[i] : 0));
    return difference == 0;
}

// Holds the lock of the session for a scope.
class SessionLock {
public:
    SessionLock() : fd_(-1) {}
    // Also runs when the lock was never taken; EndCriticalSection ignores the -1.
    ~SessionLock() { EndCriticalSection(fd_); }
    SessionLock(const SessionLock&) = delete;
    SessionLock& operator=(const SessionLock&) = delete;
    // Logged under the caller's name when the lock cannot be had.
    bool Take(const char* function)
    {
        fd_ = BeginCriticalSection(LockPath(), kLockWaitMs);
        if (fd_ < 0)
            EKDiagLine(LOG_ERR, __FILE__, __LINE__, function, "BeginCriticalSection Failed.");
        return fd_ >= 0;
    }

private:
    int fd_;
};

// The start of a change of the session: a cookie buffer, the uptime now and
// the lock, each failure logged under the caller's name.
bool BeginChange(const char* cookie, long& now, SessionLock& lock, const char* function)
{
    if (!cookie) {
        EKDiagLine(LOG_ERR, __FILE__, __LINE__, function, "Cookie is null!");
        return false;
    }
    if (GetUptimeSec(now) != 0) {
        EKDiagLine(LOG_ERR, __FILE__, __LINE__, function, "Get system time failed, reason=%m");
        return false;
    }
    // The lock object belongs to the caller, so the lock stays held until the calling method
    // returns.
    return lock.Take(function);
}

void CreateIfMissing(const char* path)
{
    // Opened without O_TRUNC, so constructing another object leaves a running session in place.
    int fd = EKOpenOwned(path, O_WRONLY | O_CREAT, kSessionMode);
    if (fd >= 0)
        close(fd);
}

} // namespace

SlaveNQAuthentication::SlaveNQAuthentication()
{
    Init();
}

SlaveNQAuthentication::~SlaveNQAuthentication() {}

void SlaveNQAuthentication::Init()
{
    CreateIfMissing(SessionPath());
    CreateIfMissing(LockPath());
}

int SlaveNQAuthentication::GenNewCookie(char* buffer, int size)
{
    if (!buffer)
        return -1;
    char address[492];
    // The address does not become part of the cookie; it only has to be available.
    if (GetMasterNQIP(address, sizeof(address)) != 0) {
        EKLOGERR("Get master NQ IP failed!");
        return -1;
    }
    // "id=", the hex digits and the NUL.
    if (size < static_cast<int>(3 + 2 * kCookieRandomBytes + 1)) {
        // With 16 random bytes the smallest buffer is 3 + 32 + 1 = 36 bytes.
        EKLOGERR("Cookie buffer too small (%d)", size);
        return -1;
    }
    static const char kHex[] = "0123456789abcdef";
    while (true) {
        unsigned char random[kCookieRandomBytes];
        size_t got = 0;
        while (got < sizeof(random)) {
            // getrandom may be interrupted or return fewer bytes than asked, so the loop goes on
            // until the array is full.
            ssize_t n = getrandom(random + got, sizeof(random) - got, 0);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                EKLOGERR("No random bytes for a cookie: %m");
                return -1;
            }
            got += static_cast<size_t>(n);
        }
        std::string cookie = "id=";
        for (unsigned char byte : random) {
            // High half first: the byte 0x3f becomes "3f".
            cookie += kHex[byte >> 4];
            cookie += kHex[byte & 0x0f];
        }
        snprintf(buffer, static_cast<size_t>(size), "%s", cookie.c_str());
        char line[748];
        // Only a cookie that already stands in the session file causes another round.
        if (ReadLineWith(SessionPath(), buffer, line, sizeof(line)) != 1)
            return 0;
        EKSleepSeconds(1);
    }
}

int SlaveNQAuthentication::LoginAddUser(char* buffer, int size)
{
    long now = 0;
    SessionLock lock;
    if (!BeginChange(buffer, now, lock, __func__))
        return -1;
    char line[256];
    // Nothing found falls through to a new session, as does an expired line; an unreadable file
    // fails the login.
    int found = ReadLineWith(SessionPath(), ":", line, sizeof(line));
    if (found < 0)
        return -1;
    std::string cookie;
    std::string login;
    long lastAccess = 0;
    if (found == 1) {
        if (!SplitSession(line, cookie, login, lastAccess)) {
            // A damaged line fails this login but empties the file, so the next one can start
            // afresh.
            EndSession();
            return -1;
        }
        // A live session is joined, not replaced: the caller gets its cookie, the login time stays
        // and only the last access moves to now.
        if (IsTimeout(lastAccess) == 0) {
            // snprintf takes an unsigned size, so a negative one is turned into 0 and writes
            // nothing.
            snprintf(buffer, static_cast<size_t>(size > 0 ? size : 0), "%s", cookie.c_str());
            return WriteSessionLine("%s:%ld:%ld", cookie.c_str(),
                                    strtol(login.c_str(), nullptr, 10), now)
                       ? 0
                       : -1;
        }
    }
    if (GenNewCookie(buffer, size) != 0) {
        EndSession();
        return -1;
    }
    // A new session starts with login and last access equal: at uptime 5000 the line ends in
    // ":5000:5000".
    return WriteSessionLine("%s:%ld:%ld", buffer, now, now) ? 0 : -1;
}

int SlaveNQAuthentication::LoginAndGetCookie(std::string& cookie)
{
    char buffer[256];
    if (LoginAddUser(buffer, sizeof(buffer)) != 0) {
        EKLOGERR("Login failed");
        return -1;
    }
    cookie = buffer;
    return 0;
}

int SlaveNQAuthentication::IsAuthorized(char* cookie)
{
    long now = 0;
    SessionLock lock;
    if (!BeginChange(cookie, now, lock, __func__))
        return -1;
    char line[256];
    // No session line is a plain refusal with nothing to end, while each failed check below
    // empties the file.
    if (ReadLineWith(SessionPath(), ":", line, sizeof(line)) != 1)
        return -1;
    std::string stored;
    std::string login;
    long lastAccess = 0;
    if (!SplitSession(line, stored, login, lastAccess)) {
        EndSession();
        return -1;
    }
    if (!SameCookie(stored, cookie)) {
        EKLOGERR("Cookie is invalid!");
        EndSession();
        return -1;
    }
    if (IsTimeout(lastAccess) != 0) {
        EKLOGERR("Session timeout");
        EndSession();
        return -1;
    }
    // Success depends on this write too: if the new last access cannot be stored, the cookie is
    // refused.
    return WriteSessionLine("%s:%s:%ld", stored.c_str(), login.c_str(), now) ? 0 : -1;
}

// Only looks: a damaged or expired line is reported as 1 but stays in the file, and no last access
// moves. A lock that cannot be had also gives 1.
int SlaveNQAuthentication::IsAnyCookieValid()
{
    SessionLock lock;
    if (!lock.Take(__func__))
        return 1;
    char line[256];
    if (ReadLineWith(SessionPath(), ":", line, sizeof(line)) != 1)
        return 1;
    std::string cookie;
    std::string login;
    long lastAccess = 0;
    if (!SplitSession(line, cookie, login, lastAccess))
        return 1;
    return IsTimeout(lastAccess) == 0 ? 0 : 1;
}

int SlaveNQAuthentication::IsTimeout(long lastAccess)
{
    // Covers the 0 that SplitSession gives for an unreadable number.
    if (lastAccess <= 0)
        return 1;
    long now = 0;
    if (GetUptimeSec(now) != 0) {
        EKLOGERR("Get system time failed, reason=%m");
        // An age that cannot be worked out counts as over.
        return 1;
    }
    // For a last access at 1000, uptime 1900 is still alive and 1901 is over.
    return now - lastAccess > EK_MASTER_SESSION_IDLE_LIMIT ? 1 : 0;
}

// Takes no cookie: whichever session is stored ends, and with none stored the file is simply
// written empty again.
int SlaveNQAuthentication::LogoutRemoveUser()
{
    SessionLock lock;
    if (!lock.Take(__func__))
        return -1;
    return EndSession() ? 0 : -1;
}

int SlaveNQAuthentication::Logout()
{
    if (LogoutRemoveUser() != 0) {
        EKLOGERR("Logout failed");
        return -1;
    }
    return 0;
}
