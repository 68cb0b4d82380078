#include "event/storagecleanup.h"

#include "camera/camera.h"
#include "event/eventutils.h"
#include "foundation/ekdb.h"
#include "foundation/ekdiag.h"
#include "foundation/ekutils.h"
#include "platform/kyvoea.h"

#include <cerrno>
#include <cstdio>
#include <dirent.h>

namespace {

// Paths are compared in one form: without trailing "/".
std::string NoTrailingSlash(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

bool ReadCameraFolders(std::list<Camera>& cameras, std::list<std::string>& folders)
{
    bool failed = false;
    cameras = CameraGetAll(0, std::list<int>(), &failed);
    if (failed) {
        EKLOGERR("Failed to read the camera list");
        return false;
    }
    for (Camera& camera : cameras)
        folders.push_back(NoTrailingSlash(camera.GetStoragePath()));
    return true;
}

bool Contains(const std::list<std::string>& list, const std::string& text)
{
    for (const std::string& item : list) {
        if (item == text)
            return true;
    }
    return false;
}

} // namespace

int ClearObsoleteDir()
{
    std::list<Camera> cameras;
    std::list<std::string> folders;
    if (!ReadCameraFolders(cameras, folders))
        return -1;
    std::string tempDir;
    std::string serviceDir;
    if (CheckAndMakeTempDir(tempDir, serviceDir) != 0)
        return -1;
    serviceDir = NoTrailingSlash(serviceDir);
    DIR* dir = opendir(serviceDir.c_str());
    if (!dir)
        return -1;
    std::list<std::string> names;
    while (dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        // "@eaDir" is the platform's, "@EKEmap" holds the e-map images.
        if (name == "." || name == ".." || name == "@eaDir" || name == "@EKEmap")
            continue;
        if (!Contains(folders, serviceDir + "/" + name))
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
    serviceDir = NoTrailingSlash(serviceDir);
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
    std::list<std::string> folders;
    if (!ReadCameraFolders(cameras, folders))
        return -1;
    std::list<std::string> entries;
    if (WalkEventDir(entries) != 0)
        return -1;
    bool ran = false;
    auto folder = folders.begin();
    for (Camera& camera : cameras) {
        bool present = Contains(entries, *folder++);
        if (present)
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
