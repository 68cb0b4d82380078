#include "event/eventdelete.h"

#include "camera/camera.h"
#include "event/event.h"
#include "event/eventutils.h"
#include "foundation/ekdb.h"
#include "foundation/ekdiag.h"
#include "foundation/ekfile.h"
#include "foundation/eklog.h"
#include "foundation/eksignalprogram.h"
#include "foundation/ekutils.h"
#include "foundation/folderremoval.h"
#include "service/services.h"
#include "platform/ekclock.h"
#include "platform/ekwholefile.h"
#include "platform/kyvoservice.h"
#include "platform/syspaths.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

std::string ProgressPath(int number)
{
    return std::string(EKSysPath(EK_PATH_EVENT_DELETE_PREFIX)) + itos(number);
}

std::string IdCondition(const std::list<int>& ids)
{
    std::string condition;
    bool first = true;
    for (int id : ids) {
        if (!first)
            condition += "OR ";
        condition += "( id = " + itos(id) + " ) ";
        first = false;
    }
    return condition;
}


void Compact()
{
    if (EKDBVacuumDatabase(false) != 0)
        EKLOGERR("Failed to compact database");
}

// Removes a file, folder or tree without following a link: a planted link is
// removed itself, never what it points at.
void RemovePath(const std::string& path)
{
    struct stat st;
    if (lstat(path.c_str(), &st) != 0)
        return;
    if (!S_ISDIR(st.st_mode)) {
        unlink(path.c_str());
        return;
    }
    if (DIR* dir = opendir(path.c_str())) {
        while (dirent* entry = readdir(dir)) {
            std::string name = entry->d_name;
            if (name != "." && name != "..")
                RemovePath(path + "/" + name);
        }
        closedir(dir);
    }
    rmdir(path.c_str());
}

// Reads the event of id and the folder of its camera: 0 (the event unsaved
// when it has no row), or -1 when either read failed (logged): a deletion
// then keeps both row and file, since a row deleted without its file would
// leave a recording that no listing and no rotation ever finds.
int ReadForDeletion(int id, Event& event, std::string& folder)
{
    event.SetID(id);
    if (event.Reload() != 0 || ReadEventCameraFolder(event, folder) != 0) {
        EKLOGERR("Cannot read event [%d]: it is kept", id);
        return -1;
    }
    return 0;
}

int DeleteList(int number, bool progress, std::list<int>& ids)
{
    std::list<std::string> folders;
    std::list<int> kept;
    std::list<std::pair<Event, std::string>> events;
    for (int id : ids) {
        Event event;
        std::string folder;
        if (id != 0 && ReadForDeletion(id, event, folder) != 0)
            kept.push_back(id);
        else if (event.IsSaved())
            events.emplace_back(event, folder);
    }
    int n = static_cast<int>(events.size());
    int k = 0;
    for (auto& entry : events) {
        ++k;
        Event& event = entry.first;
        const std::string& folder = entry.second;
        if (!folder.empty()) {
            std::string path = folder + "/" + event.GetPath();
            if (RemoveEventFileGone(folder, event.GetPath())) {
                CheckStringAndAddToList(folders, FolderOfPath(path));
                EKLog(EK_LOG_EVENT_DELETE, event.GetPath().c_str(), "", "", "");
            } else {
                EKLOGERR("Cannot delete file [%s]: %m\n", path.c_str());
                kept.push_back(event.GetID());
            }
        }
        if (progress && !UpdateProgress(number, (100 * k) / n))
            EKLOGERR("Failed to write progress.");
    }
    RemoveEmptyFolders(folders);
    std::list<int> gone;
    for (int id : ids) {
        bool keep = false;
        for (int stay : kept)
            keep = keep || stay == id;
        if (!keep)
            gone.push_back(id);
    }
    if (gone.empty() && !kept.empty())
        return -1;
    if (gone.empty() ||
        EKDBExecute(std::string("DELETE FROM ") + gszTableEvent + " WHERE " + IdCondition(gone)) !=
            0) {
        EKLOGERR("Error deleting events");
        return -1;
    }
    Compact();
    return kept.empty() ? 0 : -1;
}

int CountLocked(const std::string& where, bool& locked)
{
    __tag_DBResult* raw = nullptr;
    if (EKDBExecute(std::string("SELECT count(*) FROM ") + gszTableEvent + " WHERE " + where,
                    &raw) != 0) {
        EKLOGERR("Execute failed.");
        return -1;
    }
    EKDBResultPtr result(raw);
    int row = 0;
    if (result && KYVODBFetchRow(result.get(), &row) == 0 &&
        EKDBFieldInt(result.get(), row, "count") > 0)
        locked = true;
    return 0;
}

} // namespace

int DeleteEvent(int id)
{
    Event event;
    std::string folder;
    if (ReadForDeletion(id, event, folder) != 0)
        return -1;
    std::string path = folder.empty() ? folder : folder + "/" + event.GetPath();
    if (path.empty()) {
        EKLOGERR("Cannot find recorded file of event [%d]", id);
    } else if (!RemoveEventFileGone(folder, event.GetPath())) {
        EKLOGERR("Cannot delete file [%s]", path.c_str());
        return -1;
    }
    std::string relative = event.GetPath();
    if (event.Delete() != 0) {
        EKLOGERR("Cannot delete event [%d]", id);
        return -1;
    }
    Compact();
    if (!path.empty()) {
        std::string period = FolderOfPath(path);
        if (IsDirEmpty(period))
            rmdir(period.c_str());
    }
    EKLog(EK_LOG_EVENT_DELETE, relative.c_str(), "", "", "");
    return 0;
}

int DeleteEvent(std::list<int>& ids)
{
    return DeleteList(0, false, ids);
}

int DeleteEventWithProgress(int number, std::list<int>& ids)
{
    return DeleteList(number, true, ids);
}

bool UpdateProgress(int number, int percentage)
{
    // Whole or not at all: a reader never takes a cut number, and whatever
    // was planted under the name is replaced.
    std::string path = ProgressPath(number);
    if (EKWriteFileWhole(path, itos(percentage), 0644, EK_WHOLE_FILE_KILL) != 0) {
        EKLOGERR("Can't write %s: %m", path.c_str());
        return false;
    }
    return true;
}

void CheckProgressFile(int number)
{
    if (number != 0) {
        RemovePath(ProgressPath(number));
        return;
    }
    std::string tmp = EKSysPath(EK_PATH_TMP_DIR);
    std::string prefix = EKSysPath(EK_PATH_EVENT_DELETE_PREFIX);
    std::string namePrefix = prefix.substr(prefix.rfind('/') + 1);
    DIR* dir = opendir(tmp.c_str());
    if (!dir) {
        EKLOGERR("Can't open %s folder", tmp.c_str());
        return;
    }
    time_t now = EKTimeNow();
    std::list<std::string> old;
    while (dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name == "." || name == ".." || name.compare(0, namePrefix.size(), namePrefix) != 0)
            continue;
        std::string path = tmp + "/" + name;
        struct stat st;
        if (lstat(path.c_str(), &st) == 0 && now - st.st_mtime > 60)
            old.push_back(path);
    }
    closedir(dir);
    for (const std::string& path : old)
        RemovePath(path);
}

int CheckFileLock(std::list<int>& ids, bool& locked)
{
    std::string where;
    bool first = true;
    for (int id : ids) {
        if (!first)
            where += "OR ";
        where += "( id = " + itos(id) + " AND archived = '1' ) ";
        first = false;
    }
    return CountLocked(where, locked);
}

int CheckWholeFileLock(bool& locked)
{
    return CountLocked(" archived = '1' ", locked);
}

namespace {

// The number in the delete-all program's pid file: 1 with pid, 0 when the
// file is absent, empty or not ours, -1 when it cannot be examined.
int ReadDeleteAllPid(long& pid)
{
    std::string path = EKSysPath(EK_PATH_EVENT_DELETE_ALL_PID);
    struct stat st;
    if (lstat(path.c_str(), &st) != 0)
        return errno == ENOENT ? 0 : -1;
    int fd = EKOpenOwned(path, O_RDONLY);
    if (fd < 0)
        return 0;
    char line[256] = "";
    ssize_t got = read(fd, line, sizeof(line) - 1);
    close(fd);
    if (got <= 0)
        return 0;
    line[got] = '\0';
    pid = strtol(line, nullptr, 10);
    return 1;
}

} // namespace

void CheckDeleteAllProcess()
{
    long pid = 0;
    int read = ReadDeleteAllPid(pid);
    if (read < 0)
        EKLOGERR("%s already exists.", EKSysPath(EK_PATH_EVENT_DELETE_ALL_PID));
    if (read != 1)
        return;
    // A stale file may name any process by now: only the deleting program
    // is ended; a file that names none goes without a signal.
    if (pid > 0 && pid <= 0x7fffffff &&
        EKSignalProgram(static_cast<int>(pid), EKSysPath(EK_PATH_EVENT_DELETE_ALL_PROGRAM),
                        SIGKILL) < 0) {
        EKLOGERR("Pid %d can't be kill.", static_cast<int>(pid));
        return;
    }
    unlink(EKSysPath(EK_PATH_EVENT_DELETE_ALL_PID));
}

bool DeleteAllInProgress()
{
    long pid = 0;
    int read = ReadDeleteAllPid(pid);
    // A pid file that cannot be examined may belong to a running deletion.
    if (read != 1)
        return read < 0;
    return pid > 0 && pid <= 0x7fffffff &&
           EKProcessRunsProgram(static_cast<int>(pid),
                                EKSysPath(EK_PATH_EVENT_DELETE_ALL_PROGRAM));
}

int DeleteAllDBEvent()
{
    if (EKDBExecute(std::string("DELETE FROM ") + gszTableEvent) != 0) {
        EKLOGERR("Remove all event DB entries failed\n");
        return -1;
    }
    Compact();
    return 0;
}

namespace {

// The folder steps of DeleteAllEventOfCamera, with the daemon stopped: the
// camera folder into the scratch folder and a fresh one in its place. The
// moved folder's name, or empty on failure (logged); a folder moved without
// a fresh one made goes back.
std::string MoveCameraFolderAside(const std::string& scratch, const std::string& storage,
                                  const std::string& folder)
{
    std::string source = folder.empty() ? storage : folder;
    std::string moved = FreeScratchName(scratch, source);
    if (source.empty() || rename(source.c_str(), moved.c_str()) != 0) {
        EKLOGERR("Remove to tmp error!");
        return std::string();
    }
    if (mkdir(storage.substr(0, 1023).c_str(), EK_FOLDER_MODE) != 0) {
        EKLOGERR("Make tmp sub dir error!");
        if (rename(moved.c_str(), source.c_str()) != 0)
            EKLOGERR("Cannot move [%s] back to [%s]: %m", moved.c_str(), source.c_str());
        return std::string();
    }
    return moved;
}

} // namespace

int DeleteAllEventOfCamera(Camera& camera)
{
    if (camera.GetId() < 1 || camera.GetMountId() > 0) {
        EKLOGERR("Camera %d of archive %d: events are not the recorder's to delete",
                 camera.GetId(), camera.GetMountId());
        return -1;
    }
    EkdCtrl daemon(camera.GetId());
    // Everything is resolved and checked before a row goes.
    KYVOSERVICEINFO service;
    if (KYVOServiceInfoGet(KYVO_SERVICE_RECORDER, &service) < 1) {
        EKLOGERR("Get no service info");
        return -1;
    }
    std::string storage = camera.GetStoragePath();
    std::string folder;
    if (CheckCameraFolderToMove(storage, service, camera.GetId(), folder) != 0)
        return -1;
    std::string scratch = MakeRemovalScratch(service.volumePath);
    if (scratch.empty())
        return -1;
    std::string rows = std::string("DELETE FROM ") + gszTableEvent + " WHERE camera_id=" +
                       itos(camera.GetId());
    if (EKDBExecute(rows) != 0) {
        EKLOGERR("Remove all event DB entries failed\n");
        return -1;
    }
    Compact();
    daemon.Action(EKD_CMD_KILL);
    // Rows the daemon added before it stopped name files of the folder that
    // goes: they go too.
    std::string moved;
    if (EKDBExecute(rows) != 0)
        EKLOGERR("Remove all event DB entries failed\n");
    else
        moved = MoveCameraFolderAside(scratch, storage, folder);
    // The daemon records again whatever the folder steps gave.
    daemon.Action(EKD_CMD_RUN);
    if (moved.empty())
        return -1;
    RemoveDirUnblock(moved);
    return 0;
}
