/*
 * Keeps event records in a database table and reads them back singly, by filter or by list of ids.
 * A record with id 0 is new, and its first save inserts a row. While it is recording, later saves
 * go to a small metadata file named after the id, and loading lays that file's values over those
 * of the row. The first save with recording off updates the row and then removes the file. The
 * list and count queries share one WHERE builder, which expects an exclusion list that has already
 * been checked.
 */
#include "event/event.h"

#include "event/eventutils.h"
#include "foundation/ekdb.h"
#include "foundation/ekdiag.h"
#include "foundation/ekfile.h"
#include "foundation/ekutils.h"
#include "platform/ekwholefile.h"
#include "platform/syspaths.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// Nine numbers, the path, three numbers and the audio format: the 14 lines MetadataTempSave writes
// and the switch in MetadataTempLoad takes by position. A field added to one must be added to the
// other and counted here.
const int kMetadataLines = 14;

// A path or format travels as one line of the metadata file.
bool IsOneLine(const std::string& text)
{
    // The length 3 is needed because the set itself contains a NUL; built from the bare literal,
    // the string would end before it and a NUL in the text would go unnoticed.
    return text.find_first_of(std::string("\r\n\0", 3)) == std::string::npos;
}

} // namespace

std::string EventTableName(int mountId)
{
    // Mount 0 or below gives the plain table name; mount 3 gives the same name with "_3" appended.
    std::string table = gszTableEvent;
    if (mountId > 0)
        table += "_" + itos(mountId);
    return table;
}

Event::Event()
{
    Clear();
}

// The id stays 0 after Clear, so the first Save of such an event inserts a row.
Event::Event(int camera, int width, int height, EVENT_CAUSE why, std::string file,
             VIDEO_TYPE type)
{
    Clear();
    cameraId = camera;
    videoWidth = width;
    videoHeight = height;
    cause = why;
    path = std::move(file);
    videoType = type;
}

// When no row has this id, Reload sets id back to 0, which is how a caller can tell that nothing
// was loaded.
Event::Event(int eventId)
{
    Clear();
    id = eventId;
    Reload();
}

Event::Event(int eventId, int mount)
{
    Clear();
    id = eventId;
    // Must be set before Reload, which picks the table from it.
    mountId = mount;
    Reload();
}

void Event::Clear()
{
    id = 0;
    mountId = 0;
    cameraId = 0;
    videoWidth = 0;
    videoHeight = 0;
    startTime = 0;
    stopTime = 0;
    frameCount = 0;
    cause = EVENT_CAUSE_ANY;
    archived = false;
    path.clear();
    size = 0;
    videoType = VIDEO_TYPE_NONE;
    recording = false;
    audFmt.clear();
}

// Columns are found by name, so the column order behind SELECT * does not matter. The times and
// the size are read as 64-bit values.
void Event::PutRowIntoObj(__tag_DBResult* result, unsigned int row)
{
    int r = static_cast<int>(row);
    id = EKDBFieldInt(result, r, "id");
    cameraId = EKDBFieldInt(result, r, "camera_id");
    videoWidth = EKDBFieldInt(result, r, "video_width");
    videoHeight = EKDBFieldInt(result, r, "video_height");
    startTime = static_cast<time_t>(EKDBFieldInt64(result, r, "start_time"));
    stopTime = static_cast<time_t>(EKDBFieldInt64(result, r, "stop_time"));
    frameCount = EKDBFieldInt(result, r, "framecount");
    cause = static_cast<EVENT_CAUSE>(EKDBFieldInt(result, r, "cause"));
    archived = EKDBFieldBool(result, r, "archived");
    path = EKDBFieldText(result, r, "path");
    size = EKDBFieldInt64(result, r, "filesize");
    videoType = static_cast<VIDEO_TYPE>(EKDBFieldInt(result, r, "video_type"));
    recording = EKDBFieldBool(result, r, "recording");
    audFmt = EKDBFieldText(result, r, "audfmt");
}

// Returns -1 for an id of 0 or a failed query. A query that works but finds no row still returns
// 0, with id cleared, so check the id as well as the result.
int Event::Reload()
{
    if (id == 0)
        return -1;
    __tag_DBResult* raw = nullptr;
    if (EKDBExecute("SELECT * FROM " + EventTableName(mountId) + " WHERE id = " + itos(id) + ";",
                    &raw) != 0)
        return -1;
    EKDBResultPtr result(raw);
    int row = 0;
    if (result && KYVODBNumRows(result.get()) == 1 && KYVODBFetchRow(result.get(), &row) == 0)
        PutRowIntoObj(result.get(), static_cast<unsigned int>(row));
    else
        id = 0;
    // The row has been copied into the fields, so the result can be released before the metadata
    // file is read.
    result.reset();
    // For an event still recording, Save writes the metadata file and leaves the row alone, so the
    // file holds the newer values.
    if (recording)
        MetadataTempLoad();
    return 0;
}

bool Event::EscapedTexts(std::string& escapedPath, std::string& escapedFormat) const
{
    return EKDBEscapeString(path, escapedPath) == 0 && EKDBEscapeString(audFmt, escapedFormat) == 0;
}

// Builds the insert, or returns an empty string when escaping or formatting fails. The SELECT
// yields one row if the camera exists and none otherwise, so an unknown camera shows up as a
// missing id rather than as an SQL error.
std::string Event::strSqlInsert()
{
    std::string escapedPath;
    std::string escapedFormat;
    std::string sql;
    if (!EscapedTexts(escapedPath, escapedFormat))
        return std::string();
    // Only for a camera that exists: the camera row is share-locked, so an
    // insert meeting the camera's deletion either waits for it and inserts
    // nothing, or comes first and its row goes with the camera's events.
    if (EKDBFormat(sql,
                   "INSERT INTO %s (camera_id, video_width, video_height, start_time, "
                   "stop_time, framecount, cause, archived, path, filesize, video_type, "
                   "recording, audfmt) SELECT %d, %d, %d, %lld, %lld, %d, %d, '%d', "
                   "'%s', %lld, %d, '%d', '%s' FROM %s WHERE id = %d AND id > 0 FOR KEY SHARE "
                   "RETURNING id",
                   gszTableEvent, cameraId, videoWidth, videoHeight, static_cast<long long>(startTime),
                   static_cast<long long>(stopTime),
                   frameCount, static_cast<int>(cause), archived ? 1 : 0, escapedPath.c_str(),
                   size, static_cast<int>(videoType), recording ? 1 : 0,
                   escapedFormat.c_str(), gszTableCamera, cameraId) != 0)
        return std::string();
    return sql;
}

// The text ends in a space and has no semicolon, because SqlUpdate appends its RETURNING clause
// directly to it.
std::string Event::strSqlUpdate()
{
    std::string escapedPath;
    std::string escapedFormat;
    std::string sql;
    if (!EscapedTexts(escapedPath, escapedFormat))
        return std::string();
    if (EKDBFormat(sql,
                   "UPDATE %s SET camera_id = %d, video_width = %d, video_height = %d, "
                   "start_time = %lld, stop_time = %lld, framecount = %d, cause = %d, "
                   "archived = '%d', path = '%s', filesize = %lld, video_type = %d, "
                   "recording = '%d', audfmt = '%s' WHERE id = %d ",
                   gszTableEvent, cameraId, videoWidth, videoHeight, static_cast<long long>(startTime),
                   static_cast<long long>(stopTime),
                   frameCount, static_cast<int>(cause), archived ? 1 : 0, escapedPath.c_str(),
                   size, static_cast<int>(videoType), recording ? 1 : 0, escapedFormat.c_str(),
                   id) != 0)
        return std::string();
    return sql;
}

// Folds the distinct failures into -1 after logging each; -2 is the case where the camera row was
// not there to select from.
int Event::SqlInsert()
{
    int rc = EKDBInsertReturningId(strSqlInsert(), id);
    if (rc == -1)
        EKLOGERR("Failed to execute command");
    else if (rc == -2)
        EKLOGERR("Failed to get result: no camera %d", cameraId);
    else if (rc == -3)
        EKLOGERR("Failed to get id");
    return rc == 0 ? 0 : -1;
}

int Event::SqlUpdate()
{
    std::string sql = strSqlUpdate();
    __tag_DBResult* raw = nullptr;
    if (sql.empty() || EKDBExecute(sql + "RETURNING id", &raw) != 0) {
        EKLOGERR("Failed to execute command");
        return -1;
    }
    EKDBResultPtr result(raw);
    // An UPDATE that matches no row is still a successful statement. RETURNING gives back one row
    // per updated event, so a count other than 1 reveals that the event was deleted in the
    // meantime.
    if (KYVODBNumRows(result.get()) != 1) {
        EKLOGERR("Event %d is gone: nothing updated", id);
        return -1;
    }
    return 0;
}

int Event::Save()
{
    // The insert and update statements name the live table whatever mountId is, so an archive's
    // event would otherwise be written over a live row with the same id.
    if (mountId > 0) {
        EKLOGERR("Event %d of archive %d is read-only", id, mountId);
        return -1;
    }
    // This comes before the recording test because the metadata file is named after the id: a new
    // event needs its row first, even when it is already recording.
    if (id == 0)
        return SqlInsert();
    if (recording)
        return MetadataTempSave();
    // The metadata file speaks for the recording until its row is final:
    // removed first, a failed update would leave the row reading as
    // recording for ever, a file no rotation takes.
    if (SqlUpdate() != 0)
        return -1;
    MetadataTempRemove();
    return 0;
}

int Event::Delete()
{
    if (mountId > 0) {
        EKLOGERR("Event %d of archive %d is read-only", id, mountId);
        return -1;
    }
    // Removes the row alone; the recording and the metadata file are not touched here. An id that
    // matches no row also counts as success.
    if (EKDBExecute(std::string("DELETE FROM ") + gszTableEvent + " WHERE id = " + itos(id)) !=
        0) {
        EKLOGERR("Unable to delete event[%d] from db", id);
        return -1;
    }
    id = 0;
    return 0;
}

std::string Event::MetadataTempName()
{
    return std::string(EKSysPath(EK_PATH_EVENT_TEMP_PREFIX)) + itos(id);
}

int Event::MetadataTempSave()
{
    // Without an id, all unsaved events would share one file name.
    if (id == 0)
        return -1;
    // The file is read back by line position. A path broken in two would push its second half into
    // the line for the size and shift every field after it.
    if (!IsOneLine(path) || !IsOneLine(audFmt)) {
        EKLOGERR("Event %d: a path or audio format holds a line break", id);
        return -1;
    }
    // Nine numbers cannot fill this: seven of up to 12 characters and two of up to 21, newlines
    // included, make at most 126. So snprintf never truncates and n is the true length used below;
    // the same holds for tail and m.
    char head[512];
    int n = snprintf(head, sizeof(head), "%d\n%d\n%d\n%d\n%lld\n%lld\n%d\n%d\n%d\n", id, cameraId,
                     videoWidth, videoHeight, static_cast<long long>(startTime),
                     static_cast<long long>(stopTime), frameCount,
                     static_cast<int>(cause), archived ? 1 : 0);
    char tail[128];
    int m = snprintf(tail, sizeof(tail), "%lld\n%d\n%d\n", size, static_cast<int>(videoType),
                     recording ? 1 : 0);
    std::string text = std::string(head, n) + path + "\n" + std::string(tail, m) + audFmt + "\n";
    // Whole or not at all: a reader, or a kill of the writer, never meets a
    // short file; whatever was planted under the name is replaced.
    std::string name = MetadataTempName();
    if (EKWriteFileWhole(name, text, 0644, EK_WHOLE_FILE_KILL) != 0) {
        EKLOGERR("Failed to write [%s]: %m", name.c_str());
        return -1;
    }
    return 0;
}

// Lays the file's values over the fields already loaded from the row. It needs id set, and
// cameraId where known, since both are compared with the first two lines.
int Event::MetadataTempLoad()
{
    std::string name = MetadataTempName();
    int fd = EKOpenOwned(name, O_RDONLY);
    if (fd < 0)
        return -1;
    FILE* file = fdopen(fd, "r");
    // Once fdopen succeeds the stream owns the descriptor, so later exits call fclose, which also
    // drops the lock; only this failure closes fd directly.
    if (!file) {
        close(fd);
        return -1;
    }
    if (flock(fd, LOCK_SH) != 0) {
        EKLOGERR("Failed to lock [%s]: %m", name.c_str());
        fclose(file);
        return -1;
    }
    char line[1024];
    int lines = 0;
    for (; lines < kMetadataLines && fgets(line, sizeof(line), file); ++lines) {
        long long number = strtoll(line, nullptr, 10);
        std::string text = line;
        // fgets keeps the newline, which would otherwise become part of the path and the audio
        // format.
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
            text.pop_back();
        // The file speaks for the record it is named after, of its camera;
        // one naming another record is ignored, before any field is taken.
        if ((lines == 0 && number != id) || (lines == 1 && cameraId > 0 && number != cameraId)) {
            EKLOGERR("Ignored [%s]: it names %s %lld", name.c_str(),
                     lines == 0 ? "event" : "camera", number);
            fclose(file);
            return -1;
        }
        switch (lines) {
        case 0: break;
        case 1: cameraId = static_cast<int>(number); break;
        case 2: videoWidth = static_cast<int>(number); break;
        case 3: videoHeight = static_cast<int>(number); break;
        case 4: startTime = static_cast<time_t>(number); break;
        case 5: stopTime = static_cast<time_t>(number); break;
        case 6: frameCount = static_cast<int>(number); break;
        case 7: cause = static_cast<EVENT_CAUSE>(number); break;
        case 8: archived = number != 0; break;
        // A refused path leaves the one from the row in place and does not fail the load.
        case 9:
            // Event files are removed by this path: only one inside the
            // camera folder.
            if (IsEventPathInside(text))
                path = text;
            else
                EKLOGERR("Ignored path [%s] of [%s]", text.c_str(), name.c_str());
            break;
        case 10: size = number; break;
        case 11: videoType = static_cast<VIDEO_TYPE>(number); break;
        case 12: recording = number != 0; break;
        case 13: audFmt = text; break;
        }
    }
    fclose(file);
    // Fewer than 14 lines is reported as -1, but the fields read up to that point have already
    // been taken.
    return lines == kMetadataLines ? 0 : -1;
}

int Event::MetadataTempRemove()
{
    // The result is ignored, so having no file to remove is not an error.
    unlink(MetadataTempName().c_str());
    return 0;
}

// Accepts decimal ids separated by commas, with spaces allowed around each: "3, 12" passes, while
// an empty text, "3,,12" and "3," fail. The queries paste the list unquoted into NOT IN (...), so
// it has to pass here first.
bool IsCameraIdList(const std::string& text)
{
    size_t pos = 0;
    while (true) {
        while (pos < text.size() && text[pos] == ' ')
            ++pos;
        size_t digits = pos;
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9')
            ++pos;
        // No digits means an empty item or a foreign character. Nine digits at most keeps each id
        // at or below 999999999, within a 32-bit int.
        if (pos == digits || pos - digits > 9)
            return false;
        while (pos < text.size() && text[pos] == ' ')
            ++pos;
        // The sole way to succeed is for the text to end right after an item; after a comma the
        // loop demands another one.
        if (pos == text.size())
            return true;
        if (text[pos] != ',')
            return false;
        ++pos;
    }
}

// Zero or empty arguments leave their condition out. The exclusion list is inserted as given, so
// callers run IsCameraIdList on it beforehand.
std::string BuildEventWhereClause(int cameraId, int from, int to, EVENT_CAUSE cause,
                                  bool notRecording, const std::string& excludedCameras,
                                  EVENT_LOCK lock)
{
    std::list<std::string> clauses;
    if (cameraId != 0)
        clauses.push_back(" camera_id = " + itos(cameraId));
    if (!excludedCameras.empty())
        clauses.push_back(" camera_id NOT IN (" + excludedCameras + ")");
    // Together the two bounds select events that overlap the window, not just those inside it.
    // With from 100 and to 200, an event from 50 to 150 matches, while one from 50 to 100 or from
    // 200 to 250 does not.
    if (from != 0)
        clauses.push_back(" stop_time > " + itos(from));
    if (to != 0)
        clauses.push_back(" start_time < " + itos(to));
    if (cause != 0)
        clauses.push_back(" Cause = " + itos(cause));
    if (notRecording)
        clauses.push_back(" recording = '0'");
    if (lock != 0)
        clauses.push_back(std::string(" archived = ") + (lock == EVENT_LOCK_UNLOCKED ? "'0'" : "'1'"));
    return JoinWhereClauses(clauses);
}

// Each clause brings its own leading space, giving for example " WHERE camera_id = 5 AND recording
// = '0'". An empty list gives an empty string, so the query covers the whole table.
std::string JoinWhereClauses(const std::list<std::string>& clauses)
{
    if (clauses.empty())
        return std::string();
    std::string where = " WHERE";
    bool first = true;
    for (const std::string& clause : clauses) {
        if (!first)
            where += " AND";
        where += clause;
        first = false;
    }
    return where;
}

// Newest start first. The exclusion list is dropped for an archive; for the live table a malformed
// one gives an empty list without running a query.
std::list<Event> GetEvents(int offset, int limit, int mountId, int cameraId, int from, int to,
                           EVENT_CAUSE cause, bool notRecording, std::string excludedCameras,
                           EVENT_LOCK lock)
{
    std::list<Event> events;
    if (mountId > 0)
        excludedCameras.clear();
    if (!excludedCameras.empty() && !IsCameraIdList(excludedCameras))
        return events;
    std::string sql = "SELECT * FROM " + EventTableName(mountId) +
                      BuildEventWhereClause(cameraId, from, to, cause, notRecording,
                                            excludedCameras, lock) +
                      " ORDER by start_time DESC  OFFSET " + itos(offset) + " LIMIT " +
                      itos(limit);
    if (EKDBForEachRow(sql, [&events](__tag_DBResult* result, int row) {
            events.emplace_back();
            events.back().PutRowIntoObj(result, static_cast<unsigned int>(row));
        }) != 0)
        return events;
    // Done after the query has finished, so that no file is read while rows are being walked. A
    // failed load leaves the event in the list.
    for (Event& event : events) {
        if (event.GetRecording())
            event.MetadataTempLoad();
    }
    return events;
}

// Takes the same filters as GetEvents, so the count matches what paging through it can reach. A
// malformed exclusion list or a failed query gives -1, which keeps failure apart from a true count
// of 0.
int GetEventCount(int mountId, int cameraId, int from, int to, EVENT_CAUSE cause,
                  bool notRecording, std::string excludedCameras, EVENT_LOCK lock)
{
    if (mountId > 0)
        excludedCameras.clear();
    if (!excludedCameras.empty() && !IsCameraIdList(excludedCameras))
        return -1;
    std::string sql = "SELECT count(*) FROM " + EventTableName(mountId) +
                      BuildEventWhereClause(cameraId, from, to, cause, notRecording,
                                            excludedCameras, lock);
    __tag_DBResult* raw = nullptr;
    if (EKDBExecute(sql, &raw) != 0)
        return -1;
    EKDBResultPtr result(raw);
    int row = 0;
    if (!result || KYVODBFetchRow(result.get(), &row) != 0)
        return 0;
    return EKDBFieldInt(result.get(), row, "count");
}

// Runs one query per id on the live table and keeps the order of the ids. Zeros and ids without a
// row are skipped, so the result can be shorter than the input; a repeated id is returned twice.
std::list<Event> GetEvents(std::list<int>& ids)
{
    std::list<Event> events;
    for (int id : ids) {
        if (id == 0)
            continue;
        Event event(id);
        if (event.IsSaved())
            events.push_back(event);
    }
    return events;
}
