#include "event/storagecleanup.h"

#include "camera/camera.h"
#include "event/eventutils.h"
#include "foundation/ekdb.h"
#include "foundation/ekdiag.h"
#include "foundation/ekutils.h"
#include "foundation/folderremoval.h"
#include "platform/kyvoea.h"

#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <sys/stat.h>

namespace {

// One written form of a path: no repeated or trailing "/".
std::string OneForm(const std::string& path)
{
    std::string form;
    for (char c : path) {
        if (c == '/' && !form.empty() && form.back() == '/')
            continue;
        form += c;
    }
    while (form.size() > 1 && form.back() == '/')
        form.pop_back();
    return form;
}

// A camera's folder as written and, when it exists, as it really is.
struct CameraFolder {
    std::string written;
    std::string real;
};

bool ReadCameraFolders(std::list<Camera>& cameras, std::list<CameraFolder>& folders)
{
    bool failed = false;
    cameras = CameraGetAll(0, std::list<int>(), &failed);
    if (failed) {
        EKLOGERR("Failed to read the camera list");
        return false;
    }
    for (Camera& camera : cameras)
        folders.push_back({OneForm(camera.GetStoragePath()), RealFolder(camera.GetStoragePath())});
    return true;
}

// Whether an entry of the service folder is, or holds, some camera's
// folder, in whatever form either is written (through a link, with "//").
bool BelongsToACamera(const std::list<CameraFolder>& folders, const std::string& entry)
{
    std::string real = RealFolder(entry);
    for (const CameraFolder& folder : folders) {
        if (folder.written == entry)
            return true;
        if (!real.empty() && !folder.real.empty() &&
            (folder.real == real || IsPathInside(folder.real, real)))
            return true;
    }
    return false;
}

} // namespace

int ClearObsoleteDir()
{
    std::list<Camera> cameras;
    std::list<CameraFolder> folders;
    if (!ReadCameraFolders(cameras, folders))
        return -1;
    std::string tempDir;
    std::string serviceDir;
    if (CheckAndMakeTempDir(tempDir, serviceDir) != 0)
        return -1;
    serviceDir = OneForm(serviceDir);
    DIR* dir = opendir(serviceDir.c_str());
    if (!dir)
        return -1;
    std::list<std::string> names;
    while (dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        // "@eaDir" is the platform's, "@EKEmap" holds the e-map images.
        if (name == "." || name == ".." || name == "@eaDir" || name == "@EKEmap")
            continue;
        if (!BelongsToACamera(folders, serviceDir + "/" + name))
            names.push_back(name);
    }
    closedir(dir);
    for (const std::string& name : names) {
        std::string from = serviceDir + "/" + name;
        std::string to = tempDir + "/" + name;
        EKLOGERR("camera folder %s will be removed!", from.c_str());
        KYVOEARemove(from.c_str());
        if (rename(from.c_str(), to.c_str()) != 0)
            EKLOGERR("Remove to tmp %s %s error!", from.c_str(), to.c_str());
    }
    return RemoveDirUnblock(tempDir) == 0 ? 0 : -1;
}

int WalkEventDir(std::list<std::string>& entries)
{
    std::string serviceDir;
    if (GetEkServiceDir(serviceDir) != 0)
        return -1;
    serviceDir = OneForm(serviceDir);
    entries.clear();
    DIR* dir = opendir(serviceDir.c_str());
    if (!dir)
        return -1;
    errno = 0;
    dirent* entry;
    while ((entry = readdir(dir)) != nullptr) {
        std::string name = entry->d_name;
        if (name != "." && name != "..")
            entries.push_back(serviceDir + "/" + name);
        errno = 0;
    }
    bool failed = errno != 0;
    closedir(dir);
    return failed ? -1 : 0;
}

int CheckAndDropEventDBEntry()
{
    std::list<Camera> cameras;
    std::list<CameraFolder> folders;
    if (!ReadCameraFolders(cameras, folders))
        return -1;
    std::list<std::string> entries;
    if (WalkEventDir(entries) != 0)
        return -1;
    bool ran = false;
    for (Camera& camera : cameras) {
        // Only a folder that is not there at all: one outside the service
        // folder, behind a link or written in another form still holds the
        // camera's recordings, and one that cannot be looked at may too.
        struct stat st;
        std::string storage = camera.GetStoragePath();
        if (!storage.empty() && (stat(storage.c_str(), &st) == 0 || errno != ENOENT))
            continue;
        ran = true;
        if (EKDBExecute(std::string("DELETE FROM ") + gszTableEvent +
                        " WHERE camera_id=" + itos(camera.GetId())) != 0) {
            EKLOGERR("Error deleting DB events in Camera(%d)", camera.GetId());
            return -1;
        }
    }
    if (ran && EKDBVacuumDatabase(false) != 0)
        EKLOGERR("Failed to compact database");
    return 0;
}
