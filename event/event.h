// The record of one recorded video file: a row of table event, or of the
// event table of a mounted archive ("event_" and the archive id). While the
// file records, its changing fields live in a metadata file under /tmp.
#ifndef EKVANE_EVENT_EVENT_H
#define EKVANE_EVENT_EVENT_H

#include "platform/ekabi.h"

#include "foundation/camapienums.h"

#include <ctime>
#include <list>
#include <string>

struct __tag_DBResult;

// Why a file was recorded; the recording daemon picks the values. 0 in a
// query stands for any cause.
enum EVENT_CAUSE : int {
    EVENT_CAUSE_ANY = 0,
    EVENT_CAUSE_CONTINUOUS = 1,
    EVENT_CAUSE_MOTION = 2,
    EVENT_CAUSE_IO = 3,
    EVENT_CAUSE_MANUAL = 4,
};

// The lock filter of the list queries.
enum EVENT_LOCK : int {
    EVENT_LOCK_ALL = 0,
    EVENT_LOCK_UNLOCKED = 1,
    EVENT_LOCK_LOCKED = 2,
};

class Event {
public:
    Event();
    Event(int cameraId, int videoWidth, int videoHeight, EVENT_CAUSE cause, std::string path,
          VIDEO_TYPE videoType);
    explicit Event(int id);
    Event(int id, int mountId);

    int GetID() const { return id; }
    void SetID(int value) { id = value; }
    int GetMountID() const { return mountId; }
    void SetMountID(int value) { mountId = value; }
    int GetCameraID() const { return cameraId; }
    void SetCameraID(int value) { cameraId = value; }
    int GetVideoWidth() const { return videoWidth; }
    void SetVideoWidth(int value) { videoWidth = value; }
    int GetVideoHeight() const { return videoHeight; }
    void SetVideoHeight(int value) { videoHeight = value; }
    // Seconds since the epoch: 64-bit wherever time_t is (the database
    // holds bigint), so a time past 2038 is kept on a 32-bit build as well.
    time_t GetStartTime() const { return startTime; }
    void SetStartTime(time_t value) { startTime = value; }
    time_t GetStopTime() const { return stopTime; }
    void SetEndTime(time_t value) { stopTime = value; }
    int GetFrameCount() const { return frameCount; }
    void SetFrameCount(int value) { frameCount = value; }
    EVENT_CAUSE GetCause() const { return cause; }
    void SetCause(EVENT_CAUSE value) { cause = value; }
    bool GetArchived() const { return archived; }
    void SetArchive(bool value) { archived = value; }
    std::string GetPath() const { return path; }
    void SetPath(std::string value) { path = std::move(value); }
    long long GetSize() const { return size; }
    void SetSize(long long value) { size = value; }
    VIDEO_TYPE GetVideoType() const { return videoType; }
    void SetVideoType(VIDEO_TYPE value) { videoType = value; }
    bool GetRecording() const { return recording; }
    void SetRecording(bool value) { recording = value; }
    std::string GetAudFmt() const { return audFmt; }
    void SetAudFmt(std::string value) { audFmt = std::move(value); }

    bool IsSaved() const { return id != 0; }
    void Dump() const {}

    void PutRowIntoObj(__tag_DBResult* result, unsigned int row);
    // 0, or -1 for the id 0 or a failed statement; an id without a row
    // gives 0 and makes the record unsaved.
    int Reload();
    // Empty when a text cannot be escaped or the statement does not fit.
    std::string strSqlInsert();
    int SqlInsert();
    std::string strSqlUpdate();
    int SqlUpdate();
    // Inserts a new record, rewrites the metadata file while it records, or
    // removes that file and updates the row. A record of a mounted archive
    // is never written into table event: -1.
    int Save();
    int Delete();

    // The metadata file of a recording event.
    std::string MetadataTempName();
    int MetadataTempSave();
    int MetadataTempLoad();
    int MetadataTempRemove();

private:
    void Clear();
    bool EscapedTexts(std::string& escapedPath, std::string& escapedFormat) const;

    int id;
    int mountId;
    int cameraId;
    int videoWidth;
    int videoHeight;
    time_t startTime;
    time_t stopTime;
    int frameCount;
    EVENT_CAUSE cause;
    bool archived;
    std::string path;
    long long size;
    VIDEO_TYPE videoType;
    bool recording;
    std::string audFmt;
};

// The name of the event table for a mount id.
std::string EventTableName(int mountId);

// One page of events, newest first. A failed statement, or an excluded
// camera list that is not a list of ids, gives an empty list.
std::list<Event> GetEvents(int offset, int limit, int mountId, int cameraId, int from, int to,
                           EVENT_CAUSE cause, bool notRecording, std::string excludedCameras,
                           EVENT_LOCK lock);
// The number of events the same filters select, or -1.
int GetEventCount(int mountId, int cameraId, int from, int to, EVENT_CAUSE cause,
                  bool notRecording, std::string excludedCameras, EVENT_LOCK lock);
// The events of the ids that have a row in table event, in the given order.
std::list<Event> GetEvents(std::list<int>& ids);

std::string BuildEventWhereClause(int cameraId, int from, int to, EVENT_CAUSE cause,
                                  bool notRecording, const std::string& excludedCameras,
                                  EVENT_LOCK lock);

// " WHERE" and the clauses (each with its leading blank) joined by " AND";
// empty for no clause.
std::string JoinWhereClauses(const std::list<std::string>& clauses);

// Whether a text is a list of decimal ids separated by commas, blanks allowed
// beside each id.
bool IsCameraIdList(const std::string& text);

#endif
