// One mounted event archive: a row of table eventmount.
#ifndef EKVANE_EVENT_EVENTMOUNTINFO_H
#define EKVANE_EVENT_EVENTMOUNTINFO_H

#include "platform/ekabi.h"

#include <list>
#include <string>

struct __tag_DBResult;

class EventMountInfo {
public:
    EventMountInfo();

    int GetId() const { return id; }
    int GetStartTime() const { return startTime; }
    int GetStopTime() const { return stopTime; }
    int GetVersion() const { return version; }
    bool GetEnable() const { return enable; }
    std::string GetName() const { return name; }
    std::string GetExpId() const { return expid; }
    std::string GetCamListStr() const { return camlist; }
    std::string GetSrcDir() const { return srcdir; }

    void SetId(int value) { id = value; }
    void SetStartTime(int value) { startTime = value; }
    void SetStopTime(int value) { stopTime = value; }
    void SetVersion(int value) { version = value; }
    void SetEnable(bool value) { enable = value; }
    void SetName(std::string value) { name = std::move(value); }
    void SetExpId(std::string value) { expid = std::move(value); }
    void SetCamListStr(std::string value) { camlist = std::move(value); }
    void SetSrcDir(std::string value) { srcdir = std::move(value); }

    int PutRowIntoObj(__tag_DBResult* result, unsigned int row);
    void Validate();
    // Empty when a text cannot be escaped or the statement would not fit.
    std::string strSqlInsert();
    std::string strSqlUpdate();
    // 0 when the row was read; -1 when the statement failed or there is no
    // such row (the record is then unchanged).
    int Load(int mountId);
    int Update();
    // Inserts a new mount and imports its archive tables (a failed import is
    // undone, row included: -1), or updates an existing row.
    int Save();
    // Creates and fills camera_<id> and event_<id> from the archive's
    // database file through psql, in one transaction: 0 or -1.
    int ImportMountDB();
    // Drops both archive tables: 0, or -1 when psql could not do it.
    int DropMountDB();
    // Deletes the row, then drops the archive tables.
    int Delete();

private:
    int id;
    int startTime;
    int stopTime;
    int version;
    bool enable;
    std::string name;
    std::string expid;
    std::string camlist;
    std::string srcdir;
};

// 0 usable, 1 not enabled, 2 enabled but its source folder is missing.
int GetMountStatus(EventMountInfo& info);

// Every mount of the running build in id order; mounts of another build are
// deleted. When the build number cannot be read every mount is listed and
// none deleted.
std::list<EventMountInfo> GetAllEventMount();

#endif
