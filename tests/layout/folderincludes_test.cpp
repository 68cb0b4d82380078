// The library's folders are floors: a folder may include the headers of the
// folders beneath it, and no chain of includes between folders comes back
// to where it started.
#include "support/temproot.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The library's folders, as the build lists them.
std::vector<std::string> LibraryFolders(const std::string& top)
{
    std::string text = ReadFile(top + "/CMakeLists.txt");
    const std::string opening = "set(EKVANE_FOLDERS";
    size_t start = text.find(opening);
    std::vector<std::string> folders;
    if (start == std::string::npos)
        return folders;
    start += opening.size();
    std::istringstream words(text.substr(start, text.find(')', start) - start));
    std::string word;
    while (words >> word)
        folders.push_back(word);
    return folders;
}

bool EndsWith(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The header of a line `#include "folder/name.h"` (spaces allowed around
// the #), or empty.
std::string QuotedInclude(const std::string& line)
{
    size_t at = line.find_first_not_of(" \t");
    if (at == std::string::npos || line[at] != '#')
        return "";
    at = line.find_first_not_of(" \t", at + 1);
    if (at == std::string::npos || line.compare(at, 7, "include") != 0)
        return "";
    at = line.find_first_not_of(" \t", at + 7);
    if (at == std::string::npos || line[at] != '"')
        return "";
    size_t end = line.find('"', at + 1);
    return end == std::string::npos ? "" : line.substr(at + 1, end - at - 1);
}

// The files of a folder tree, with their paths below `top`.
void ListSources(const std::string& top, const std::string& relative,
                 std::vector<std::string>& files)
{
    DIR* dir = opendir((top + "/" + relative).c_str());
    if (dir == nullptr)
        return;
    while (dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        std::string path = relative + "/" + name;
        struct stat info {};
        if (lstat((top + "/" + path).c_str(), &info) != 0)
            continue;
        if (S_ISDIR(info.st_mode))
            ListSources(top, path, files);
        else if (EndsWith(name, ".h") || EndsWith(name, ".c") || EndsWith(name, ".cpp"))
            files.push_back(path);
    }
    closedir(dir);
}

// One include of a folder by another: the first file that makes it.
struct Include {
    std::string file;
    std::string header;
};
using Floors = std::map<std::string, std::map<std::string, Include>>;

Floors FolderIncludes(const std::string& top, const std::vector<std::string>& folders)
{
    std::set<std::string> known(folders.begin(), folders.end());
    Floors floors;
    for (const std::string& folder : folders) {
        std::vector<std::string> files;
        ListSources(top, folder, files);
        std::sort(files.begin(), files.end());
        for (const std::string& file : files) {
            std::istringstream lines(ReadFile(top + "/" + file));
            std::string line;
            while (std::getline(lines, line)) {
                std::string header = QuotedInclude(line);
                size_t slash = header.find('/');
                if (slash == std::string::npos)
                    continue;
                std::string to = header.substr(0, slash);
                if (to != folder && known.count(to) != 0 && floors[folder].count(to) == 0)
                    floors[folder][to] = {file, header};
            }
        }
    }
    return floors;
}

// A chain of folders from `from` to `to` along the includes, or empty.
std::vector<std::string> Chain(const Floors& floors, const std::string& from,
                               const std::string& to, std::set<std::string>& seen)
{
    if (from == to)
        return {to};
    if (!seen.insert(from).second)
        return {};
    auto out = floors.find(from);
    if (out == floors.end())
        return {};
    for (const auto& next : out->second) {
        std::vector<std::string> rest = Chain(floors, next.first, to, seen);
        if (!rest.empty()) {
            rest.insert(rest.begin(), from);
            return rest;
        }
    }
    return {};
}

// Each include between folders that closes a circle, with the way back.
std::vector<std::string> Circles(const std::string& top)
{
    Floors floors = FolderIncludes(top, LibraryFolders(top));
    std::vector<std::string> circles;
    for (const auto& from : floors) {
        for (const auto& to : from.second) {
            std::set<std::string> seen;
            std::vector<std::string> back = Chain(floors, to.first, from.first, seen);
            if (back.empty())
                continue;
            std::string text = to.second.file + " includes " + to.second.header + ", and back: ";
            for (size_t i = 0; i < back.size(); ++i) {
                text += (i == 0 ? "" : " -> ") + back[i];
                if (i + 1 < back.size()) {
                    const Include& step = floors.at(back[i]).at(back[i + 1]);
                    text += " (" + step.file + ")";
                }
            }
            circles.push_back(text);
        }
    }
    return circles;
}

} // namespace

TEST(FolderIncludes, NoIncludeBetweenLibraryFoldersClosesACircle)
{
    const std::string top = EKVANE_SOURCE_DIR;
    ASSERT_GT(LibraryFolders(top).size(), 10u) << "the library's folders were not found";
    std::vector<std::string> circles = Circles(top);
    for (const std::string& circle : circles)
        ADD_FAILURE() << circle;
    EXPECT_TRUE(circles.empty());
}

// The reader finds a circle through any file of a folder, a nested one and
// a spaced "# include" too, and takes no other include for one.
TEST(FolderIncludes, ACircleIsFoundWhereverItsIncludesSit)
{
    TempRoot root;
    const std::string top = root.Path();
    ASSERT_TRUE(WriteFile(top + "/CMakeLists.txt", "set(EKVANE_FOLDERS low mid\n    high)\n"));
    for (const char* folder : {"/low", "/mid", "/mid/deep", "/high"})
        ASSERT_EQ(0, mkdir((top + folder).c_str(), 0755));
    ASSERT_TRUE(WriteFile(top + "/mid/a.h", "#include \"low/b.h\"\n#include <high/system.h>\n"));
    ASSERT_TRUE(WriteFile(top + "/high/c.cpp", "#include \"mid/a.h\"\n#include \"other/d.h\"\n"));
    ASSERT_TRUE(WriteFile(top + "/low/b.cpp", "#include \"low/b.h\"\n// #include \"high/c.h\"\n"));
    EXPECT_TRUE(Circles(top).empty());

    ASSERT_TRUE(WriteFile(top + "/mid/deep/e.cpp", "  #  include \"high/c.h\"\n"));
    std::vector<std::string> circles = Circles(top);
    ASSERT_EQ(2u, circles.size());
    EXPECT_EQ("high/c.cpp includes mid/a.h, and back: mid (mid/deep/e.cpp) -> high", circles[0]);
    EXPECT_EQ("mid/deep/e.cpp includes high/c.h, and back: high (high/c.cpp) -> mid", circles[1]);
}
