#include "platform/ekwholefile.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Tries of a fresh temporary name before the call gives up (EEXIST).
const int kNameTries = 100;

// Six letters for a temporary name, as mkstemp makes them.
void FillSuffix(char* suffix)
{
    static const char kLetters[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    static std::atomic<unsigned> counter{0};
    unsigned char bytes[6];
    if (getrandom(bytes, sizeof(bytes), GRND_NONBLOCK) != static_cast<ssize_t>(sizeof(bytes))) {
        // Early in boot: unique within the process, the O_EXCL retries do
        // the rest.
        unsigned long long mix = (static_cast<unsigned long long>(getpid()) << 24) ^
                                 counter.fetch_add(1) * 0x9e3779b97f4a7c15ull;
        for (unsigned char& byte : bytes) {
            byte = static_cast<unsigned char>(mix);
            mix >>= 8;
        }
    }
    for (size_t i = 0; i < sizeof(bytes); ++i)
        suffix[i] = kLetters[bytes[i] % (sizeof(kLetters) - 1)];
}

// A fresh file "<path>.XXXXXX" beside path, made with O_EXCL and createMode
// (less the process's umask, which the kernel takes away): its descriptor
// with its name in name, or -1 with errno.
int MakeTemporary(const std::string& path, mode_t createMode, std::string& name)
{
    for (int attempt = 0; attempt < kNameTries; ++attempt) {
        name = path + ".XXXXXX";
        FillSuffix(&name[name.size() - 6]);
        int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                      createMode);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    errno = EEXIST;
    return -1;
}

} // namespace

int EKWriteFileWhole(const std::string& path, const std::string& content, mode_t mode,
                     EKWholeFileLasts lasts, EKWholeFileMode modeUse)
{
    bool exact = modeUse == EK_WHOLE_FILE_EXACT;
    // The temporary file is never more open than the file it becomes: it may
    // receive a secret. An exact mode is given only once it is filled.
    std::string name;
    int fd = MakeTemporary(path, exact ? (mode & 0600) : (mode & 07777), name);
    if (fd < 0)
        return -1;
    bool ok = true;
    size_t done = 0;
    while (ok && done < content.size()) {
        ssize_t n = write(fd, content.data() + done, content.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0)
            errno = EIO;
        ok = n > 0;
        if (ok)
            done += static_cast<size_t>(n);
    }
    bool killOnly = lasts == EK_WHOLE_FILE_KILL;
    ok = ok && (!exact || fchmod(fd, mode) == 0) && (killOnly || fsync(fd) == 0);
    int saved = errno;
    if (close(fd) != 0 && ok) {
        ok = false;
        saved = errno;
    }
    if (!ok || rename(name.c_str(), path.c_str()) != 0) {
        if (ok)
            saved = errno;
        unlink(name.c_str());
        errno = saved;
        return -1;
    }
    // The rename lasts through a power cut only once the folder is synced.
    if (killOnly)
        return 0;
    size_t slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
    return 0;
}
