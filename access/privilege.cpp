/*
 * Keeps, for each pair of user and server, the cameras the user may not see, and answers access
 * questions from that deny list in memory. A pair without an entry has full access, but when the
 * table could not be read access is refused. Changes only mark entries as modified; CommitChange
 * writes them, and the manager's destructor calls it too. The functions at the end delete rows
 * directly and leave a loaded manager's entries as they are.
 */
#include "access/privilege.h"

#include "foundation/ekdb.h"
#include "foundation/ekdiag.h"
#include "foundation/ekutils.h"

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace {

bool Holds(const std::list<int>& ids, int id)
{
    return IsValueInList(ids, id);
}

} // namespace

// Appends to the caller's vector, or creates one when *list is null, which the caller then owns.
// Empty parts are kept: 3,,7 split at the comma gives 3, an empty text and 7.
int String2List(std::vector<std::string>** list, std::string text, const char* separator,
                int option)
{
    (void)option;
    if (!separator || !list) {
        EKLOGERR("Bad parameter.\n");
        return -1;
    }
    if (!*list)
        *list = new (std::nothrow) std::vector<std::string>();
    if (!*list) {
        EKLOGERR("Out of memory.\n");
        return -1;
    }
    std::string trimmed = Trim(text, " ");
    // A blank text succeeds with no items, not with one empty item.
    if (trimmed.empty())
        return 0;
    std::string sep = separator;
    // An empty separator is found at every start without moving it on, so the loop below would not
    // end.
    if (sep.empty()) {
        EKLOGERR("Internal error.\n");
        return -1;
    }
    size_t start = 0;
    while (true) {
        size_t at = trimmed.find(sep, start);
        if (at == std::string::npos) {
            (*list)->push_back(trimmed.substr(start));
            break;
        }
        (*list)->push_back(trimmed.substr(start, at - start));
        start = at + sep.size();
    }
    return 0;
}

EKPrivilege::EKPrivilege() : id(-1), nqid(0), uid(0), modified(false), unsaved(false)
{
}

// A state other than inaccessible leaves the list empty, yet the entry is still new and modified,
// so a commit inserts it.
EKPrivilege::EKPrivilege(int nqId, int userId, std::list<int> camList, CAMERA_STATE state)
    : id(-1), nqid(nqId), uid(userId), modified(true), unsaved(true)
{
    if (state == CAMERA_INACCESSIBLE)
        cameraList = std::move(camList);
}

EKPrivilege::EKPrivilege(__tag_DBResult* result, unsigned int row)
    : id(-1), nqid(0), uid(0), modified(false), unsaved(false)
{
    if (!result)
        return;
    int r = static_cast<int>(row);
    id = EKDBFieldInt(result, r, "id");
    nqid = EKDBFieldInt(result, r, "nqid");
    uid = EKDBFieldInt(result, r, "uid");
    std::vector<std::string>* items = nullptr;
    std::unique_ptr<std::vector<std::string>> owner;
    int rc = String2List(&items, EKDBFieldText(result, r, "inacamids"), ",", 1);
    // String2List may create the vector and fail afterwards, so it is owned before rc is tested.
    owner.reset(items);
    if (rc != 0 || !items)
        return;
    for (const std::string& item : *items) {
        // strtol turns a blank item into 0, which would deny camera 0.
        if (Trim(item, " ").empty())
            continue;
        cameraList.push_back(static_cast<int>(strtol(item.c_str(), nullptr, 10)));
    }
}

void EKPrivilege::SetCamList(std::list<int> camList)
{
    cameraList = std::move(camList);
    modified = true;
}

int EKPrivilege::Update()
{
    if (!modified)
        return 0;
    std::string list;
    if (EKDBEscapeString(IntList2String(cameraList, ","), list) != 0)
        return -1;
    std::string sql;
    // An insert does not learn its new id, which stays -1, so later updates find the row by uid
    // and nqid instead.
    if (unsaved)
        sql = std::string("INSERT INTO ") + gszTablePrivilege + "(" + "id" + "," + "uid" + "," +
              "nqid" + "," + "inacamids" + ")" + " VALUES (DEFAULT," + itos(uid) +
              "," + itos(nqid) + ",'" + list + "')";
    else
        sql = std::string("UPDATE ") + gszTablePrivilege + " SET " + "inacamids" + "='" + list +
              "'" + " WHERE " + "uid" + "=" + itos(uid) + " AND " + "nqid" + "=" +
              itos(nqid);
    if (EKDBExecute(sql) != 0)
        return -1;
    // Cleared only after a successful write, so a failed entry is tried again at the next commit.
    modified = false;
    unsaved = false;
    return 0;
}

EKPrivilegeMgr::EKPrivilegeMgr()
{
    Load();
}

EKPrivilegeMgr::~EKPrivilegeMgr()
{
    // A failure goes unnoticed here; a caller that needs the result commits before the manager is
    // destroyed.
    CommitChange();
}

int EKPrivilegeMgr::Load()
{
    __tag_DBResult* raw = nullptr;
    if (EKDBExecute(std::string("SELECT * FROM ") + gszTablePrivilege + " ORDER BY " + "nqid",
                    &raw) != 0) {
        loaded = false;
        return -1;
    }
    EKDBResultPtr result(raw);
    int row = 0;
    while (result && KYVODBFetchRow(result.get(), &row) == 0)
        entries.emplace_back(result.get(), static_cast<unsigned int>(row));
    loaded = true;
    return 0;
}

bool EKPrivilegeMgr::IsCamAccessible(int uid, int nqId, int camId)
{
    if (!loaded)
        return false;
    for (const EKPrivilege& entry : entries) {
        if (entry.GetUid() == uid && entry.GetNQId() == nqId && Holds(entry.GetCameraList(), camId))
            return false;
    }
    return true;
}

int EKPrivilegeMgr::GetCamAccess(std::list<int> uids, int nqId, int camId)
{
    size_t accessible = 0;
    for (int uid : uids) {
        if (IsCamAccessible(uid, nqId, camId))
            ++accessible;
    }
    // Tested first, so an empty uid list counts as inaccessible, not as fully accessible. With
    // three uids, 0 allowed gives inaccessible, 3 accessible, and 1 or 2 mixed.
    if (accessible == 0)
        return CAMERA_INACCESSIBLE;
    if (accessible == uids.size())
        return CAMERA_ACCESSIBLE;
    return CAMERA_MIXED;
}

// Calls SetCamList only for a real change, so an entry that already fits is not marked for
// writing.
void EKPrivilegeMgr::UpdateCamList(int uid, int nqId, int camId, CAMERA_STATE state)
{
    for (EKPrivilege& entry : entries) {
        if (entry.GetUid() != uid || entry.GetNQId() != nqId)
            continue;
        std::list<int> list = entry.GetCameraList();
        if (state == CAMERA_INACCESSIBLE && !Holds(list, camId)) {
            list.push_back(camId);
            entry.SetCamList(list);
        } else if (state == CAMERA_ACCESSIBLE && Holds(list, camId)) {
            list.remove(camId);
            entry.SetCamList(list);
        }
        // Only the first entry of a pair is changed.
        return;
    }
    entries.emplace_back(nqId, uid, std::list<int>{camId}, state);
}

void EKPrivilegeMgr::SetCamAccess(std::list<int> uids, int nqId, int camId, CAMERA_STATE state)
{
    // Mixed sums up several users and is no state that one of them can be given.
    if (state == CAMERA_MIXED)
        return;
    for (int uid : uids)
        UpdateCamList(uid, nqId, camId, state);
}

// Lists the servers, other than server 0, whose entry for this user holds -1.
std::list<int> EKPrivilegeMgr::GetInaSlaveNQIdList(int uid)
{
    // The -1 tells an unread table apart from an empty answer, which means that nothing is denied.
    if (!loaded)
        return std::list<int>{-1};
    std::list<int> ids;
    for (const EKPrivilege& entry : entries) {
        if (entry.GetUid() == uid && entry.GetNQId() != 0 && Holds(entry.GetCameraList(), -1))
            ids.push_back(entry.GetNQId());
    }
    return ids;
}

std::list<int> EKPrivilegeMgr::GetInaCamIdList(int uid, int nqId)
{
    if (!loaded)
        return std::list<int>{-1};
    for (const EKPrivilege& entry : entries) {
        if (entry.GetUid() == uid && entry.GetNQId() == nqId)
            return entry.GetCameraList();
    }
    return std::list<int>();
}

// Works for all users of that server and, like the other changes, waits for CommitChange.
// GetCameraList's result is edited in a local list, so it has to be set back.
void EKPrivilegeMgr::DeleteCamera(int nqId, int camId)
{
    for (EKPrivilege& entry : entries) {
        if (entry.GetNQId() != nqId)
            continue;
        std::list<int> list = entry.GetCameraList();
        if (!Holds(list, camId))
            continue;
        list.remove(camId);
        entry.SetCamList(list);
    }
}

// Stops at the first failure. Entries written before it are no longer modified, so another call
// goes on with the rest.
int EKPrivilegeMgr::CommitChange()
{
    // Its entries were made without the stored pairs, so writing them would
    // add second rows.
    if (!loaded)
        return -1;
    for (EKPrivilege& entry : entries) {
        if (entry.IsModified() && entry.Update() != 0)
            return -1;
    }
    return 0;
}

int DelPrivilegeByNQId(int nqId)
{
    if (EKDBExecute(std::string("DELETE FROM ") + gszTablePrivilege + " WHERE " + "nqid" + "=" +
                    itos(nqId)) != 0) {
        EKLOGERR("Unable to delete the server [%d]\n", nqId);
        return -1;
    }
    return 0;
}

// Each uid is its own statement: when one fails, the rows of the uids before it are already gone
// and those after it are not tried.
int DelPrivilegeByUid(std::list<int> uids)
{
    for (int uid : uids) {
        if (EKDBExecute(std::string("DELETE FROM ") + gszTablePrivilege + " WHERE " + "uid" +
                        "=" + itos(uid)) != 0) {
            EKLOGERR("Unable to delete the user [%d]\n", uid);
            return -1;
        }
    }
    return 0;
}
