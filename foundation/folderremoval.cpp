#include "foundation/folderremoval.h"

#include "foundation/ekdiag.h"
#include "foundation/ekfile.h"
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

std::string MakeRemovalScratch(const std::string& volumePath)
{
    std::string shared = volumePath + "/@tmp";
    std::string scratch = shared + "/ekvane";
    struct stat st;
    if ((stat(shared.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) &&
        mkdir(shared.c_str(), EK_FOLDER_MODE) != 0) {
        EKLOGERR("Make tmp dir error!");
        return std::string();
    }
    if ((stat(scratch.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) &&
        mkdir(scratch.c_str(), EK_FOLDER_MODE) != 0) {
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
