// A temporary folder that holds every fixed system path for one test: the
// constructor moves the path table under it, the destructor restores the
// defaults and removes the folder.
#ifndef EKVANE_TESTS_SUPPORT_TEMPROOT_H
#define EKVANE_TESTS_SUPPORT_TEMPROOT_H

#include <string>

class TempRoot {
public:
    TempRoot();
    ~TempRoot();
    TempRoot(const TempRoot&) = delete;
    TempRoot& operator=(const TempRoot&) = delete;

    const std::string& Path() const { return path_; }
    // A path below the root ("tmp/x" gives ROOT/tmp/x).
    std::string Sub(const std::string& relative) const;

private:
    std::string path_;
};

// Writes a whole file; false on failure.
bool WriteFile(const std::string& path, const std::string& content);
// Reads a whole file; empty when it cannot be read.
std::string ReadFile(const std::string& path);
bool PathExists(const std::string& path);
// Makes the missing folders above a path.
void MakeParents(const std::string& path);
// Removes a folder tree (no shell).
void RemoveTree(const std::string& path);

#endif
