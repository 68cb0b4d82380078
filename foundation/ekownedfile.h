// Files under fixed names in folders everyone may write to ("/tmp", a
// shared run folder): a session, a search result, an event's metadata, a
// deletion's progress. Another local user can make such a name first, so a
// file is trusted only as a plain file of ours that nobody else may write.
#ifndef EKVANE_FOUNDATION_EKOWNEDFILE_H
#define EKVANE_FOUNDATION_EKOWNEDFILE_H

#include <cstdio>
#include <string>
#include <sys/types.h>

// open(2) of the file with the flags, trusted only when it is a regular
// file of one name, reached without a link, owned by the effective user and
// not writable by group or others. Anything else at the name is refused
// (logged); with O_CREAT it is then removed and a fresh file made in its
// place (mode without group and other write bits), and the call fails when
// it cannot be removed (a folder) or is planted again meanwhile. A blocking
// descriptor, or -1 with errno set (ENOENT for a missing file without
// O_CREAT, EPERM for a refused one). O_TRUNC is applied only after the
// checks.
int EKOpenOwned(const std::string& path, int flags, mode_t mode = 0600);

// A read stream of a trusted file, or null.
FILE* EKOpenOwnedRead(const std::string& path);

#endif
