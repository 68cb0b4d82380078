/*
 * Keeps each mounted archive as a database row plus two tables of its own, camera_<id> and
 * event_<id>. Save has to insert the row first, since the table names need its id; it then has the
 * archive's .ExpDb file turned into a script that psql loads, and takes the row out again if that
 * fails. Delete removes the row and then drops the tables. Rows go through the EKDB calls, while
 * the tables are loaded and dropped by running psql as a child process. Listing the mounts also
 * cleans up, because it deletes those made by another build.
 */
#include "event/eventmountinfo.h"

#include "event/eventarchivingutils.h"
#include "foundation/ekdb.h"
#include "foundation/ekdbrow.h"
#include "foundation/ekdiag.h"
#include "foundation/ekfile.h"
#include "foundation/ekutils.h"
#include "platform/syspaths.h"
#include "platform/utf8cut.h"
#include "platform/zumtconf.h"
#include "platform/zumtexec.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

#include <sys/stat.h>

// Id 0 marks a mount without a row, which Save inserts. Until enabled, GetMountStatus reports it
// as 1.
EventMountInfo::EventMountInfo()
    : id(0), startTime(0), stopTime(0), version(0), enable(false)
{
}

int EventMountInfo::PutRowIntoObj(__tag_DBResult* result, unsigned int row)
{
    int r = static_cast<int>(row);
    id = EKDBFieldInt(result, r, "id");
    name = EKDBFieldText(result, r, "name");
    expid = EKDBFieldText(result, r, "expid");
    camlist = EKDBFieldText(result, r, "camlist");
    srcdir = EKDBFieldText(result, r, "srcdir");
    startTime = EKDBFieldInt(result, r, "start_time");
    stopTime = EKDBFieldInt(result, r, "stop_time");
    enable = EKDBFieldBool(result, r, "enable");
    version = EKDBFieldInt(result, r, "version");
    return 0;
}

void EventMountInfo::Validate()
{
    // Save calls this before the import, so the archive is read from the same, possibly shortened,
    // srcdir that the row holds.
    CutUtf8(name, 256);
    CutUtf8(expid, 64);
    CutUtf8(camlist, 1024);
    CutUtf8(srcdir, 1024);
}

std::string EventMountInfo::strSqlInsert()
{
    std::string text[4];
    std::string sql;
    // The flag is sent as a quoted '1' or '0', which PostgreSQL accepts for a boolean column,
    // whereas it refuses a bare integer there.
    if (!EKDBEscapeAll({&name, &expid, &camlist, &srcdir}, text) ||
        EKDBFormat(sql,
                   "INSERT INTO %s(id, name, expid, camlist, srcdir, start_time, stop_time, "
                   "enable, version) VALUES (DEFAULT, '%s', '%s', '%s', '%s', %d, %d, '%d', %d) "
                   "RETURNING id",
                   gszTableEventMount, text[0].c_str(), text[1].c_str(), text[2].c_str(),
                   text[3].c_str(), startTime, stopTime, enable ? 1 : 0, version) != 0)
        return std::string();
    return sql;
}

std::string EventMountInfo::strSqlUpdate()
{
    std::string text[4];
    std::string sql;
    if (!EKDBEscapeAll({&name, &expid, &camlist, &srcdir}, text) ||
        EKDBFormat(sql,
                   "UPDATE %s SET name = '%s', expid = '%s', camlist = '%s', srcdir = '%s', "
                   "start_time = %d, stop_time = %d, enable = '%d', version = %d  WHERE id = %d ",
                   gszTableEventMount, text[0].c_str(), text[1].c_str(), text[2].c_str(),
                   text[3].c_str(), startTime, stopTime, enable ? 1 : 0, version, id) != 0)
        return std::string();
    return sql;
}

int EventMountInfo::Load(int mountId)
{
    EKDBResultPtr result;
    int row = 0;
    int found = EKDBQueryById(gszTableEventMount, mountId, result, row);
    if (found < 0)
        EKLOGERR("Execute failed\n");
    // A missing row must not fill the record, and leaves no source folder to
    // build a recording folder from.
    if (found != 0)
        return -1;
    PutRowIntoObj(result.get(), static_cast<unsigned int>(row));
    return 0;
}

int EventMountInfo::Update()
{
    // Only the row changes: the archive tables keep what the import put in them, even when srcdir
    // is now another folder.
    Validate();
    std::string sql = strSqlUpdate();
    if (sql.empty() || EKDBExecute(sql) != 0) {
        EKLOGERR("Failed to execute command");
        return -1;
    }
    return 0;
}

int GetMountStatus(EventMountInfo& info)
{
    // Tested before the disk is touched, so a disabled mount gives 1 whether or not its folder
    // exists.
    if (!info.GetEnable())
        return 1;
    struct stat st;
    std::string folder = info.GetSrcDir();
    // stat follows links, so a link to a folder is usable; a plain file under that name, or a
    // failing stat, gives 2.
    if (stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return 0;
    return 2;
}

namespace {

// psql on the library's database, stopping at the first error.
std::vector<std::string> PsqlArguments()
{
    std::vector<std::string> argv = DatabaseToolArguments(EKSysPath(EK_PATH_PSQL_PROGRAM));
    // -X keeps a user's psqlrc from altering the run. Without ON_ERROR_STOP psql would carry on
    // after a failed statement in a script and could still exit with 0, hiding a broken import.
    for (const char* arg : {"-X", "-q", "-v", "ON_ERROR_STOP=1"})
        argv.push_back(arg);
    return argv;
}

} // namespace

int EventMountInfo::Save()
{
    if (id != 0)
        return Update();
    Validate();
    int rc = EKDBInsertReturningId(strSqlInsert(), id);
    if (rc != 0) {
        EKLOGERR("%s\n", EKDBInsertFailureText(rc, "Failed to execute command"));
        // The object counts as unsaved again, so a repeated Save inserts rather than updates.
        id = 0;
        return -1;
    }
    if (ImportMountDB() != 0) {
        EKLOGERR("Import database table of mount [%s] failed,", name.c_str());
        // Nothing of a failed import stays: no tables (one transaction), no row.
        EKDBExecute(std::string("DELETE FROM ") + gszTableEventMount + " WHERE id = " + itos(id));
        id = 0;
        return -1;
    }
    return 0;
}

int EventMountInfo::ImportMountDB()
{
    std::string dbPath = srcdir + "/.ExpDb";
    std::string script;
    if (ParseDBFileAndChangeTableName(id, dbPath, script) != 0) {
        EKLOGERR("Parsing camera db file [%s] failed.", dbPath.c_str());
        // The parser may have named its temporary script before failing, so the script is removed
        // on this path too.
        if (!script.empty())
            unlink(script.c_str());
        return -1;
    }
    // Starts as failure, so a script that cannot be opened is reported like a failed psql run and
    // still reaches the unlink below.
    int rc = -1;
    int in = EKOpenRegular(script, O_RDONLY);
    if (in >= 0) {
        std::vector<std::string> argv = PsqlArguments();
        argv.push_back("--single-transaction");
        rc = ZUMTExecvIO(argv, in, -1);
        close(in);
    }
    if (rc != 0)
        EKLOGERR("Event mount failed when restore dump file.\n");
    // The script is temporary and goes after success and failure alike; failing to remove it is
    // logged but does not change the result.
    if (unlink(script.c_str()) != 0)
        EKLOGERR("Remvoe tmp db file failed [%s]", script.c_str());
    return rc == 0 ? 0 : -1;
}

int EventMountInfo::DropMountDB()
{
    int rc = 0;
    // Each table gets its own psql run, so a failure on the first does not stop the second from
    // being dropped; rc remembers either failure. For id 7 the tables are camera_7 and event_7,
    // and IF EXISTS lets the call be repeated after only one of them went.
    for (const char* table : {"camera_", "event_"}) {
        std::vector<std::string> argv = PsqlArguments();
        argv.push_back("-c");
        argv.push_back(std::string("DROP TABLE IF EXISTS ") + table + itos(id));
        if (ZUMTExecvIO(argv, -1, -1) != 0) {
            if (table[0] == 'c')
                EKLOGERR("Drop camera table of event mount [%d] failed.\n", id);
            else
                EKLOGERR("Drop event table of event mount [%d] failed.\n", id);
            rc = -1;
        }
    }
    return rc;
}

int EventMountInfo::Delete()
{
    // When the row cannot be deleted the tables are left alone, so a mount that is still listed
    // keeps its data.
    if (EKDBExecute(std::string("DELETE FROM ") + gszTableEventMount + " WHERE id = " +
                    itos(id)) != 0) {
        EKLOGERR("Unable to delete ID [%d] from db\n", id);
        return -1;
    }
    // The row is gone by now, so leftover tables are only logged and the call still gives 0.
    if (DropMountDB() != 0)
        EKLOGERR("Drop database table of mount [%s] failed,", name.c_str());
    return 0;
}

std::list<EventMountInfo> GetAllEventMount()
{
    std::list<EventMountInfo> mounts;
    char buffer[16] = "";
    bool known = ZUMTFileGetKeyValue(EKSysPath(EK_PATH_VERSION_FILE), "buildnumber", buffer,
                                     sizeof(buffer), 0) > 0;
    char* end = nullptr;
    long build = strtol(buffer, &end, 10);
    // At least one digit must have been read. Otherwise text such as "n/a" would count as build 0,
    // and every mount with another version would be deleted below.
    known = known && end != buffer;
    if (EKDBForEachRow(std::string("SELECT * FROM ") + gszTableEventMount + " ORDER BY id",
                       [&](__tag_DBResult* result, int row) {
                           EventMountInfo info;
                           info.PutRowIntoObj(result, static_cast<unsigned int>(row));
                           // On build 120 a mount of version 120 is listed, while one of version
                           // 119 loses its row and its tables. Calling this function can therefore
                           // change the database.
                           if (!known || info.GetVersion() == build)
                               mounts.push_back(info);
                           else
                               info.Delete();
                       }) != 0)
        EKLOGERR("Execute failed\n");
    return mounts;
}
