/*
 * Interrupts writers that replace a file whole after each file change they make, and checks that
 * the path then holds the complete old content or the complete new. Rows of kCases supply the
 * path, a function that puts the old file there and the writer under test, which the WholeFile
 * test hands to KillAfterEachFileChange. The other tests check what content alone does not show:
 * links, leftover names, failed calls and the mode under a tight umask.
 */
#include "platform/ekwholefile.h"

#include "access/slavenqauth.h"
#include "event/event.h"
#include "event/eventdelete.h"
#include "platform/syspaths.h"
#include "platform/zumtconf.h"
#include "support/fakeclock.h"
#include "support/killsteps.h"
#include "support/otheruser.h"
#include "support/temproot.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <dirent.h>
#include <functional>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A file the library writes whole: where it lies, how the test puts the old
// one there, and the writer that replaces it.
struct WholeFileCase {
    const char* name;
    std::function<std::string()> path;
    std::function<void()> writeOld;
    std::function<void()> writeNew;
};

void PrintTo(const WholeFileCase& c, std::ostream* out)
{
    *out << c.name;
}

// The start is fixed at 1000, so only the end time and the frame count, ten per second, vary. An
// end of 1010 gives 100 frames and 1060 gives 600, which sets the old and new metadata apart.
// Metadata(0) serves only to ask for the file's name.
Event Metadata(long stop)
{
    Event event(2, 640, 480, EVENT_CAUSE_MOTION, "20261226AM/cam-20261226-101500.avi",
                VIDEO_TYPE_MJPEG);
    event.SetID(77);
    event.SetRecording(true);
    event.SetStartTime(1000);
    event.SetEndTime(stop);
    event.SetFrameCount(static_cast<int>(stop - 1000) * 10);
    return event;
}

std::string SettingsPath()
{
    return std::string(EKSysPath(EK_PATH_TMP_DIR)) + "/settings.conf";
}

std::string SessionLine(long loggedIn, long lastAccess)
{
    return "id=0123456789abcdef0123456789abcdef:" + std::to_string(loggedIn) + ":" +
           std::to_string(lastAccess) + "\n";
}

// The paths are functions, so EKSysPath is asked while a test runs and not when this table is
// built at program start. Old and new must differ in content: the helper's go from 4 bytes to
// 300000.
const WholeFileCase kCases[] = {
    {"Helper", [] { return std::string(EKSysPath(EK_PATH_TMP_DIR)) + "/whole"; },
     [] { ASSERT_EQ(0, EKWriteFileWhole(std::string(EKSysPath(EK_PATH_TMP_DIR)) + "/whole",
                                        "old\n", 0644)); },
     [] { EKWriteFileWhole(std::string(EKSysPath(EK_PATH_TMP_DIR)) + "/whole",
                           std::string(300000, 'n'), 0644); }},
    {"Settings", SettingsPath,
     [] { ASSERT_TRUE(WriteFile(SettingsPath(), "a=1\nb=2\n[section]\nc=3\n")); },
     [] { ZUMTFileSetKeyValue(SettingsPath().c_str(), "b", "22", ZUMT_KV_LINE_PLAIN); }},
    {"EventMetadata", [] { return Metadata(0).MetadataTempName(); },
     [] { ASSERT_EQ(0, Metadata(1010).MetadataTempSave()); },
     [] { Metadata(1060).MetadataTempSave(); }},
    {"DeletionProgress",
     [] { return std::string(EKSysPath(EK_PATH_EVENT_DELETE_PREFIX)) + "5"; },
     [] { ASSERT_TRUE(UpdateProgress(5, 10)); }, [] { UpdateProgress(5, 100); }},
    {"MasterSession", [] { return std::string(EKSysPath(EK_PATH_MASTER_SESSION)); },
     [] {
         std::string path = EKSysPath(EK_PATH_MASTER_SESSION);
         ASSERT_TRUE(WriteFile(path, SessionLine(900, 990)));
         ASSERT_EQ(0, chmod(path.c_str(), 0600));
     },
     [] {
         SlaveNQAuthentication auth;
         std::string cookie;
         auth.LoginAndGetCookie(cookie);
     }},
};

class WholeFile : public testing::TestWithParam<WholeFileCase> {
protected:
    void SetUp() override
    {
        // REMOTE_ADDR is where CGI programs find the client's address. It is process-wide, so
        // TearDown removes it before the next test.
        setenv("REMOTE_ADDR", "10.1.2.3", 1);
    }
    void TearDown() override { unsetenv("REMOTE_ADDR"); }

    TempRoot root;
    InstalledFakeClock clock;
};

} // namespace

TEST_P(WholeFile, AKillAfterAnyStepOfItsWriterLeavesTheOldFileOrTheNew)
{
    const WholeFileCase& c = GetParam();
    c.writeOld();
    std::string old = ReadFile(c.path());
    ASSERT_FALSE(old.empty());
    std::vector<std::string> seen;
    // The first function restores the starting state, unlinking whatever an earlier run left. The
    // last stores what the path holds after a kill, for the comparison below.
    int kills = KillAfterEachFileChange(
        [&] {
            unlink(c.path().c_str());
            c.writeOld();
        },
        c.writeNew, [&](int) { seen.push_back(ReadFile(c.path())); });
    // With no kills, seen would be empty and the loop below would pass without checking anything.
    ASSERT_GT(kills, 0);
    // The run that went through wrote the new file.
    std::string fresh = ReadFile(c.path());
    ASSERT_NE(old, fresh);
    ASSERT_FALSE(fresh.empty());
    for (size_t n = 0; n < seen.size(); ++n) {
        SCOPED_TRACE("killed after change " + std::to_string(n + 1));
        EXPECT_TRUE(seen[n] == old || seen[n] == fresh) << "found " << seen[n].size() << " bytes";
    }
}

INSTANTIATE_TEST_SUITE_P(Writers, WholeFile, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<WholeFileCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(WholeFileWrite, ReplacesALinkItselfAndLeavesNoTemporaryFile)
{
    TempRoot root;
    // A folder of its own, with the link's target outside it, so the listing at the end shows only
    // what the calls left.
    ASSERT_EQ(0, mkdir(root.Sub("own").c_str(), 0755));
    std::string target = root.Sub("target");
    std::string path = root.Sub("own/file");
    ASSERT_TRUE(WriteFile(target, "elsewhere"));
    ASSERT_EQ(0, symlink(target.c_str(), path.c_str()));
    ASSERT_EQ(0, EKWriteFileWhole(path, "mine", 0640));
    EXPECT_EQ("elsewhere", ReadFile(target));
    EXPECT_EQ("mine", ReadFile(path));
    struct stat st;
    // lstat looks at the path itself; stat would follow a surviving link and report the regular
    // file behind it.
    ASSERT_EQ(0, lstat(path.c_str(), &st));
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(0640u, st.st_mode & 07777);
    // A folder in the way: the call fails and leaves nothing beside it.
    ASSERT_EQ(0, mkdir(root.Sub("own/dir").c_str(), 0755));
    EXPECT_EQ(-1, EKWriteFileWhole(root.Sub("own/dir"), "x", 0644));
    EXPECT_EQ(-1, EKWriteFileWhole(root.Sub("no/such/folder/file"), "x", 0644));
    // A set, because readdir gives names in no fixed order. A temporary file left by the
    // successful call or by the one refused on the folder would show up as an extra name.
    std::set<std::string> names;
    DIR* dir = opendir(root.Sub("own").c_str());
    ASSERT_NE(nullptr, dir);
    while (dirent* entry = readdir(dir))
        names.insert(entry->d_name);
    closedir(dir);
    EXPECT_EQ((std::set<std::string>{".", "..", "file", "dir"}), names);
}

// The mode was set with fchmod, past the host's umask: an event's metadata
// and a deletion's progress were 0644 under umask 077.
TEST(WholeFileWrite, TheHostsUmaskAppliesToTheFilesMadeAndAKeptModeStays)
{
    TempRoot root;
    InstalledFakeClock clock;
    // Declared after root, so the root is set up before the umask tightens. 0644 with the bits of
    // 077 cleared gives the 0600 expected below.
    ScopedUmask tight(077);
    struct Case {
        const char* name;
        std::function<std::string()> write;  // the path written
        unsigned mode;
    };
    const Case cases[] = {
        {"the helper",
         [] {
             std::string path = std::string(EKSysPath(EK_PATH_TMP_DIR)) + "/whole";
             EXPECT_EQ(0, EKWriteFileWhole(path, "x", 0644));
             return path;
         },
         0600},
        {"an event's metadata",
         [] {
             EXPECT_EQ(0, Metadata(1010).MetadataTempSave());
             return Metadata(0).MetadataTempName();
         },
         0600},
        {"a deletion's progress",
         [] {
             EXPECT_TRUE(UpdateProgress(5, 10));
             return std::string(EKSysPath(EK_PATH_EVENT_DELETE_PREFIX)) + "5";
         },
         0600},
        {"a settings file keeps its mode",
         [] {
             EXPECT_TRUE(WriteFile(SettingsPath(), "a=1\n"));
             // chmod ignores the umask, so the file starts at 0644. A replacement created with
             // 0644 under this umask would end at 0600 instead.
             EXPECT_EQ(0, chmod(SettingsPath().c_str(), 0644));
             ZUMTFileSetKeyValue(SettingsPath().c_str(), "a", "2", ZUMT_KV_LINE_PLAIN);
             EXPECT_EQ("a=2\n", ReadFile(SettingsPath()));
             return SettingsPath();
         },
         0644},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = c.write();
        struct stat st;
        ASSERT_EQ(0, lstat(path.c_str(), &st));
        EXPECT_EQ(c.mode, st.st_mode & 07777);
    }
}
