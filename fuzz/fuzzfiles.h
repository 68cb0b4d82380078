// Files for the fuzz targets: a scratch folder of the run's own (removed at
// exit), optionally made the root of every fixed path, and whole-file
// writes and reads.
#ifndef EKVANE_FUZZ_FUZZFILES_H
#define EKVANE_FUZZ_FUZZFILES_H

#include "platform/syspaths.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

// The folder "/tmp/ekvane-fuzz-<tag>-XXXXXX" made afresh; with asRoot the
// fixed paths move under it. Empty when it cannot be had.
inline std::string FuzzScratch(const char* tag, bool asRoot)
{
    static std::string made;
    std::string pattern = std::string("/tmp/ekvane-fuzz-") + tag + "-XXXXXX";
    if (mkdtemp(&pattern[0]) == nullptr || (asRoot && EKSysPathSetRoot(pattern) != 0))
        return "";
    made = pattern;
    atexit([] {
        std::string command = "rm -rf '" + made + "'";
        if (system(command.c_str()) != 0) {
        }
    });
    return made;
}

inline void FuzzWrite(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

inline std::string FuzzRead(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

#endif
