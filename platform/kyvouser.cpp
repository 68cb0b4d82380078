/*
 * Lists users and looks them up by name, from the system's password database or from a table set
 * in its place. A flag chooses the source, not the table's size, so an empty table means that
 * there are no users. One mutex guards both the flag and the table. The filter for local users
 * applies to listing from the system alone; a lookup by name finds other accounts too.
 */
#include "platform/kyvouser.h"

#include <mutex>
#include <new>
#include <pwd.h>
#include <vector>

namespace {

std::mutex gMutex;
bool gTableSet = false;
std::vector<KYVOUserTableEntry> gTable;

// The system's users with a login: uid 0 and the range of ordinary users,
// and "guest" whatever its uid, as the recorder cares only for those.
bool IsLocalUser(const passwd& entry)
{
    std::string name = entry.pw_name ? entry.pw_name : "";
    return entry.pw_uid == 0 || (entry.pw_uid >= 1000 && entry.pw_uid < 60000) || name == "guest";
}

} // namespace

int KYVOUserEnum(ZUMTSZLIST** list, int type)
{
    if (!list || !*list || type != KYVO_USER_LOCAL)
        return -1;
    ZUMTSzListRemoveAll(*list);
    std::vector<std::string> names;
    {
        std::lock_guard<std::mutex> lock(gMutex);
        if (gTableSet) {
            for (const KYVOUserTableEntry& user : gTable)
                names.push_back(user.name);
        } else {
            // The walk uses one position for the whole process, so the lock also keeps two
            // listings from disturbing each other.
            setpwent();
            while (passwd* entry = getpwent()) {
                if (IsLocalUser(*entry))
                    names.push_back(entry->pw_name);
            }
            endpwent();
        }
    }
    // If an add fails, the names added so far stay in the caller's list.
    for (const std::string& name : names) {
        if (ZUMTSzListAdd(list, name.c_str()) < 0)
            return -1;
    }
    return static_cast<int>(names.size());
}

int KYVOUserGet(const char* name, KYVOUSER** user)
{
    if (!name || !user)
        return -1;
    *user = nullptr;
    KYVOUSER record;
    {
        std::lock_guard<std::mutex> lock(gMutex);
        if (gTableSet) {
            bool found = false;
            for (const KYVOUserTableEntry& entry : gTable) {
                if (entry.name == name) {
                    // Such a user is still listed by KYVOUserEnum, but looking it up fails.
                    if (!entry.readable)
                        return -1;
                    record.uid = entry.uid;
                    record.name = entry.name;
                    found = true;
                    break;
                }
            }
            if (!found)
                return -1;
        } else {
            passwd entry;
            passwd* found = nullptr;
            std::vector<char> buffer(16384);
            // A name that does not exist also returns 0, with found left null, so both are tested.
            // The name found lies in buffer and is copied into record before buffer goes.
            if (getpwnam_r(name, &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
                return -1;
            record.uid = static_cast<int>(found->pw_uid);
            record.gid = static_cast<int>(found->pw_gid);
            record.name = found->pw_name;
        }
    }
    *user = new (std::nothrow) KYVOUSER(record);
    return *user ? 0 : -1;
}

void KYVOUserFree(KYVOUSER* user)
{
    delete user;
}

void KYVOUserTableSet(const std::vector<KYVOUserTableEntry>& users)
{
    std::lock_guard<std::mutex> lock(gMutex);
    gTable = users;
    gTableSet = true;
}

void KYVOUserTableClear()
{
    std::lock_guard<std::mutex> lock(gMutex);
    gTable.clear();
    gTableSet = false;
}
