/*
 * Handles names below a folder without following symbolic links there. Paths are cut into
 * components by one helper, which serves both the split into folder and name, done on the text
 * alone, and the walk that opens one level after the other. The rename takes its folder descriptor
 * from that walk and works on plain names relative to it. The walk and the rename report failure
 * as -1 with errno.
 */
#include "foundation/ekbeneath.h"

#include <cerrno>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace {

// "a//./b/" gives a and b. A ".." is kept, so that the callers can refuse it.
std::vector<std::string> Components(const std::string& relative)
{
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= relative.size()) {
        size_t end = relative.find('/', start);
        if (end == std::string::npos)
            end = relative.size();
        std::string part = relative.substr(start, end - start);
        if (!part.empty() && part != ".")
            parts.push_back(part);
        start = end + 1;
    }
    return parts;
}

// A NUL is refused because c_str() would end the name there for the system calls.
bool PlainName(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

// Closes its descriptor on every return path. Copying is deleted, since two owners would close the
// same number twice.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

} // namespace

bool EKSplitRelative(const std::string& relative, std::string& folderPart, std::string& name)
{
    folderPart.clear();
    name.clear();
    if (relative.empty() || relative[0] == '/' || relative.find('\0') != std::string::npos)
        return false;
    std::vector<std::string> parts = Components(relative);
    for (const std::string& part : parts) {
        if (part == "..")
            return false;
    }
    // The last component must also end the text. "a/b/" fails as its last non-slash is at index 2
    // of 4 characters; "a/." fails as its end "." is not the last component a.
    size_t last = relative.find_last_not_of('/');
    if (parts.empty() || last == std::string::npos || last + 1 != relative.size() ||
        relative.compare(relative.size() - parts.back().size(), std::string::npos,
                         parts.back()) != 0)
        return false;
    name = parts.back();
    for (size_t i = 0; i + 1 < parts.size(); ++i)
        folderPart += (i ? "/" : "") + parts[i];
    return true;
}

int EKOpenFolderBeneath(const std::string& folder, const std::string& relative)
{
    if (folder.empty()) {
        errno = ENOENT;
        return -1;
    }
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    for (const std::string& part : Components(relative)) {
        if (part == "..") {
            close(fd);
            errno = EACCES;
            return -1;
        }
        // Opened relative to the descriptor of the level above, which must stay open until this
        // call is done.
        int next = openat(fd, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // close may change errno, so the reason of openat is kept across it.
        int saved = errno;
        close(fd);
        if (next < 0) {
            errno = saved;
            return -1;
        }
        fd = next;
    }
    return fd;
}

int EKRenameNoReplace(const std::string& folder, const std::string& from, const std::string& to)
{
    if (!PlainName(from) || !PlainName(to)) {
        errno = EINVAL;
        return -1;
    }
    // Both names are resolved in this one descriptor, so they mean the same folder even if its
    // path changes meanwhile.
    Fd dir(EKOpenFolderBeneath(folder, ""));
    if (dir.get() < 0)
        return -1;
    if (syscall(SYS_renameat2, dir.get(), from.c_str(), dir.get(), to.c_str(),
                RENAME_NOREPLACE) == 0)
        return 0;
    // Only these two errors lead to the fallback; others, such as EEXIST, are the final answer.
    if (errno != EINVAL && errno != ENOSYS)
        return -1;
    // A file system without the flag: a second name fails when to exists,
    // then the first goes. Folders cannot take a second name.
    struct stat st;
    if (fstatat(dir.get(), from.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return -1;
    if (S_ISDIR(st.st_mode)) {
        errno = EINVAL;
        return -1;
    }
    if (linkat(dir.get(), from.c_str(), dir.get(), to.c_str(), 0) != 0)
        return -1;
    // Until this call the entry has both names, and if it fails both remain.
    return unlinkat(dir.get(), from.c_str(), 0) == 0 ? 0 : -1;
}
