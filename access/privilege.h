// Camera privileges: per user and recorder, the ids of the cameras that the
// user may not see (table privilege).
#ifndef EKVANE_ACCESS_PRIVILEGE_H
#define EKVANE_ACCESS_PRIVILEGE_H

#include "platform/ekabi.h"

#include <list>
#include <string>
#include <vector>

struct __tag_DBResult;

enum CAMERA_STATE : int {
    CAMERA_INACCESSIBLE = 0,
    CAMERA_ACCESSIBLE = 1,
    CAMERA_MIXED = 2,
};

// One deny list.
class EKPrivilege {
public:
    EKPrivilege();
    // A new entry (id -1, modified, unsaved); the deny list is camList for
    // state 0 and empty for every other state.
    EKPrivilege(int nqId, int uid, std::list<int> camList, CAMERA_STATE state);
    // An entry read from one result row, both flags clear.
    EKPrivilege(__tag_DBResult* result, unsigned int row);

    int GetId() const { return id; }
    int GetNQId() const { return nqid; }
    int GetUid() const { return uid; }
    bool IsModified() const { return modified; }
    std::list<int> GetCameraList() const { return cameraList; }
    void SetCamList(std::list<int> camList);
    // Writes a modified entry: 0, also with nothing to write; -1 on failure.
    int Update();

private:
    int id;
    int nqid;
    int uid;
    bool modified;
    bool unsaved;
    std::list<int> cameraList;
};

class EKPrivilegeMgr {
public:
    EKPrivilegeMgr();
    ~EKPrivilegeMgr();
    EKPrivilegeMgr(const EKPrivilegeMgr&) = delete;
    EKPrivilegeMgr& operator=(const EKPrivilegeMgr&) = delete;

    int Load();
    // Whether the last Load read the table. A manager that did not load
    // fails closed: no camera is accessible and nothing is written.
    bool IsLoaded() const { return loaded; }
    bool IsCamAccessible(int uid, int nqId, int camId);
    int GetCamAccess(std::list<int> uids, int nqId, int camId);
    void UpdateCamList(int uid, int nqId, int camId, CAMERA_STATE state);
    void SetCamAccess(std::list<int> uids, int nqId, int camId, CAMERA_STATE state);
    // Both give the list {-1} when the manager did not load: the load
    // failed and the whole recorder is denied.
    std::list<int> GetInaSlaveNQIdList(int uid);
    std::list<int> GetInaCamIdList(int uid, int nqId);
    void DeleteCamera(int nqId, int camId);
    int CommitChange();

private:
    std::list<EKPrivilege> entries;
    bool loaded = false;
};

int DelPrivilegeByNQId(int nqId);
int DelPrivilegeByUid(std::list<int> uids);

// Splits the text, trimmed of blanks, at the separator into *list (made when
// null). option is kept for the platform list's sake and unused. 0 or -1.
int String2List(std::vector<std::string>** list, std::string text, const char* separator,
                int option);

#endif
