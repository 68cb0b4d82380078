/*
 * Holds the account table as an in-memory list and writes changes through to the database. The
 * manager's constructor loads the list; lookups are answered from it alone, and a level change
 * that the database refuses is undone in memory. SyncDataBase brings the list in step with the
 * local system users: CompareUsers sorts the differences into renames, new users and removed
 * accounts, which are then applied in that order. Last go the privilege rows of uids that no
 * account holds any more. A sync needs a successful Load first.
 */
#include "access/ekaccount.h"

#include "access/privilege.h"
#include "foundation/ekdb.h"
#include "foundation/ekdiag.h"
#include "foundation/ekutils.h"
#include "platform/kyvouser.h"

#include <cstring>
#include <memory>

// The messages of the accounts carry no prefix.
#define ACCLOG(...) EKDiagPlain(LOG_ERR, __VA_ARGS__)

namespace {

const char* kGuest = "guest";

struct ZUMTListFree {
    void operator()(ZUMTSZLIST* list) const { ZUMTSzListFree(list); }
};
struct KYVOUserRelease {
    // unique_ptr calls this for a non-null pointer only, so a lookup that left the pointer null
    // frees nothing.
    void operator()(KYVOUSER* user) const { KYVOUserFree(user); }
};
typedef std::unique_ptr<KYVOUSER, KYVOUserRelease> UserPtr;

} // namespace

// Id 0 marks an account without a row: Save insists on it and Delete goes back to it.
EKAccount::EKAccount() : id(0), uid(0), privilege(EK_ACC_PRIVILEGE_VIEWER) {}

// Finds the columns by name, so it suits a SELECT * whatever the column order. It returns 0 in
// every case; a caller that must know whether a real row was read checks the id, as AddAccount
// does.
int EKAccount::PutRowIntoObj(__tag_DBResult* result, unsigned int row)
{
    int r = static_cast<int>(row);
    id = EKDBFieldInt(result, r, "id");
    uid = EKDBFieldInt(result, r, "uid");
    privilege = static_cast<EK_ACC_PRIVILEGE>(EKDBFieldInt(result, r, "privilege"));
    name = EKDBFieldText(result, r, "name");
    return 0;
}

// The id is left to the column's default and handed back by RETURNING, where Save picks it up. A
// failure to format also gives the empty string.
std::string EKAccount::strSqlInsert()
{
    std::string escaped;
    std::string sql;
    if (EKDBEscapeString(name, escaped) != 0 ||
        EKDBFormat(sql,
                   "INSERT INTO account(id, uid, name, privilege) VALUES (DEFAULT, %d, '%s', "
                   "%d)RETURNING id",
                   uid, escaped.c_str(), static_cast<int>(privilege)) != 0)
        return std::string();
    return sql;
}

// The uid is not written, so a changed uid stays in memory.
std::string EKAccount::strSqlUpdate()
{
    std::string escaped;
    std::string sql;
    if (EKDBEscapeString(name, escaped) != 0 ||
        EKDBFormat(sql, "UPDATE account SET name = '%s', privilege = %d WHERE id = %d ",
                   escaped.c_str(), static_cast<int>(privilege), id) != 0)
        return std::string();
    return sql;
}

int EKAccount::Save()
{
    // A nonzero id means the row exists already; another insert would give the account a second
    // row.
    if (id != 0)
        return -1;
    switch (EKDBInsertReturningId(strSqlInsert(), id)) {
    case 0:
        return 0;
    case EK_DB_INSERT_FAILED:
        ACCLOG("Failed to execute command\n");
        return -1;
    case EK_DB_INSERT_NO_ROW:
        ACCLOG("Failed to get result\n");
        return -1;
    default:
        ACCLOG("Failed to get id\n");
        return -1;
    }
}

int EKAccount::Update()
{
    std::string sql = strSqlUpdate();
    // An empty text means that the name could not be escaped or the statement not built, and it is
    // not sent.
    if (sql.empty() || EKDBExecute(sql) != 0) {
        ACCLOG("Failed to execute command");
        return -1;
    }
    return 0;
}

int EKAccount::Delete()
{
    if (id <= 0)
        return -1;
    if (EKDBExecute(std::string("DELETE FROM ") + gszTableAccount + " WHERE id = " + itos(id)) != 0)
        return -1;
    // With the id cleared the object counts as unsaved: a second Delete fails, and Save would
    // insert a new row.
    id = 0;
    return 0;
}

// A constructor cannot return the result of Load, so a caller learns of a failure through
// IsLoaded.
EKAccountMgr::EKAccountMgr() : loaded(false)
{
    Load();
}

int EKAccountMgr::Load()
{
    __tag_DBResult* raw = nullptr;
    // The guest row stays out of the list, so a sync cannot count it as a removed account. The
    // order by id fixes the positions that the ByIdx methods use.
    if (EKDBExecute(std::string("SELECT * FROM ") + gszTableAccount + " WHERE NOT (" + "name" +
                        "='guest') ORDER BY " + "id",
                    &raw) != 0) {
        loaded = false;
        return -1;
    }
    EKDBResultPtr result(raw);
    int row = 0;
    while (result && KYVODBFetchRow(result.get(), &row) == 0) {
        EKAccount account;
        account.PutRowIntoObj(result.get(), static_cast<unsigned int>(row));
        accounts.push_back(account);
    }
    // An empty table counts as loaded too, which lets a first sync fill it.
    loaded = true;
    return 0;
}

int EKAccountMgr::GetTotalNumOfAccount()
{
    return static_cast<int>(accounts.size());
}

// Copies the account into out and returns 0; -1 means no such id, -2 a null out or an empty list.
int EKAccountMgr::GetAccountById(int id, EKAccount* out)
{
    if (!out || accounts.empty())
        return -2;
    for (const EKAccount& account : accounts) {
        if (account.GetId() == id) {
            *out = account;
            return 0;
        }
    }
    return -1;
}

int EKAccountMgr::GetAccountByIdx(int idx, EKAccount* out)
{
    if (!out || accounts.empty())
        return -2;
    if (idx < 0 || idx >= GetTotalNumOfAccount())
        return -1;
    auto it = accounts.begin();
    // A list iterator can only walk step by step, and the range check above keeps it from passing
    // the end.
    std::advance(it, idx);
    *out = *it;
    return 0;
}

// A null or unknown name gets the viewer level, so the answer 1 does not show that an account
// exists; IsAccountInList does.
int EKAccountMgr::GetPrivilegeByName(char* name)
{
    if (name) {
        for (const EKAccount& account : accounts) {
            if (account.GetName() == name)
                return account.GetPrivilege();
        }
    }
    return EK_ACC_PRIVILEGE_VIEWER;
}

bool EKAccountMgr::IsAccountInList(char* name)
{
    if (!name)
        return false;
    for (const EKAccount& account : accounts) {
        if (account.GetName() == name)
            return true;
    }
    return false;
}

// Takes an iterator so that the listed account itself changes, not a copy. The new level has to be
// set before Update, which builds its statement from the fields; that is why a failed write must
// put the old level back.
int EKAccountMgr::SetPrivilege(std::list<EKAccount>::iterator account, EK_ACC_PRIVILEGE privilege)
{
    EK_ACC_PRIVILEGE stored = account->GetPrivilege();
    account->SetPrivilege(privilege);
    if (account->Update() != 0) {
        account->SetPrivilege(stored);
        return -1;
    }
    return 0;
}

int EKAccountMgr::SetPrivilegeById(int id, EK_ACC_PRIVILEGE privilege)
{
    if (accounts.empty())
        return -2;
    for (auto it = accounts.begin(); it != accounts.end(); ++it) {
        if (it->GetId() == id)
            return SetPrivilege(it, privilege);
    }
    return -1;
}

int EKAccountMgr::SetPrivilegeByIdx(int idx, EK_ACC_PRIVILEGE privilege)
{
    if (accounts.empty())
        return -2;
    if (idx < 0 || idx >= GetTotalNumOfAccount())
        return -1;
    auto it = accounts.begin();
    std::advance(it, idx);
    return SetPrivilege(it, privilege);
}

// Returns 0 when the account is stored and listed, and also for a null name, which adds nothing;
// -1 when the system does not know the user; -2 when a database step fails.
int EKAccountMgr::AddAccount(char* name)
{
    if (!name)
        return 0;
    EKAccount account;
    account.SetName(name);
    account.SetPrivilege(EK_ACC_PRIVILEGE_VIEWER);
    KYVOUSER* raw = nullptr;
    int rc = KYVOUserGet(name, &raw);
    // Takes ownership before rc is looked at, so the record is freed on every way out.
    UserPtr user(raw);
    if (rc != 0 || !user) {
        ACCLOG("Cannot get user info from kyvosdk: %s", name);
        return -1;
    }
    account.SetUid(user->uid);
    // Another process may sync at the same time: the account is added only
    // when none of that uid and name exists, under a lock of the uid, and the
    // one stored (its own or the other's) is the one listed, so a privilege
    // set on it is never lost to a duplicate.
    std::string escaped;
    std::string uid = itos(account.GetUid());
    if (EKDBEscapeString(account.GetName(), escaped) != 0)
        return -2;
    // The existence test and the read-back share this text, so both look at the same rows.
    std::string match = std::string(" FROM ") + gszTableAccount + " WHERE uid = " + uid +
                        " AND name = '" + escaped + "'";
    // Three steps in one text: lock, insert if absent, read back. For uid 1026 and name anna
    // without a row, it inserts level 1 and selects that row. If a row with level 3 exists, the
    // insert does nothing and the select returns level 3. Should several rows match, the lowest id
    // wins.
    std::string sql = EKDBLockNameSql(gszTableAccount, account.GetUid()) + " INSERT INTO " +
                      gszTableAccount + " (uid, name, privilege) SELECT " + uid + ", '" + escaped +
                      "', " + itos(static_cast<int>(EK_ACC_PRIVILEGE_VIEWER)) +
                      " WHERE NOT EXISTS (SELECT 1" + match + "); SELECT *" + match +
                      " ORDER BY id LIMIT 1";
    __tag_DBResult* rows = nullptr;
    if (EKDBExecute(sql, &rows) != 0) {
        ACCLOG("Failed to execute command\n");
        return -2;
    }
    EKDBResultPtr result(rows);
    int row = 0;
    // Reading the row replaces the viewer level set above with the stored one and supplies the id;
    // an id below 1 is treated as no row.
    if (KYVODBFetchRow(result.get(), &row) != 0 ||
        account.PutRowIntoObj(result.get(), static_cast<unsigned int>(row)) != 0 ||
        account.GetId() < 1) {
        ACCLOG("Failed to get id\n");
        return -2;
    }
    accounts.push_back(account);
    return 0;
}

// Returns how many accounts were deleted, skipping ids that are not listed: 4, 9 and 12 give 2
// when 9 is unknown. The first failed delete ends the run with -2, and the deletions before it
// stand.
int EKAccountMgr::DelAccountById(std::list<int>& ids)
{
    if (ids.empty())
        return -1;
    int deleted = 0;
    for (int id : ids) {
        for (auto it = accounts.begin(); it != accounts.end(); ++it) {
            if (it->GetId() != id)
                continue;
            if (it->Delete() != 0) {
                ACCLOG("Delete user %s[%d] failed\n", it->GetName().c_str(), it->GetUid());
                return -2;
            }
            // The erase makes the iterator invalid, so the loop must be left before it is
            // advanced.
            accounts.erase(it);
            ++deleted;
            break;
        }
    }
    return deleted;
}

// Matches users to accounts by uid and changes neither. newUsers and the renames receive positions
// in users, removedAccounts receives account ids.
int EKAccountMgr::CompareUsers(ZUMTSZLIST* users, std::list<int>& newUsers,
                               std::list<int>& removedAccounts, std::vector<Rename>* renames)
{
    int count = ZUMTSzListCount(users);
    std::vector<char> matched;
    std::vector<int> uids;
    std::vector<char> readable;
    try {
        matched.assign(count, 0);
        uids.assign(count, 0);
        readable.assign(count, 0);
    } catch (const std::bad_alloc&) {
        return -1;
    }
    bool allReadable = true;
    // Every name is resolved to its uid once, up front, so the matching below makes no lookups. A
    // null name counts as unreadable.
    for (int i = 0; i < count; ++i) {
        const char* name = SzZUMTSzListGet(users, i);
        KYVOUSER* raw = nullptr;
        int rc = name ? KYVOUserGet(name, &raw) : -1;
        UserPtr user(raw);
        if (rc != 0 || !user) {
            ACCLOG("Cannot get user info from kyvo DB: %s", name ? name : "");
            allReadable = false;
            continue;
        }
        uids[i] = user->uid;
        readable[i] = 1;
    }
    // Each user answers for at most one account: first the account of its
    // own name and uid, then an account of its uid (a renamed user).
    std::vector<int> found(accounts.size(), -1);
    // Take accounts old and new, both with uid 1030, and one user new with that uid. Pass 0 gives
    // the user to account new, and account old ends up unmatched. A single pass by uid would have
    // given the user to old, simply because it comes first. With account old alone, pass 1 makes
    // the match and a rename follows.
    for (int pass = 0; pass < 2; ++pass) {
        size_t at = 0;
        for (const EKAccount& account : accounts) {
            // Counted up before any continue, so that slot stays the account's position in the
            // list.
            size_t slot = at++;
            if (found[slot] >= 0)
                continue;
            for (int i = 0; i < count; ++i) {
                if (matched[i] || !readable[i] || uids[i] != account.GetUid())
                    continue;
                if (pass == 0 && account.GetName() != SzZUMTSzListGet(users, i))
                    continue;
                found[slot] = i;
                matched[i] = 1;
                break;
            }
        }
    }
    size_t at = 0;
    for (const EKAccount& account : accounts) {
        int index = found[at++];
        if (index >= 0) {
            if (renames && account.GetName() != SzZUMTSzListGet(users, index))
                renames->push_back(Rename{account.GetId(), index});
        } else if (allReadable) {
            // An unreadable record may be this account's user: remove nothing.
            removedAccounts.push_back(account.GetId());
        }
    }
    for (int i = 0; i < count; ++i) {
        // An unreadable user is not reported as new, since its uid is unknown.
        if (!matched[i] && readable[i] && strcmp(SzZUMTSzListGet(users, i), kGuest) != 0)
            newUsers.push_back(i);
    }
    return 0;
}

// Without a renames list a renamed user appears in neither result: it is matched, so it is not new
// and its account is not removed.
int EKAccountMgr::FindNewAndRemovedAccount(ZUMTSZLIST* users, std::list<int>& newUsers,
                                           std::list<int>& removedAccounts)
{
    return CompareUsers(users, newUsers, removedAccounts, nullptr);
}

int EKAccountMgr::SyncDataBase()
{
    if (!loaded) {
        ACCLOG("Accounts are not loaded; nothing is synchronised");
        return -1;
    }
    std::unique_ptr<ZUMTSZLIST, ZUMTListFree> users(PslZUMTSzListAlloc(512));
    if (!users)
        return -1;
    ZUMTSZLIST* list = users.get();
    if (KYVOUserEnum(&list, KYVO_USER_LOCAL) < 0)
        return -1;
    std::list<int> newUsers;
    std::list<int> removed;
    std::vector<Rename> renames;
    if (CompareUsers(list, newUsers, removed, &renames) != 0)
        return -1;

    int result = 0;
    // A renamed user keeps its uid; the account takes the new name so that
    // a later user of the old name does not inherit its level.
    for (const Rename& rename : renames) {
        for (EKAccount& account : accounts) {
            if (account.GetId() != rename.accountId)
                continue;
            std::string old = account.GetName();
            account.SetName(SzZUMTSzListGet(list, rename.userIndex));
            if (account.Update() != 0) {
                // Memory and table agree again, and the next sync finds the same rename once more.
                account.SetName(old);
                result = -1;
            }
            break;
        }
    }
    // A failed addition is logged but leaves the result alone; the user still has no account, so a
    // later sync tries again.
    for (int index : newUsers) {
        char* name = SzZUMTSzListGet(list, index);
        if (AddAccount(name) != 0)
            ACCLOG("Add account [%s] failed\n", name);
    }
    if (removed.empty())
        return result;

    // The uids are noted now because the deletion takes the accounts out of the list.
    std::list<std::pair<int, int>> removedUids;   // account id, uid
    for (int id : removed) {
        EKAccount account;
        if (GetAccountById(id, &account) == 0)
            removedUids.emplace_back(id, account.GetUid());
    }
    int deleted = DelAccountById(removed);
    // The deny lists of every account that is gone go, also when a later
    // deletion failed.
    // A uid that a remaining account still holds keeps its lists.
    std::list<int> goneUids;
    // An account still listed was not deleted. If 4 goes and 9 fails, only the uid of 4 can be
    // collected, and the sync still ends with -1.
    for (const auto& pair : removedUids) {
        EKAccount account;
        if (GetAccountById(pair.first, &account) == 0)
            continue;
        bool held = false;
        for (const EKAccount& remaining : accounts)
            held = held || remaining.GetUid() == pair.second;
        if (!held && !IsValueInList(goneUids, pair.second))
            goneUids.push_back(pair.second);
    }
    if (!goneUids.empty() && DelPrivilegeByUid(goneUids) != 0)
        return -1;
    // Tested after the deny lists are handled, so a partly failed deletion does not skip that
    // step.
    if (deleted <= 0)
        return -1;
    return result;
}
