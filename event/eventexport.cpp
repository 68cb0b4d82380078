/*
 * Keeps export tasks as database rows and controls the separate daemon process that carries each
 * one out. A new task runs through Save: the texts are cut to their limits, the row is inserted,
 * and the id it returns becomes the daemon's first argument. A non-zero id means the task already
 * has a row, so Save then only updates it and starts nothing. Rows come back into objects through
 * PutRowIntoObj, for a single task or for the whole list. Delete removes the row first and then
 * looks for the daemon through a pid file named after the id.
 */
#include "event/eventexport.h"

#include "camera/camera.h"
#include "foundation/ekdb.h"
#include "foundation/ekdbrow.h"
#include "foundation/ekdiag.h"
#include "foundation/eksignalprogram.h"
#include "foundation/ekutils.h"
#include "platform/syspaths.h"
#include "platform/utf8cut.h"
#include "platform/zumtexec.h"
#include "platform/zumtpid.h"

#include <csignal>
#include <algorithm>
#include <cstdlib>
#include <unistd.h>
#include <vector>

EventExportInfo::EventExportInfo()
    : id(0), startTime(0), stopTime(0), exportTime(0), totalSize(0), totalCount(0),
      exportedCount(0), status(1)
{
}

std::list<int> EventExportInfo::GetCamListId()
{
    std::list<int> ids;
    std::string text = camlistid.substr(0, 511);
    size_t start = 0;
    // The last piece has no comma, so the end of the text stands in for one and start then passes
    // size, which ends the loop. "3,,12" gives 3 at 0, an empty piece at 2 that is skipped, and 12
    // at 3; start becomes 6, beyond size 5.
    while (start <= text.size()) {
        size_t comma = text.find(',', start);
        if (comma == std::string::npos)
            comma = text.size();
        // A piece that does not begin with a number, such as "x", is read by strtol as 0 and stays
        // in the list.
        if (comma > start)
            ids.push_back(static_cast<int>(strtol(text.substr(start, comma - start).c_str(),
                                                  nullptr, 10)));
        start = comma + 1;
    }
    return ids;
}

std::list<std::string> EventExportInfo::GetCamListName()
{
    std::list<std::string> names;
    // Names match GetCamListId by position, repeated ids included, so callers can walk both lists
    // together.
    for (int camera : GetCamListId()) {
        Camera record(camera);
        names.push_back(record.GetName());
    }
    return names;
}

int EventExportInfo::PutRowIntoObj(__tag_DBResult* result, unsigned int row)
{
    int r = static_cast<int>(row);
    id = EKDBFieldInt(result, r, "id");
    name = EKDBFieldText(result, r, "name");
    expid = EKDBFieldText(result, r, "expid");
    camlistid = EKDBFieldText(result, r, "camlistid");
    dstdir = EKDBFieldText(result, r, "dstdir");
    startTime = EKDBFieldInt(result, r, "start_time");
    stopTime = EKDBFieldInt(result, r, "stop_time");
    exportTime = EKDBFieldInt(result, r, "export_time");
    totalSize = EKDBFieldInt(result, r, "total_size");
    totalCount = EKDBFieldInt(result, r, "total_count");
    exportedCount = EKDBFieldInt(result, r, "exported_count");
    status = EKDBFieldInt(result, r, "status");
    return 0;
}

void EventExportInfo::Validate()
{
    // Changes the object itself, and must run before the SQL is built: the limits apply to the raw
    // text, which escaping may lengthen.
    CutUtf8(name, 256);
    CutUtf8(expid, 64);
    CutUtf8(camlistid, 128);
    CutUtf8(dstdir, 1024);
}

std::string EventExportInfo::strSqlInsert()
{
    std::string out[4];
    std::string sql;
    // out[] follows the order of the braced list, so both must change together. Formatting is
    // reached only when all four texts were escaped.
    if (!EKDBEscapeAll({&name, &expid, &camlistid, &dstdir}, out) ||
        EKDBFormat(sql,
                   "INSERT INTO %s(id, name, expid, camlistid, dstdir, start_time, stop_time, "
                   "export_time, total_size, total_count, exported_count, status) VALUES "
                   "(DEFAULT, '%s', '%s', '%s', '%s', %d, %d, %d, %d, %d, %d, %d) RETURNING id",
                   gszTableEventExport, out[0].c_str(), out[1].c_str(), out[2].c_str(),
                   out[3].c_str(), startTime, stopTime, exportTime, totalSize, totalCount,
                   exportedCount, status) != 0)
        return std::string();
    return sql;
}

std::string EventExportInfo::strSqlUpdate()
{
    std::string out[4];
    std::string sql;
    // Every column except id is written, so fields never loaded or set overwrite the row with the
    // constructor's values.
    if (!EKDBEscapeAll({&name, &expid, &camlistid, &dstdir}, out) ||
        EKDBFormat(sql,
                   "UPDATE %s SET name = '%s', expid = '%s', camlistid = '%s', dstdir = '%s', "
                   "start_time = %d, stop_time = %d, export_time = %d, total_size = %d, "
                   "total_count = %d, exported_count = %d, status = %d WHERE id = %d ",
                   gszTableEventExport, out[0].c_str(), out[1].c_str(), out[2].c_str(),
                   out[3].c_str(), startTime, stopTime, exportTime, totalSize, totalCount,
                   exportedCount, status, id) != 0)
        return std::string();
    return sql;
}

int EventExportInfo::Load(int taskId)
{
    EKDBResultPtr result;
    int row = 0;
    int found = EKDBQueryById(gszTableEventExport, taskId, result, row);
    if (found < 0)
        EKLOGERR("Execute failed\n");
    // Both a failed query and a missing row end here, before any field is touched; only the former
    // is logged.
    if (found != 0)
        return -1;
    PutRowIntoObj(result.get(), static_cast<unsigned int>(row));
    return 0;
}

int EventExportInfo::Update()
{
    Validate();
    std::string sql = strSqlUpdate();
    if (sql.empty() || EKDBExecute(sql) != 0) {
        EKLOGERR("Failed to update export task");
        return -1;
    }
    return 0;
}

int EventExportInfo::Save(std::string text)
{
    if (id != 0)
        return Update();
    Validate();
    int rc = EKDBInsertReturningId(strSqlInsert(), id);
    if (rc != 0) {
        EKLOGERR("%s\n", EKDBInsertFailureText(rc, "Failed to execute command"));
        // Back to 0, so that another Save tries the insert again instead of updating a row that
        // does not exist.
        id = 0;
        return -1;
    }
    std::string program = EKSysPath(EK_PATH_EVENT_EXPORT_PROGRAM);
    std::string taskId = itos(id);
    // The command line of program, id and text stays within 255 characters.
    size_t room = 255 - std::min<size_t>(255, program.size() + 1 + taskId.size() + 1);
    // With a program path of 40 characters and id 17 the prefix takes 40+1+2+1 = 44, leaving 211
    // for text. A prefix beyond 255 is capped, giving room 0 where the unsigned subtraction would
    // otherwise wrap to a huge value.
    if (text.size() > room)
        text.resize(room);
    // The daemon puts itself in the background; its start must work.
    if (ZUMTExecv({program, taskId, text}) != 0) {
        // The id is kept here, unlike after a failed insert, because the row exists.
        EKLOGERR("Execute export task daemon failed!");
        return -1;
    }
    return 0;
}

int EventExportInfo::Delete()
{
    if (EKDBExecute(std::string("DELETE FROM ") + gszTableEventExport + " WHERE id = " +
                    itos(id)) != 0) {
        EKLOGERR("Unable to delete ID [%d] from db\n", id);
        return -1;
    }
    std::string pidFile = std::string(EKSysPath(EK_PATH_EVENT_EXPORT_PID)) + "." + itos(id);
    int pid = ZUMTReadPidFile(pidFile.c_str());
    // A stale file may name any process by now: only the export daemon is
    // signalled, a file that names none goes.
    int sent = pid > 0 ? EKSignalProgram(pid, EKSysPath(EK_PATH_EVENT_EXPORT_PROGRAM), SIGTERM)
                       : EK_SIGNAL_NOT_OURS;
    // Without a usable pid the result is also "not ours", so the pid test limits the removal to
    // files that name some other process.
    if (sent == EK_SIGNAL_NOT_OURS && pid > 0)
        unlink(pidFile.c_str());
    // Reported only in the log: the row is already gone, so the deletion still counts as done.
    if (sent != EK_SIGNAL_SENT)
        EKLOGERR("Stop export task daemon failed!");
    return 0;
}

std::list<EventExportInfo> GetAllEventExport()
{
    std::list<EventExportInfo> tasks;
    // A failed query also returns a list, so an empty result does not prove that there are no
    // tasks.
    if (EKDBForEachRow(std::string("SELECT * FROM ") + gszTableEventExport + " ORDER BY id",
                       [&tasks](__tag_DBResult* result, int row) {
                           tasks.emplace_back();
                           tasks.back().PutRowIntoObj(result, static_cast<unsigned int>(row));
                       }) != 0)
        EKLOGERR("Execute failed\n");
    return tasks;
}
