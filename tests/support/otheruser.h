// Acting as a second, unprivileged local user (uid and gid 65534) from a
// forked child, for tests of names every local user can reach: a file in
// /tmp, a System V key, a port.
#ifndef EKVANE_TESTS_SUPPORT_OTHERUSER_H
#define EKVANE_TESTS_SUPPORT_OTHERUSER_H

#include "support/temproot.h"

#include <string>
#include <sys/types.h>

const uid_t kOtherUid = 65534;
// A recorder that runs as its own user, not root.
const uid_t kRecorderUid = 65533;

// In a forked child: drops the supplementary groups and takes uid and a gid
// of the same number for good (real, effective and saved). False when it
// cannot.
bool BecomeUser(uid_t uid);
bool BecomeOtherUser();

// Lets the other user reach the root's "tmp" folder as it reaches /tmp: the
// root searchable by all, its "tmp" 01777.
void ShareTmpWithOtherUser(const TempRoot& root);

// The permission bits of what is at path (not following a link); 07777 and
// more when nothing is there.
mode_t PermissionsOf(const std::string& path);

// Sets the process's umask for one scope (0: nothing is taken away, as on
// a carelessly set up host) and puts the old one back.
class ScopedUmask {
public:
    explicit ScopedUmask(mode_t mask);
    ~ScopedUmask();
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;

private:
    mode_t saved_;
};

#endif
