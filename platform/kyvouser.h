// Stand-in for the platform's system user service: the names of the system's
// users and the record of one user. The users come from the system's user
// database unless a test has set a table of its own.
#ifndef EKVANE_PLATFORM_KYVOUSER_H
#define EKVANE_PLATFORM_KYVOUSER_H

#include "platform/ekabi.h"

#include "platform/zumtcontainers.h"

#include <string>
#include <vector>

// The user type that KYVOUserEnum lists: local users with a login.
const int KYVO_USER_LOCAL = 1;

struct KYVOUSER {
    int uid = 0;
    int gid = 0;
    std::string name;
};

// Empties the list and puts the user names into it, in the order of the user
// database. The number of names, or -1 (null list, unknown type, short memory).
int KYVOUserEnum(ZUMTSZLIST** list, int type);

// A new record of the named user in *user, given back with KYVOUserFree: 0,
// or -1 when there is no such user or the record cannot be read.
int KYVOUserGet(const char* name, KYVOUSER** user);
void KYVOUserFree(KYVOUSER* user);

// A user of the table that tests set. A user that is not readable is listed
// by KYVOUserEnum, but KYVOUserGet fails for it.
struct KYVOUserTableEntry {
    std::string name;
    int uid;
    bool readable;
};

// Puts a table in place of the system's user database.
void KYVOUserTableSet(const std::vector<KYVOUserTableEntry>& users);
// Back to the system's user database.
void KYVOUserTableClear();

#endif
