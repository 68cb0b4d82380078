/*
 * Switches a process to another user, opens a test folder to that user, and reads or masks
 * permission bits.
 */
#include "support/otheruser.h"

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

bool BecomeUser(uid_t uid)
{
    gid_t gid = static_cast<gid_t>(uid);
    // The uid goes last: once root is given up, setgroups and setresgid would be refused.
    return setgroups(0, nullptr) == 0 && setresgid(gid, gid, gid) == 0 &&
           setresuid(uid, uid, uid) == 0 && geteuid() == uid;
}

bool BecomeOtherUser()
{
    return BecomeUser(kOtherUid);
}

void ShareTmpWithOtherUser(const TempRoot& root)
{
    chmod(root.Path().c_str(), 0755);
    chmod(root.Sub("tmp").c_str(), 01777);
}

ScopedUmask::ScopedUmask(mode_t mask) : saved_(umask(mask))
{
}

ScopedUmask::~ScopedUmask()
{
    umask(saved_);
}

mode_t PermissionsOf(const std::string& path)
{
    struct stat info;
    if (lstat(path.c_str(), &info) != 0)
        return 0177777;
    return info.st_mode & 07777;
}
