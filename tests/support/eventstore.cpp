/*
 * Sets up a database and a folder tree for event tests and puts matching rows and files into them.
 * AddCamera saves the camera with its folder path, and AddEvent reads that path back from the
 * camera's record to place the file.
 */
#include "support/eventstore.h"

#include "camera/camera.h"
#include "foundation/ekdb.h"
#include "foundation/ekutils.h"
#include "platform/kyvolog.h"
#include "platform/syslogsink.h"
#include "platform/syspaths.h"
#include "support/testdb.h"

#include <clocale>
#include <cstdlib>
#include <ctime>
#include <sys/stat.h>
#include <vector>

namespace {

std::string Quoted(const std::string& text)
{
    // Doubles single quotes for an SQL literal: it's becomes it''s.
    std::string out;
    for (char c : text) {
        out += c;
        if (c == '\'')
            out += c;
    }
    return out;
}

} // namespace

EventStore::EventStore()
{
    setenv("TZ", "UTC", 1);
    tzset();
    setlocale(LC_ALL, "C");
    // The tables are emptied only when the database could be chosen; the destructor drops archive
    // tables under the same flag.
    ready_ = UseTestDatabase() && TruncateAllTables();
    mkdir(ServiceDir().c_str(), 0755);
    EKPlatformSyslogClear();
    KYVOLogClear();
}

std::vector<std::string> EventStore::LogEntries(unsigned int type)
{
    std::vector<std::string> entries;
    for (const KYVOLogEntry& entry : KYVOLogRecent()) {
        if (entry.type == type)
            entries.push_back(entry.args[0] + "|" + entry.args[1]);
    }
    return entries;
}

EventStore::~EventStore()
{
    if (ready_)
        DropArchiveTables();
}

std::string EventStore::VolumeDir() const
{
    return EKSysPath(EK_PATH_SERVICE_VOLUME);
}

std::string EventStore::ServiceDir() const
{
    return VolumeDir() + "/surveillance";
}

int EventStore::AddCamera(const std::string& name, const std::string& folder)
{
    Camera camera;
    camera.SetName(name);
    std::string path = ServiceDir() + "/" + folder;
    camera.SetStoragePath(path);
    // The folder is made only for a camera that was saved.
    if (camera.Save(false) != 0)
        return 0;
    mkdir(path.c_str(), 0777);
    return camera.GetId();
}

std::string EventStore::CameraDir(int cameraId)
{
    Camera camera(cameraId);
    return camera.GetStoragePath();
}

int EventStore::AddEvent(int cameraId, long start, long stop, const std::string& path,
                         long long fileSize, bool locked, bool recording, bool withFile)
{
    // The file comes first, so a failed write leaves no row behind.
    if (withFile) {
        std::string full = CameraDir(cameraId) + "/" + path;
        MakeParents(full);
        if (!WriteFile(full, "frames"))
            return 0;
    }
    // The row takes fileSize as given, whatever the size of the file written above. A failed
    // insert returns no id and so gives 0.
    std::vector<std::string> ids = TestQuery(
        "INSERT INTO event (camera_id, start_time, stop_time, path, filesize, archived, "
        "recording, framecount) VALUES (" +
        itos(cameraId) + ", " + itos(start) + ", " + itos(stop) + ", '" + Quoted(path) + "', " +
        itos(fileSize) + ", " + (locked ? "true" : "false") + ", " +
        (recording ? "true" : "false") + ", 10) RETURNING id");
    return ids.size() == 1 ? atoi(ids[0].c_str()) : 0;
}

long long EventStore::CountRows(const std::string& where)
{
    std::vector<std::string> rows =
        TestQuery("SELECT count(*) FROM event" + (where.empty() ? "" : " WHERE " + where));
    // A failed query gives -1, which keeps it apart from a count of 0.
    return rows.size() == 1 ? atoll(rows[0].c_str()) : -1;
}
