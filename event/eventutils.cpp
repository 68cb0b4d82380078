#include "event/eventutils.h"

#include "camera/camera.h"
#include "event/event.h"
#include "event/eventmountinfo.h"
#include "foundation/ekdb.h"
#include "foundation/ekdiag.h"
#include "foundation/ekutils.h"
#include "platform/kyvoea.h"
#include "platform/kyvoservice.h"
#include "platform/syspaths.h"
#include "platform/zumtexec.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// Exit codes of the middle process.
const int kStarted = 0;
const int kNoFork = 1;
const int kNoRm = 2;

// Runs in the middle process, a fork of a possibly multi-threaded host: only
// async-signal-safe calls from here on, on an argument vector made before the
// fork. The remover becomes rm at once; a failed exec is reported through a
// close-on-exec pipe, so the middle learns whether rm started.
void StartRemover(char* const args[])
{
    // The pipe stays clear of descriptors 0 to 2, which the remover points at
    // /dev/null (a daemon host may have closed them).
    int raw[2];
    if (pipe(raw) != 0)
        _exit(kNoFork);
    int report[2];
    for (int i = 0; i < 2; ++i) {
        report[i] = fcntl(raw[i], F_DUPFD_CLOEXEC, 3);
        close(raw[i]);
        if (report[i] < 0)
            _exit(kNoFork);
    }
    pid_t remover = fork();
    if (remover < 0)
        _exit(kNoFork);
    if (remover == 0) {
        close(report[0]);
        ZUMTQuietStdio();
        execv(args[0], args);
        int error = errno;
        ssize_t ignored = write(report[1], &error, sizeof(error));
        (void)ignored;
        _exit(127);
    }
    close(report[1]);
    int error = 0;
    ssize_t got;
    while ((got = read(report[0], &error, sizeof(error))) < 0 && errno == EINTR) {
    }
    _exit(got > 0 ? kNoRm : kStarted);
}

} // namespace

int RemoveDirUnblock(std::string folder)
{
    std::vector<std::string> argv{EKSysPath(EK_PATH_BIN_RM), "-rf", folder};
    if (ZUMTExecRunnerInstalled()) {
        // A test runner stands in for the fork and exec.
        if (ZUMTExecv(argv) < 0)
            EKLOGERR("Remove dirs error!");
        return 0;
    }
    char* args[] = {const_cast<char*>(argv[0].c_str()), const_cast<char*>(argv[1].c_str()),
                    const_cast<char*>(argv[2].c_str()), nullptr};

    // Two forks: the middle process ends as soon as rm has started and is
    // reaped here, so rm is adopted by init and no zombie is left behind in
    // the host.
    pid_t middle = fork();
    if (middle < 0) {
        EKLOGERR("Remove %s failed!", folder.c_str());
        return -1;
    }
    if (middle == 0)
        StartRemover(args);
    int status = 0;
    while (waitpid(middle, &status, 0) < 0 && errno == EINTR) {
    }
    int code = WIFEXITED(status) ? WEXITSTATUS(status) : kNoFork;
    if (code == kNoRm) {
        EKLOGERR("Remove dirs error!");
        return 0;
    }
    if (code != kStarted) {
        EKLOGERR("Remove %s failed!", folder.c_str());
        return -1;
    }
    return 0;
}

std::string LastPathComponent(const std::string& folder)
{
    size_t slash = folder.rfind('/');
    return slash == std::string::npos ? folder : folder.substr(slash + 1);
}

namespace {

// The real path of an existing folder; empty when it cannot be resolved.
std::string RealFolder(const std::string& folder, bool* exists)
{
    *exists = false;
    if (folder.empty())
        return std::string();
    char resolved[PATH_MAX];
    if (!realpath(folder.c_str(), resolved))
        return std::string();
    *exists = true;
    struct stat st;
    if (stat(resolved, &st) != 0 || !S_ISDIR(st.st_mode))
        return std::string();
    return resolved;
}

bool IsInside(const std::string& path, const std::string& folder)
{
    return path.size() > folder.size() + 1 && path.compare(0, folder.size(), folder) == 0 &&
           path[folder.size()] == '/';
}

bool IsFolder(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

bool IsEventPathInside(const std::string& path)
{
    if (path.empty() || path[0] == '/')
        return false;
    size_t start = 0;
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

void GetFileName(std::string prefix, long startTime, std::string extension,
                 std::string& periodFolder, std::string& filePath)
{
    time_t when = static_cast<time_t>(startTime);
    struct tm local;
    localtime_r(&when, &local);
    char timeText[100] = "";
    char periodText[100] = "";
    strftime(timeText, sizeof(timeText), "%Y%m%d-%H%M%S", &local);
    strftime(periodText, sizeof(periodText), "%Y%m%d%p", &local);
    periodFolder = periodText;
    filePath = periodFolder + "/" + prefix + timeText + extension;
}

std::string GetFullPath(std::string folder, std::string name)
{
    return folder + "/" + name;
}

int EventFullPath(Camera& camera, Event& event, std::string& path)
{
    path.clear();
    if (camera.GetId() != event.GetCameraID() || camera.GetMountId() != event.GetMountID())
        return -1;
    if (!IsEventPathInside(event.GetPath()))
        return -1;
    std::string storage = camera.GetStoragePath();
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

std::string GetEventFilePath(Event& event)
{
    Camera camera(event.GetCameraID());
    if (!event.IsSaved() || !camera.IsSaved() || !IsEventPathInside(event.GetPath()))
        return std::string();
    return camera.GetStoragePath() + "/" + event.GetPath();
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
    std::string scratch = service.volumePath + "/@tmp";
    tempDir = scratch + "/ekvane";
    serviceDir = service.serviceDir;
    if (!IsFolder(scratch) && mkdir(scratch.c_str(), 0777) != 0) {
        EKLOGERR("Make tmp dir error!");
        return -1;
    }
    if (!IsFolder(tempDir) && mkdir(tempDir.c_str(), 0777) != 0) {
        EKLOGERR("Make ek tmp dir error!");
        return -1;
    }
    return 0;
}

int CheckAndMakeCameraDir(std::string folder)
{
    if (folder.empty())
        return -1;
    if (IsFolder(folder))
        return 0;
    if (mkdir(folder.c_str(), 0777) != 0) {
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

int RemoveEventFile(const char* path)
{
    if (!path)
        return -1;
    KYVOEARemove(path);
    return remove(path) == 0 ? 0 : -1;
}

bool RemoveEventFileGone(const std::string& path, bool streams)
{
    if ((streams ? RemoveEventFile(path.c_str()) : remove(path.c_str())) == 0)
        return true;
    struct stat st;
    return lstat(path.c_str(), &st) != 0 && errno == ENOENT;
}

std::string FolderOfPath(const std::string& path)
{
    std::string copy = path.substr(0, 4095);
    size_t slash = copy.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : copy.substr(0, slash);
}

void RemoveEmptyFolders(const std::list<std::string>& folders)
{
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
    if (!result || KYVODBFetchRow(result.get(), &row) != 0)
        return 0;
    return EKDBFieldInt64(result.get(), row, "sum");
}

int CheckCameraFolderToMove(const std::string& storagePath, const KYVOSERVICEINFO& service,
                            int cameraId, std::string& folder)
{
    // Only a folder inside the service volume is ever moved and removed; a
    // path that leads elsewhere (by "..", a link or plain misconfiguration)
    // is never touched.
    bool exists = false;
    folder = RealFolder(storagePath, &exists);
    bool volumeExists = false;
    std::string volume = RealFolder(service.volumePath, &volumeExists);
    if (exists && (folder.empty() || volume.empty() || !IsInside(folder, volume))) {
        EKLOGERR("Recording folder [%s] of camera %d is not a folder inside the service volume; "
                 "it is left in place",
                 storagePath.c_str(), cameraId);
        return EK_FOLDER_OUTSIDE_VOLUME;
    }
    // The service folder holds every camera's recordings and the scratch
    // folder those on their way out: neither is one camera's to remove.
    bool serviceExists = false;
    std::string serviceFolder = RealFolder(service.serviceDir, &serviceExists);
    bool scratchExists = false;
    std::string scratchFolder = RealFolder(service.volumePath + "/@tmp", &scratchExists);
    if (exists && ((!serviceFolder.empty() &&
                    (folder == serviceFolder || IsInside(serviceFolder, folder))) ||
                   (!scratchFolder.empty() &&
                    (folder == scratchFolder || IsInside(folder, scratchFolder))))) {
        EKLOGERR("Recording folder [%s] of camera %d holds other recordings", storagePath.c_str(),
                 cameraId);
        return -1;
    }
    return 0;
}

std::string FreeScratchName(const std::string& scratch, const std::string& folder)
{
    std::string moved = scratch + "/" + LastPathComponent(folder);
    std::string base = moved;
    struct stat taken;
    for (int n = 1; n < 1000 && lstat(moved.c_str(), &taken) == 0; ++n)
        moved = base + "." + itos(n);
    return moved;
}
