// Accounts: the recorder's own record of each system user with the user's
// privilege level (table account), kept in step with the system's users.
#ifndef EKVANE_ACCESS_EKACCOUNT_H
#define EKVANE_ACCESS_EKACCOUNT_H

#include "platform/ekabi.h"

#include "platform/zumtcontainers.h"

#include <list>
#include <string>
#include <utility>
#include <vector>

struct __tag_DBResult;

// Level 1 is the least privilege: a new account's level and the answer for a
// name without an account. Any other value is stored as it is given.
enum EK_ACC_PRIVILEGE : int {
    EK_ACC_PRIVILEGE_VIEWER = 1,
    EK_ACC_PRIVILEGE_OPERATOR = 2,
    EK_ACC_PRIVILEGE_ADMIN = 3,
};

class EKAccount {
public:
    EKAccount();

    int GetId() const { return id; }
    int GetUid() const { return uid; }
    std::string GetName() const { return name; }
    EK_ACC_PRIVILEGE GetPrivilege() const { return privilege; }
    void SetId(int value) { id = value; }
    void SetUid(int value) { uid = value; }
    void SetName(std::string value) { name = std::move(value); }
    void SetPrivilege(EK_ACC_PRIVILEGE value) { privilege = value; }

    int PutRowIntoObj(__tag_DBResult* result, unsigned int row);
    // Empty when the name cannot be escaped.
    std::string strSqlInsert();
    std::string strSqlUpdate();
    // Inserts a new account (id 0) and takes the database's id: 0 or -1.
    int Save();
    // Writes name and privilege by id: 0 or -1.
    int Update();
    // Deletes the row of a saved account and sets the id to 0: 0 or -1.
    int Delete();

private:
    int id;
    int uid;
    std::string name;
    EK_ACC_PRIVILEGE privilege;
};

class EKAccountMgr {
public:
    EKAccountMgr();

    int Load();
    // Whether the last Load read the table. A manager that did not load
    // refuses to sync, since it would count every user as new.
    bool IsLoaded() const { return loaded; }

    int GetTotalNumOfAccount();
    int GetAccountById(int id, EKAccount* out);
    int GetAccountByIdx(int idx, EKAccount* out);
    int GetPrivilegeByName(char* name);
    bool IsAccountInList(char* name);
    // 0; -1 without such an account or when the write failed (the stored
    // level then stays, also in memory); -2 for an empty list.
    int SetPrivilegeById(int id, EK_ACC_PRIVILEGE privilege);
    int SetPrivilegeByIdx(int idx, EK_ACC_PRIVILEGE privilege);
    int AddAccount(char* name);
    int DelAccountById(std::list<int>& ids);
    int FindNewAndRemovedAccount(ZUMTSZLIST* users, std::list<int>& newUsers,
                                 std::list<int>& removedAccounts);
    int SyncDataBase();

private:
    // One user name matched by an account of another name: the user was
    // renamed.
    struct Rename {
        int accountId;
        int userIndex;
    };
    int CompareUsers(ZUMTSZLIST* users, std::list<int>& newUsers, std::list<int>& removedAccounts,
                     std::vector<Rename>* renames);
    int SetPrivilege(std::list<EKAccount>::iterator account, EK_ACC_PRIVILEGE privilege);

    std::list<EKAccount> accounts;
    bool loaded;
};

#endif
