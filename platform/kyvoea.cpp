/*
 * Keeps each named stream of a file as a sidecar file: stream "x" of "/v/a.mp4" is
 * "/v/@eaDir/a.mp4@x". Opening builds that name and makes the folder on demand; removal by path
 * opens the parent folder and hands its descriptor to KYVOEARemoveAt, which finds the sidecars by
 * their prefix. Both sides must therefore agree on the folder name and the separator. No state is
 * held in memory.
 */
#include "platform/kyvoea.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char kEaFolder[] = "@eaDir";
// Between the file's name and the stream's in a sidecar's name.
const char kSeparator = '@';

// Cuts at the last slash: "/a" gives "/" and "a", plain "a" gives "." and "a". False for "/v/",
// "." or "..", which name no file.
bool SplitPath(const std::string& path, std::string& folder, std::string& name)
{
    size_t slash = path.rfind('/');
    folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    name = slash == std::string::npos ? path : path.substr(slash + 1);
    return !name.empty() && name != "." && name != "..";
}

std::string EaFolder(const std::string& folder)
{
    return folder == "/" ? std::string("/") + kEaFolder : folder + "/" + kEaFolder;
}

} // namespace

std::string KYVOEAStreamPath(const std::string& path, const std::string& stream)
{
    std::string folder;
    std::string name;
    // A slash in the stream's name would lead out of the sidecar folder.
    if (!SplitPath(path, folder, name) || stream.empty() || stream.find('/') != std::string::npos)
        return std::string();
    return EaFolder(folder) + "/" + name + kSeparator + stream;
}

int KYVOEAOpen(const char* path, const char* stream, int flags)
{
    if (!path || !stream)
        return -1;
    std::string sidecar = KYVOEAStreamPath(path, stream);
    if (sidecar.empty())
        return -1;
    struct stat st;
    if (lstat(path, &st) != 0 || !S_ISREG(st.st_mode))
        return -1;
    if (flags & O_CREAT) {
        std::string folder = sidecar.substr(0, sidecar.rfind('/'));
        // An existing entry is the usual case, but it may be a link or a plain file. O_NOFOLLOW
        // guards just the last path component, so the folder gets its own check.
        if (mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST)
            return -1;
        if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
            return -1;
    }
    // Never through a link, never a FIFO that could hold the caller.
    int fd = open(sidecar.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
    if (fd < 0)
        return -1;
    // O_NONBLOCK served the open alone; the caller gets a blocking descriptor.
    int status = fcntl(fd, F_GETFL);
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || status < 0 ||
        fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

bool KYVOEAFolderExists(const char* folder)
{
    if (!folder)
        return false;
    struct stat st;
    // Errors other than absence count as present, so streams are not overlooked.
    if (lstat(EaFolder(folder).c_str(), &st) != 0)
        return errno != ENOENT && errno != ENOTDIR;
    return S_ISDIR(st.st_mode);
}

int KYVOEARemove(const char* path)
{
    if (!path)
        return -1;
    std::string folder;
    std::string name;
    if (!SplitPath(path, folder, name))
        return 0;
    int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return 0;
    int rc = KYVOEARemoveAt(dir, name.c_str());
    close(dir);
    return rc;
}

int KYVOEARemoveAt(int folder, const char* name)
{
    if (!name || !*name || strchr(name, '/') || strcmp(name, ".") == 0 || strcmp(name, "..") == 0)
        return 0;
    // The sidecar folder is taken as it is: a link there leads elsewhere.
    int eaFd = openat(folder, kEaFolder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (eaFd < 0)
        return errno == ELOOP || errno == ENOTDIR ? -1 : 0;
    // On success the DIR owns eaFd and closedir closes it.
    DIR* dir = fdopendir(eaFd);
    if (!dir) {
        close(eaFd);
        return -1;
    }
    std::string prefix = std::string(name) + kSeparator;
    int rc = 0;
    bool others = false;
    bool removed = false;
    while (dirent* entry = readdir(dir)) {
        std::string entryName = entry->d_name;
        if (entryName == "." || entryName == "..")
            continue;
        // For "a", the entry "a@b@x" is left alone: it reads as stream "x" of file "a@b".
        if (entryName.compare(0, prefix.size(), prefix) != 0 ||
            entryName.find(kSeparator, prefix.size()) != std::string::npos) {
            others = true;
            continue;
        }
        if (unlinkat(dirfd(dir), entry->d_name, 0) == 0)
            removed = true;
        else if (errno != ENOENT)
            rc = -1;
    }
    closedir(dir);
    // Removing a folder that is not empty fails, so a sidecar added since the scan survives.
    if (removed && !others)
        unlinkat(folder, kEaFolder, AT_REMOVEDIR);
    return rc;
}
