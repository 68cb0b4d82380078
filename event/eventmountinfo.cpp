#include "event/eventmountinfo.h"

#include "foundation/utf8cut.h"
#include "foundation/ekdb.h"
#include "foundation/ekdiag.h"
#include "foundation/ekutils.h"

#include <sys/stat.h>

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
    CutUtf8(name, 256);
    CutUtf8(expid, 64);
    CutUtf8(camlist, 1024);
    CutUtf8(srcdir, 1024);
}

namespace {

bool EscapeAll(const EventMountInfo& info, std::string out[4])
{
    return EKDBEscapeString(info.GetName(), out[0]) == 0 &&
           EKDBEscapeString(info.GetExpId(), out[1]) == 0 &&
           EKDBEscapeString(info.GetCamListStr(), out[2]) == 0 &&
           EKDBEscapeString(info.GetSrcDir(), out[3]) == 0;
}

} // namespace

std::string EventMountInfo::strSqlInsert()
{
    std::string text[4];
    std::string sql;
    if (!EscapeAll(*this, text) ||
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
    if (!EscapeAll(*this, text) ||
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
    __tag_DBResult* raw = nullptr;
    if (EKDBExecute(std::string("SELECT * FROM ") + gszTableEventMount + " WHERE id = " +
                        itos(mountId),
                    &raw) != 0) {
        EKLOGERR("Execute failed\n");
        return -1;
    }
    EKDBResultPtr result(raw);
    int row = 0;
    // A missing row must not fill the record, and leaves no source folder to
    // build a recording folder from.
    if (!result || KYVODBNumRows(result.get()) < 1 || KYVODBFetchRow(result.get(), &row) != 0)
        return -1;
    PutRowIntoObj(result.get(), static_cast<unsigned int>(row));
    return 0;
}

int EventMountInfo::Update()
{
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
    if (!info.GetEnable())
        return 1;
    struct stat st;
    std::string folder = info.GetSrcDir();
    if (stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return 0;
    return 2;
}
