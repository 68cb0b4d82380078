// One export task: a row of table eventexport and the export daemon that
// copies the task's events into an archive folder.
#ifndef EKVANE_EVENT_EVENTEXPORT_H
#define EKVANE_EVENT_EVENTEXPORT_H

#include "platform/ekabi.h"

#include <list>
#include <string>

struct __tag_DBResult;

class EventExportInfo {
public:
    EventExportInfo();

    int GetId() const { return id; }
    int GetStartTime() const { return startTime; }
    int GetStopTime() const { return stopTime; }
    int GetExportTime() const { return exportTime; }
    int GetTotalSize() const { return totalSize; }
    int GetTotalCount() const { return totalCount; }
    int GetExportedCount() const { return exportedCount; }
    int GetStatus() const { return status; }
    std::string GetName() const { return name; }
    std::string GetExpId() const { return expid; }
    std::string GetDstDir() const { return dstdir; }

    void SetId(int value) { id = value; }
    void SetStartTime(int value) { startTime = value; }
    void SetStopTime(int value) { stopTime = value; }
    void SetExportTime(int value) { exportTime = value; }
    void SetTotalSize(int value) { totalSize = value; }
    void SetTotalCount(int value) { totalCount = value; }
    void SetExportedCount(int value) { exportedCount = value; }
    void SetStatus(int value) { status = value; }
    void SetName(std::string value) { name = std::move(value); }
    void SetExpId(std::string value) { expid = std::move(value); }
    void SetCamListId(std::string value) { camlistid = std::move(value); }
    void SetDstDir(std::string value) { dstdir = std::move(value); }

    // The camera ids of the list, in order; empty pieces skipped.
    std::list<int> GetCamListId();
    // One name per id; an unknown camera gives an empty name.
    std::list<std::string> GetCamListName();

    int PutRowIntoObj(__tag_DBResult* result, unsigned int row);
    void Validate();
    // Empty when a text cannot be escaped or the statement would not fit.
    std::string strSqlInsert();
    std::string strSqlUpdate();
    // 0, or -1 when the statement fails or there is no such row.
    int Load(int taskId);
    int Update();
    // Inserts a new task and starts its daemon with the id and text as its
    // two arguments (-1 when it cannot be started; the row stays), or
    // updates an existing row.
    int Save(std::string text);
    // Deletes the row, then sends the task's daemon SIGTERM.
    int Delete();

private:
    int id;
    int startTime;
    int stopTime;
    int exportTime;
    int totalSize;
    int totalCount;
    int exportedCount;
    int status;
    std::string name;
    std::string expid;
    std::string camlistid;
    std::string dstdir;
};

// Every task in id order.
std::list<EventExportInfo> GetAllEventExport();

#endif
