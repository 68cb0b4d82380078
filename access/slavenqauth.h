// The master's session on a slave: one cookie in the session file, shared by
// every process of the slave under an exclusive lock of the lock file, ended
// after 900 idle seconds of system uptime.
#ifndef EKVANE_ACCESS_SLAVENQAUTH_H
#define EKVANE_ACCESS_SLAVENQAUTH_H

#include "platform/ekabi.h"

#include <string>

// Idle seconds after which a session is over (exactly this many still count).
const long EK_MASTER_SESSION_IDLE_LIMIT = 900;

class SlaveNQAuthentication {
public:
    SlaveNQAuthentication();
    ~SlaveNQAuthentication();

    // Creates the session and lock files when they are missing.
    void Init();
    // "id=" and 32 random lower-case hex digits; size must hold the whole
    // cookie. 0, or -1 (no master address, no random bytes, a short buffer).
    int GenNewCookie(char* buffer, int size);
    // The running session's cookie, or a new session's: 0, or -1.
    int LoginAddUser(char* buffer, int size);
    int LoginAndGetCookie(std::string& cookie);
    // 0 when the cookie is the session's and the session is alive (its last
    // access moves to now); -1 otherwise. A wrong cookie ends the session.
    int IsAuthorized(char* cookie);
    // 0 when a live session is stored; 1 otherwise.
    int IsAnyCookieValid();
    // 1 when a session last used at lastAccess is over, 0 otherwise.
    int IsTimeout(long lastAccess);
    int LogoutRemoveUser();
    int Logout();
};

#endif
