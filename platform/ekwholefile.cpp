#include "platform/ekwholefile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

int EKWriteFileWhole(const std::string& path, const std::string& content, mode_t mode,
                     EKWholeFileLasts lasts)
{
    std::string temp = path + ".XXXXXX";
    std::vector<char> name(temp.begin(), temp.end());
    name.push_back('\0');
    int fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0)
        return -1;
    // The temporary file stays private (mkstemp's 0600) while it fills: it
    // may receive a secret that the final mode would show to others.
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
    ok = ok && fchmod(fd, mode) == 0 && (killOnly || fsync(fd) == 0);
    int saved = errno;
    if (close(fd) != 0 && ok) {
        ok = false;
        saved = errno;
    }
    if (!ok || rename(name.data(), path.c_str()) != 0) {
        if (ok)
            saved = errno;
        unlink(name.data());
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
