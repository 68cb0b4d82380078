#include "foundation/folderremoval.h"

#include "foundation/ekdiag.h"
#include "foundation/ekfile.h"
#include "foundation/ekpeer.h"
#include "foundation/ekutils.h"
#include "platform/kyvoservice.h"
#include "platform/syspaths.h"
#include "platform/zumtexec.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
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
    if (pipe2(raw, O_CLOEXEC) != 0)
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
        ZUMTChildInheritOnly();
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
    pid_t middle = ZUMTFork();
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
std::string RealFolderOf(const std::string& folder, bool* exists)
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

} // namespace

std::string RealFolder(const std::string& folder)
{
    bool exists = false;
    return RealFolderOf(folder, &exists);
}

bool IsPathInside(const std::string& path, const std::string& folder)
{
    return path.size() > folder.size() + 1 && path.compare(0, folder.size(), folder) == 0 &&
           path[folder.size()] == '/';
}

int CheckCameraFolderToMove(const std::string& storagePath, const KYVOSERVICEINFO& service,
                            int cameraId, std::string& folder)
{
    // Only a folder inside the service volume is ever moved and removed; a
    // path that leads elsewhere (by "..", a link or plain misconfiguration)
    // is never touched.
    bool exists = false;
    folder = RealFolderOf(storagePath, &exists);
    bool volumeExists = false;
    std::string volume = RealFolderOf(service.volumePath, &volumeExists);
    if (exists && (folder.empty() || volume.empty() || !IsPathInside(folder, volume))) {
        EKLOGERR("Recording folder [%s] of camera %d is not a folder inside the service volume; "
                 "it is left in place",
                 storagePath.c_str(), cameraId);
        return EK_FOLDER_OUTSIDE_VOLUME;
    }
    // The service folder holds every camera's recordings and the scratch
    // folder those on their way out: neither is one camera's to remove.
    bool serviceExists = false;
    std::string serviceFolder = RealFolderOf(service.serviceDir, &serviceExists);
    bool scratchExists = false;
    std::string scratchFolder = RealFolderOf(service.volumePath + "/@tmp", &scratchExists);
    if (exists && ((!serviceFolder.empty() &&
                    (folder == serviceFolder || IsPathInside(serviceFolder, folder))) ||
                   (!scratchFolder.empty() &&
                    (folder == scratchFolder || IsPathInside(folder, scratchFolder))))) {
        EKLOGERR("Recording folder [%s] of camera %d holds other recordings", storagePath.c_str(),
                 cameraId);
        return -1;
    }
    return 0;
}

namespace {

// How a folder at a name is trusted: the volume's shared one may be
// written by others when only an entry's owner may remove it (the sticky
// bit); ours by nobody else. What is no folder at ours is taken back.
enum FolderKind { kSharedFolder, kOwnFolder };

// The folder name inside the folder parent, made (mode 0755) when missing,
// opened without following a link: -1 (logged) when it cannot be made or is
// not to be trusted.
int OpenTrustedFolder(int parent, const char* name, const std::string& path, FolderKind kind)
{
    for (int attempt = 0; attempt < 2; ++attempt) {
        int fd = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0) {
            struct stat st;
            bool others = fstat(fd, &st) != 0 || !EKIsRootOrSelf(st.st_uid) ||
                          ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0 &&
                           (kind == kOwnFolder || (st.st_mode & S_ISVTX) == 0));
            if (!others)
                return fd;
            EKLOGERR("Refused folder [%s]: owner %u, mode %04o", path.c_str(),
                     static_cast<unsigned>(st.st_uid), static_cast<unsigned>(st.st_mode & 07777));
            close(fd);
            return -1;
        }
        if (errno == ELOOP || errno == ENOTDIR) {
            // A link or a file at the name.
            if (kind == kSharedFolder || attempt > 0) {
                EKLOGERR("Refused [%s]: no folder", path.c_str());
                return -1;
            }
            EKLOGERR("Removed [%s] planted where a folder of ours belongs", path.c_str());
            if (unlinkat(parent, name, 0) != 0 && errno != ENOENT)
                return -1;
        } else if (errno != ENOENT) {
            return -1;
        }
        if (mkdirat(parent, name, EK_FOLDER_MODE) != 0 && errno != EEXIST)
            return -1;
    }
    return -1;
}

} // namespace

std::string MakeRemovalScratch(const std::string& volumePath)
{
    std::string shared = volumePath + "/@tmp";
    std::string scratch = shared + "/ekvane";
    // Checked so that nobody but us can put anything at the scratch name
    // between the check and the moves into it by name.
    EKFd volume(open(volumePath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    EKFd sharedFd(volume.get() < 0 ? -1
                                   : OpenTrustedFolder(volume.get(), "@tmp", shared, kSharedFolder));
    if (sharedFd.get() < 0) {
        EKLOGERR("Make tmp dir error!");
        return std::string();
    }
    EKFd scratchFd(OpenTrustedFolder(sharedFd.get(), "ekvane", scratch, kOwnFolder));
    if (scratchFd.get() < 0) {
        EKLOGERR("Make ek tmp dir error!");
        return std::string();
    }
    return scratch;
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
