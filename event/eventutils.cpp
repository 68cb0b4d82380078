/*
 * Builds the paths of recordings from start times and events, removes event files and empty
 * folders, and answers small questions about folders, owners and sizes. An event stores a relative
 * path, so it is checked with IsEventPathInside before it is joined to a camera folder, which
 * comes from the Camera object or from the camera table. The event file removals all end in
 * RemoveEventFileAt, which works inside an open folder descriptor instead of on a path. Failures
 * are told by return value, and the removal code also carries errno through, because
 * RemoveEventFileGone decides by it.
 */
#include "event/eventutils.h"

#include "camera/camera.h"
#include "event/event.h"
#include "event/eventmountinfo.h"
#include "foundation/ekbeneath.h"
#include "foundation/ekdb.h"
#include "foundation/ekdbrow.h"
#include "foundation/ekdiag.h"
#include "foundation/ekfile.h"
#include "foundation/ekutils.h"
#include "foundation/folderremoval.h"
#include "platform/kyvoea.h"
#include "platform/kyvoservice.h"
#include "platform/syspaths.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// stat follows links, so a link to a folder counts as a folder. A path that cannot be looked at
// gives the same false as a missing one.
bool IsFolder(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

// Compares whole components, so "a/../b" is refused while "a..b/c" passes. The text alone is
// judged; links on disk are the concern of OpenEventFolder.
bool IsEventPathInside(const std::string& path)
{
    if (path.empty() || path[0] == '/')
        return false;
    size_t start = 0;
    // start may equal the size: that is the empty component after a trailing "/", and compare
    // accepts this position. The next step moves start past the size and ends the loop.
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        if (path.compare(start, end - start, "..") == 0 && end - start == 2)
            return false;
        start = end + 1;
    }
    return true;
}

namespace {

// Seconds east of UTC in force at that moment, with 0 when the time cannot be converted.
long OffsetAt(time_t when)
{
    struct tm local;
    return localtime_r(&when, &local) ? local.tm_gmtoff : 0;
}

// Whether the local time of when already passed once, earlier: the hour
// that the end of summer time repeats. The earlier offset is the one of a
// day before (zones change offset far less often).
bool IsSecondPass(time_t when)
{
    long now = OffsetAt(when);
    long before = OffsetAt(when - 86400);
    if (before <= now)
        return false;
    // With offsets of 7200 before and 3600 now, the same wall time first came 3600 seconds
    // earlier. If 7200 was still in force then, this is the repeat; two hours after the change it
    // no longer was, so the answer is false.
    time_t first = when - (before - now);
    return OffsetAt(first) == before;
}

} // namespace

void GetFileName(std::string prefix, long startTime, std::string extension,
                 std::string& periodFolder, std::string& filePath)
{
    time_t when = static_cast<time_t>(startTime);
    struct tm local;
    localtime_r(&when, &local);
    char timeText[100] = "";
    char periodText[100] = "";
    strftime(timeText, sizeof(timeText), "%Y%m%d-%H%M%S", &local);
    // %p splits the day in two, so a recording at 14:05:09 goes to a PM folder and one at 09:00:00
    // to an AM folder of the same date.
    strftime(periodText, sizeof(periodText), "%Y%m%d%p", &local);
    periodFolder = periodText;
    // The writer opens its file truncated: a wall-clock time met the second
    // time must not name the recording of the first.
    std::string pass = IsSecondPass(when) ? "-2" : "";
    filePath = periodFolder + "/" + prefix + timeText + pass + extension;
}

std::string GetFullPath(std::string folder, std::string name)
{
    return folder + "/" + name;
}

int EventFullPath(Camera& camera, Event& event, std::string& path)
{
    path.clear();
    // The ids must match before anything is joined, or the event's relative path would be put
    // under another camera's folder.
    if (camera.GetId() != event.GetCameraID() || camera.GetMountId() != event.GetMountID())
        return -1;
    if (!IsEventPathInside(event.GetPath()))
        return -1;
    std::string storage = camera.GetStoragePath();
    // Without a mount the recording lies directly under the camera's own storage path. With one,
    // the archive's source folder replaces the parent of that path and just the last component of
    // the storage path is kept: "/v/cam1" becomes "<source>/cam1/<event path>".
    if (camera.GetMountId() <= 0) {
        path = storage + "/" + event.GetPath();
        return 0;
    }
    EventMountInfo archive;
    if (archive.Load(camera.GetMountId()) != 0)
        return -1;
    path = archive.GetSrcDir() + "/" + LastPathComponent(storage.substr(0, 511)) + "/" +
           event.GetPath();
    return 0;
}

int ReadEventCameraFolder(const Event& event, std::string& folder)
{
    folder.clear();
    // An unsaved event or a path that leads outside is an answer, not a failure: 0 with an empty
    // folder, and the database is not asked.
    if (!event.IsSaved() || !IsEventPathInside(event.GetPath()))
        return 0;
    EKDBResultPtr result;
    int row = 0;
    int rc = EKDBQueryOneRow(std::string("SELECT recording_path FROM ") + gszTableCamera +
                                 " WHERE id = " + itos(event.GetCameraID()) + " AND id > 0",
                             result, row);
    if (rc < 0) {
        EKLOGERR("Cannot read camera %d of event %d", event.GetCameraID(), event.GetID());
        return -1;
    }
    // A positive result is neither an error nor a row, so the folder stays empty and the call
    // still returns 0.
    if (rc == 0)
        folder = EKDBFieldText(result.get(), row, "recording_path");
    return 0;
}

std::string GetEventCameraFolder(Event& event)
{
    std::string folder;
    // The result is dropped here, so a failed read looks like a missing camera. Callers that must
    // tell them apart use ReadEventCameraFolder.
    ReadEventCameraFolder(event, folder);
    return folder;
}

std::string GetEventFilePath(Event& event)
{
    std::string folder = GetEventCameraFolder(event);
    return folder.empty() ? folder : folder + "/" + event.GetPath();
}

int GetEkServiceDir(std::string& folder)
{
    KYVOSERVICEINFO service;
    if (KYVOServiceInfoGet(KYVO_SERVICE_RECORDER, &service) < 1) {
        EKLOGERR("Get no service info");
        return -1;
    }
    folder = service.serviceDir;
    return 0;
}

int CheckAndMakeTempDir(std::string& tempDir, std::string& serviceDir)
{
    KYVOSERVICEINFO service;
    if (KYVOServiceInfoGet(KYVO_SERVICE_RECORDER, &service) < 1) {
        EKLOGERR("Get no service info");
        return -1;
    }
    // Both names are filled in before the scratch folders are made, so they are set even when -1
    // comes back from that last step.
    tempDir = service.volumePath + "/@tmp/ekvane";
    serviceDir = service.serviceDir;
    return MakeRemovalScratch(service.volumePath).empty() ? -1 : 0;
}

int CheckAndMakeCameraDir(std::string folder)
{
    if (folder.empty())
        return -1;
    if (IsFolder(folder))
        return 0;
    // mkdir makes just the last component, so the parent folder must already exist.
    if (mkdir(folder.c_str(), EK_FOLDER_MODE) != 0) {
        EKLOGERR("Make dir error!");
        return -1;
    }
    return 0;
}

int SetFileOwnerToAdmin(std::string path)
{
    struct passwd entry;
    struct passwd* found = nullptr;
    char buffer[4096];
    if (getpwnam_r("admin", &entry, buffer, sizeof(buffer), &found) != 0 || !found) {
        // getpwnam_r reports an unknown user with a null result and does not promise to set errno,
        // so one is set for the %m below.
        if (!found)
            errno = ENOENT;
        EKLOGERR("Failed to get passwd: %m");
        return -1;
    }
    if (chown(path.c_str(), found->pw_uid, found->pw_gid) != 0) {
        EKLOGERR("Failed to chown: %m");
        return -1;
    }
    return 0;
}

bool IsDirEmpty(std::string folder)
{
    DIR* dir = opendir(folder.c_str());
    // A folder that cannot be opened counts as not empty, which keeps RemoveEmptyFolders away from
    // it.
    if (!dir)
        return false;
    bool empty = true;
    while (dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name == "." || name == ".." || name == "@eaDir")
            continue;
        empty = false;
        break;
    }
    closedir(dir);
    return empty;
}

int RemoveEventFile(const std::string& cameraFolder, const std::string& relative, bool streams)
{
    std::string folderPart;
    std::string name;
    if (!EKSplitRelative(relative, folderPart, name)) {
        errno = EINVAL;
        return -1;
    }
    int dir = OpenEventFolder(cameraFolder, folderPart, relative);
    if (dir < 0)
        return -1;
    int rc = RemoveEventFileAt(dir, name, streams);
    // close may change errno, and the callers need the value that the removal left.
    int saved = errno;
    close(dir);
    errno = saved;
    return rc;
}

int OpenEventFolder(const std::string& cameraFolder, const std::string& folderPart,
                    const std::string& relative)
{
    int dir = EKOpenFolderBeneath(cameraFolder, folderPart);
    // These two errors mean that something other than a real folder stands on the way. Other
    // failures, such as a missing folder, are left to the caller without a log line.
    if (dir < 0 && (errno == ELOOP || errno == ENOTDIR)) {
        int saved = errno;
        EKLOGERR("A link or file where a folder of [%s] should be in [%s]: left alone",
                 relative.c_str(), cameraFolder.c_str());
        errno = saved;
    }
    return dir;
}

int RemoveEventFileAt(int dir, const std::string& name, bool streams)
{
    // Only a file (or a link, removed itself): a folder with that name is
    // no event file, and unlinkat refuses it (EISDIR).
    if (streams) {
        struct stat st;
        // The type is checked before the streams are touched, since unlinkat would refuse a folder
        // only after its streams had been removed. The link itself is looked at, not its target.
        if (fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            return -1;
        if (S_ISDIR(st.st_mode)) {
            errno = EISDIR;
            return -1;
        }
        // The streams are reached through the file's name, so they must go before unlinkat takes
        // that name away.
        KYVOEARemoveAt(dir, name.c_str());
    }
    return unlinkat(dir, name.c_str(), 0) == 0 ? 0 : -1;
}

int RemoveEventFile(const char* path)
{
    if (!path)
        return -1;
    std::string text = path;
    // Splits the path so that its folder takes the place of the camera folder and the bare name
    // that of the relative path; streams keeps its default of true.
    return RemoveEventFile(FolderOfPath(text), LastPathComponent(text));
}

bool RemoveEventFileGone(const std::string& cameraFolder, const std::string& relative,
                         bool streams)
{
    // Not there (the file, or a folder on its way): gone too.
    return RemoveEventFile(cameraFolder, relative, streams) == 0 || errno == ENOENT;
}

bool RemoveEventFileGone(const std::string& path, bool streams)
{
    return RemoveEventFileGone(FolderOfPath(path), LastPathComponent(path), streams);
}

std::string FolderOfPath(const std::string& path)
{
    // "/a.mp4" gives "/", "a.mp4" gives "." and "x/y/a.mp4" gives "x/y".
    std::string copy = path.substr(0, 4095);
    size_t slash = copy.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : copy.substr(0, slash);
}

void RemoveEmptyFolders(const std::list<std::string>& folders)
{
    // Each folder is checked when its turn comes, so a nested folder listed before its parent lets
    // both go in one call.
    for (const std::string& folder : folders) {
        if (IsDirEmpty(folder))
            rmdir(folder.c_str());
    }
}

long long GetFileSize(std::string path)
{
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
        return -1;
    return static_cast<long long>(st.st_size);
}

int UpdateFileSize(std::string path, Event* event)
{
    if (!event)
        return -1;
    long long size = GetFileSize(path);
    // An empty file is refused like a missing one, and the event keeps its old size. With size 0
    // stat succeeded, so errno is cleared to keep %m from printing an older error.
    if (size <= 0) {
        if (size == 0)
            errno = 0;
        EKLOGERR("Cannot get file size of [%s]: %m", path.c_str());
        return -1;
    }
    event->SetSize(size);
    return 0;
}

double TransByteToMB(long long bytes)
{
    // Whole megabytes and remainder are converted apart: 1572864 bytes give 1 and 524288, which is
    // 1.5.
    long long whole = bytes / 1048576;
    long long rest = bytes - whole * 1048576;
    return static_cast<double>(whole) + static_cast<double>(rest) / 1048576.0;
}

long long GetTotalSizeOfEventInByte(int cameraId)
{
    __tag_DBResult* raw = nullptr;
    if (EKDBExecute(std::string("SELECT sum(filesize) FROM ") + gszTableEvent +
                        " WHERE camera_id=" + itos(cameraId),
                    &raw) != 0) {
        EKLOGERR("Execute failed\n");
        return -1;
    }
    EKDBResultPtr result(raw);
    int row = 0;
    // No row means a total of 0, while -1 is kept for a query that failed.
    if (!result || KYVODBFetchRow(result.get(), &row) != 0)
        return 0;
    return EKDBFieldInt64(result.get(), row, "sum");
}
