// One mounted event archive: a row of table eventmount.
#ifndef EKVANE_EVENT_EVENTMOUNTINFO_H
#define EKVANE_EVENT_EVENTMOUNTINFO_H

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

#endif
