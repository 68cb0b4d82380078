/*
 * Moves the path table into a fresh folder under /tmp for the life of an object, and offers the
 * small file helpers tests use there.
 */
#include "support/temproot.h"

#include "platform/syspaths.h"

#include <cstdlib>
#include <fstream>
#include <ftw.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

TempRoot::TempRoot()
{
    char templ[] = "/tmp/ekvane-test-XXXXXX";
    char* made = mkdtemp(templ);
    if (made) {
        path_ = made;
        EKSysPathSetRoot(path_);
    }
}

TempRoot::~TempRoot()
{
    EKSysPathSetRoot("");
    if (!path_.empty())
        RemoveTree(path_);
}

std::string TempRoot::Sub(const std::string& relative) const
{
    return path_ + "/" + relative;
}

bool WriteFile(const std::string& path, const std::string& content)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out)
        return false;
    out << content;
    return static_cast<bool>(out);
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return "";
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool PathExists(const std::string& path)
{
    struct stat st;
    // lstat does not follow links, so a dangling symbolic link counts as existing.
    return lstat(path.c_str(), &st) == 0;
}

namespace {
int RemoveOne(const char* path, const struct stat*, int, struct FTW*)
{
    ::remove(path);
    return 0;
}
} // namespace

void MakeParents(const std::string& path)
{
    // For "/a/b/c" this makes "/a" and "/a/b" but not "c"; mkdir simply fails on folders already
    // there.
    for (size_t pos = 1; pos < path.size(); ++pos) {
        if (path[pos] == '/')
            mkdir(path.substr(0, pos).c_str(), 0755);
    }
}

void RemoveTree(const std::string& path)
{
    // FTW_DEPTH visits contents before their folder, which must be empty to be removed; FTW_PHYS
    // removes links without entering their targets.
    nftw(path.c_str(), RemoveOne, 32, FTW_DEPTH | FTW_PHYS);
}
