/*
 * Checks how an exported folder becomes a mounted archive. A folder holds a database dump (.ExpDb)
 * and a description with its checksum (.ExpInfo): GetMountInfoFromExpPath checks the two against
 * each other and fills a mount, and Save then imports the rows into tables named after the mount's
 * ID. The fixture builds such folders with pg_dump, and tests damage or extend them before
 * mounting. Rows from a dump are untrusted text, so many tests check that a row is either one
 * plain list of literals or refused before psql sees it.
 */
#include "event/eventarchivingutils.h"

#include "camera/camera.h"
#include "event/event.h"
#include "event/eventmountinfo.h"
#include "foundation/ekdb.h"
#include "platform/syslogsink.h"
#include "platform/syspaths.h"
#include "platform/zumtexec.h"
#include "support/eventstore.h"
#include "support/pgtools.h"
#include "support/testdb.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A final line break adds no empty line at the end, so the size of the result is the number of
// text lines.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

// The share file and the version file have to be in place before a test body runs: export paths
// are looked up through the first, and the listing of mounts compares versions with the second.
class Archive : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(store.Ready());
        ASSERT_TRUE(InstallPgTools());
        share = store.Root().Sub("share/video");
        // mkdir makes one level at a time, so the parent comes first.
        ASSERT_EQ(0, mkdir(store.Root().Sub("share").c_str(), 0755));
        ASSERT_EQ(0, mkdir(share.c_str(), 0755));
        ASSERT_TRUE(WriteFile(EKSysPath(EK_PATH_SHARE_CONF), "video=" + share + "\n"));
        ASSERT_TRUE(WriteFile(EKSysPath(EK_PATH_VERSION_FILE), "buildnumber=\"1234\"\n"));
    }

    // An archive folder whose .ExpDb is pg_dump --inserts of the live tables
    // as they are now, with extra lines appended.
    std::string MakeArchive(const std::string& name, const std::string& extra = "")
    {
        std::string folder;
        // EXPECT and not ASSERT, because a fatal gtest assertion can be used only in a function
        // returning void.
        EXPECT_EQ(0, GetExportPathByShareAndName("video", name, folder));
        // The result is ignored on purpose: a test may build the same archive twice, and the
        // folder then already exists.
        mkdir(folder.c_str(), 0755);
        std::vector<std::string> argv = DatabaseToolArguments(EKSysPath(EK_PATH_PG_DUMP_PROGRAM));
        // With --inserts, pg_dump writes one INSERT per row instead of a COPY block, which is the
        // form the row parser reads.
        for (const char* arg : {"--inserts", "-t", "camera", "-t", "event"})
            argv.push_back(arg);
        int fd = open((folder + "/.ExpDb").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        EXPECT_EQ(0, ZUMTExecvIO(argv, -1, fd));
        close(fd);
        if (!extra.empty()) {
            std::ofstream out(folder + "/.ExpDb", std::ios::app);
            out << extra;
        }
        int sum = 0;
        // Taken after the extra lines are appended. The checksum thus covers them, and a hostile
        // row has to be stopped by the row parser and not by the checksum.
        EXPECT_EQ(0, GenChecksum(folder + "/.ExpDb", sum));
        // The name line ends in CR LF and the others in LF, so reading the name back as plain
        // "Lobby" shows that both endings are handled.
        EXPECT_TRUE(WriteFile(folder + "/.ExpInfo", "name=" + name +
                                                        "\r\nexpid=E1\ncamlist=1,2\nstart_time=10\n"
                                                        "stop_time=20\nchecksum=" +
                                                        std::to_string(sum) + "\n"));
        return folder;
    }

    // A row line of the dump for the table, with one replacement made.
    std::string Tampered(const std::string& folder, const std::string& table,
                         const std::string& from, const std::string& to)
    {
        // Changes the first occurrence in the first row that contains the text, and returns that
        // row with its line break. An empty string means that no row matched, so callers check the
        // result.
        for (const std::string& line : Lines(ReadFile(folder + "/.ExpDb"))) {
            // The blank after the table name keeps a search for camera from matching camerastatus.
            if (line.find("INSERT INTO public." + table + " ") == std::string::npos)
                continue;
            size_t at = line.find(from);
            if (at != std::string::npos)
                return std::string(line).replace(at, from.size(), to) + "\n";
        }
        return std::string();
    }

    EventStore store;
    std::string share;
};

} // namespace

TEST(ArchiveFiles, RowValuesAreSingleLiterals)
{
    // Accepted values keep their quotes, and a comma, a bracket or a doubled quote inside a
    // literal does not end it. Escape strings, dollar quotes, backslashes, function calls, open
    // quotes, empty places, a number ending in its point and text after the closing bracket are
    // refused.
    struct Case {
        const char* line;
        bool ok;
        std::vector<std::string> values;
    } cases[] = {
        {"INSERT INTO camera VALUES (1, 'Lobby', 't');", true, {"1", "'Lobby'", "'t'"}},
        {"INSERT INTO public.camera VALUES (7, 'a, b', 'x)y', 'O''Hara', NULL, -2.5, TRUE);",
         true,
         {"7", "'a, b'", "'x)y'", "'O''Hara'", "NULL", "-2.5", "TRUE"}},
        {"INSERT INTO camera VALUES (1, 'a'); DROP TABLE event; --", false, {}},
        {"INSERT INTO camera VALUES (1, E'\\x41');", false, {}},
        {"INSERT INTO camera VALUES (1, $$a$$);", false, {}},
        {"INSERT INTO camera VALUES (1, 'back\\slash');", false, {}},
        {"INSERT INTO camera VALUES (1, now());", false, {}},
        {"INSERT INTO camera VALUES (1, 'open);", false, {}},
        {"INSERT INTO camera VALUES (1, 2", false, {}},
        {"INSERT INTO camera VALUES (1, , 2);", false, {}},
        {"INSERT INTO camera VALUES (1.);", false, {}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> values;
        EXPECT_EQ(c.ok, SplitRowValues(c.line, values)) << c.line;
        // On a refusal just the return value counts; what is left in the vector is not checked.
        if (c.ok) {
            EXPECT_EQ(c.values, values) << c.line;
        }
    }
}

TEST_F(Archive, ExportPathsAndInformationFiles)
{
    std::string path;
    EXPECT_EQ(0, GetExportPathByShareAndName("video", "Lobby", path));
    EXPECT_EQ(share + "/EKExport_Lobby", path);
    // A slash in the name could lead out of the share, so the name is refused.
    EXPECT_EQ(-1, GetExportPathByShareAndName("video", "a/b", path));
    EXPECT_EQ(-1, GetExportPathByShareAndName("nosuch", "Lobby", path));
    EXPECT_TRUE(EKPlatformSyslogContains("KYVOSharePathGet() failed!! szShare=[nosuch], kyvoerr=[0x1A00]"));
    // The share is still configured, but its folder is gone, and that alone makes the lookup fail.
    RemoveTree(share);
    EXPECT_EQ(-1, GetExportPathByShareAndName("video", "Lobby", path));

    std::string info = store.Root().Sub("info");
    EventMountInfo mount;
    // A marker value, like the checksum of 5 below, to show that an empty or absent entry leaves
    // the old value alone.
    mount.SetCamListStr("kept");
    int sum = 5;
    // Just the first equals sign after the key divides a line, so the name is "a=b", and one in
    // front of the key is skipped, so expid still becomes "x". The camlist entry is empty, and
    // there is no checksum line.
    ASSERT_TRUE(WriteFile(info, "name=a=b\n=expid=x\ncamlist=\nstart_time=9\n"));
    EXPECT_EQ(0, ParseExpInfoFile(info, mount, sum));
    EXPECT_EQ("a=b", mount.GetName());
    EXPECT_EQ("x", mount.GetExpId());
    EXPECT_EQ("kept", mount.GetCamListStr());
    EXPECT_EQ(0, mount.GetStartTime());
    EXPECT_EQ(5, sum);
    EXPECT_EQ(-1, ParseExpInfoFile(store.Root().Sub("missing"), mount, sum));

    ASSERT_TRUE(WriteFile(info, "abc"));
    EXPECT_EQ(0, GenChecksum(info, sum));
    // The value equals the XOR of the three bytes: 97 ^ 98 = 3, and 3 ^ 99 = 96.
    EXPECT_EQ(96, sum);
    EXPECT_EQ(-1, GenChecksum(store.Root().Sub("missing"), sum));
}

TEST_F(Archive, ADamagedArchiveIsNotEnabled)
{
    std::string folder = MakeArchive("Lobby");
    EventMountInfo good;
    EXPECT_EQ(0, GetMountInfoFromExpPath(folder, good));
    EXPECT_TRUE(good.GetEnable());
    EXPECT_EQ(folder, good.GetSrcDir());
    EXPECT_EQ("Lobby", good.GetName());
    EXPECT_EQ(20, good.GetStopTime());
    // The temporary stream is closed at the end of the statement, so the extra byte is on disk
    // before the check reads the file. The dump then no longer matches the stored checksum.
    std::ofstream(folder + "/.ExpDb", std::ios::app) << "x";
    EventMountInfo bad;
    EXPECT_EQ(-1, GetMountInfoFromExpPath(folder, bad));
    EXPECT_FALSE(bad.GetEnable());
    // The source folder stays empty after a failure, so a refused mount does not point at the
    // damaged archive.
    EXPECT_EQ("", bad.GetSrcDir());
    // FIFOs planted in the shared folder are refused, never waited on.
    ASSERT_EQ(0, unlink((folder + "/.ExpDb").c_str()));
    ASSERT_EQ(0, mkfifo((folder + "/.ExpDb").c_str(), 0600));
    EXPECT_EQ(-1, GetMountInfoFromExpPath(folder, bad));
    ASSERT_EQ(0, unlink((folder + "/.ExpInfo").c_str()));
    // The description is now a FIFO too, so that reading it is put to the same test as reading the
    // dump. A blocking open would hang here.
    ASSERT_EQ(0, mkfifo((folder + "/.ExpInfo").c_str(), 0600));
    EXPECT_EQ(-1, GetMountInfoFromExpPath(folder, bad));
}

TEST_F(Archive, MountReadsTheArchivesRowsAndHostileRowsNeverReachPsql)
{
    // The comma, the quote and the brackets in these names would mislead a parser that split rows
    // without regard to literals.
    int a = store.AddCamera("Lobby, North", "camA");
    int b = store.AddCamera("O'Hara", "camB");
    int c = store.AddCamera("Gate (2)", "camC");
    int e = store.AddEvent(a, 100, 200, "p/it's (1).avi", 5, false, false, false);
    std::string folder = MakeArchive("Lobby");
    // Four camera rows are changed into an escape string, a dollar quote, a backslash and a second
    // statement. The fifth line belongs to a table that is not imported.
    std::string hostile =
        Tampered(folder, "camera", "'Lobby, North'", "E'\\x41'") +
        Tampered(folder, "camera", "'Lobby, North'", "$$x$$") +
        Tampered(folder, "camera", "'Lobby, North'", "'back\\slash'") +
        Tampered(folder, "camera", ");", "); DROP TABLE event; --") +
        "INSERT INTO public.camerastatus VALUES (1, 2, 3, 4);\n";
    // A replacement that found no row gives an empty string, so five lines prove that the hostile
    // rows really exist.
    ASSERT_EQ(5u, Lines(hostile).size());
    // Writes the folder again, now with the hostile lines and a checksum that fits them.
    folder = MakeArchive("Lobby", hostile);

    // The live tables change afterwards: the mount shows the archive.
    ASSERT_TRUE(TestSql("DELETE FROM camera"));
    ASSERT_TRUE(TestSql("DELETE FROM event"));
    EventMountInfo mount;
    ASSERT_EQ(0, GetMountInfoFromExpPath(folder, mount));
    mount.SetVersion(1234);
    ASSERT_EQ(0, mount.Save());
    int id = mount.GetId();
    ASSERT_GT(id, 0);
    std::string n = std::to_string(id);
    // Just the three real cameras arrive. The refused rows are left out without making the import
    // fail.
    EXPECT_EQ((std::vector<std::string>{"Lobby, North", "O'Hara", "Gate (2)"}),
              TestQuery("SELECT name FROM camera_" + n + " ORDER BY id"));
    // The live table is still there, so the DROP TABLE from the fourth hostile row was not run.
    EXPECT_EQ(1u, TestQuery("SELECT 1 FROM pg_tables WHERE tablename = 'event'").size());
    Camera archived(b, id);
    EXPECT_EQ("O'Hara", archived.GetName());
    // An archived camera's storage path lies inside the export folder, not in the live camera's
    // place.
    EXPECT_EQ(folder + "/camB", archived.GetStoragePath());
    Event event(e, id);
    EXPECT_EQ("p/it's (1).avi", event.GetPath());
    EXPECT_EQ(1, GetEventCount(id, a, 0, 0, EVENT_CAUSE_ANY, false, "", EVENT_LOCK_ALL));
    // The script handed to psql carries the mount ID in its name and is removed after the import.
    EXPECT_FALSE(PathExists(std::string(EKSysPath(EK_PATH_EVENT_MOUNT_DB)) + "." + n));
    (void)c;

    // Saved again: an update only.
    mount.SetName("renamed");
    EXPECT_EQ(0, mount.Save());
    EXPECT_EQ((std::vector<std::string>{"renamed"}),
              TestQuery("SELECT name FROM eventmount WHERE id = " + n));

    EXPECT_EQ(0, mount.Delete());
    // The object keeps its ID after the delete, and deleting it a second time still succeeds
    // although row and tables are gone.
    EXPECT_EQ(id, mount.GetId());
    EXPECT_TRUE(TestQuery("SELECT 1 FROM pg_tables WHERE tablename IN ('camera_" + n +
                          "', 'event_" + n + "')")
                    .empty());
    EXPECT_TRUE(TestQuery("SELECT 1 FROM eventmount").empty());
    EXPECT_EQ(0, mount.Delete());
}

TEST_F(Archive, AFailedImportLeavesNoRowAndNoTables)
{
    int cam = store.AddCamera("Lobby", "camA");
    store.AddCamera("Gate", "camB");
    std::string folder = MakeArchive("Lobby");
    // A literal that psql refuses (text into an integer column) fails the
    // whole import in its one transaction.
    std::string id = "VALUES (" + std::to_string(cam) + ",";
    std::string broken = Tampered(folder, "camera", id, "VALUES ('x',");
    ASSERT_FALSE(broken.empty());
    std::string db = ReadFile(folder + "/.ExpDb");
    size_t at = db.find("INSERT INTO public.camera ");
    size_t end = db.find('\n', at);
    // One more than the line's length is replaced, because the broken row brings its own line
    // break.
    db.replace(at, end - at + 1, broken);
    ASSERT_TRUE(WriteFile(folder + "/.ExpDb", db));
    int sum = 0;
    // The dump was changed by hand, so without a new checksum the mount would be refused before
    // the import is even tried.
    ASSERT_EQ(0, GenChecksum(folder + "/.ExpDb", sum));
    ASSERT_TRUE(WriteFile(folder + "/.ExpInfo", "name=Lobby\nchecksum=" + std::to_string(sum) +
                                                    "\n"));
    EventMountInfo mount;
    ASSERT_EQ(0, GetMountInfoFromExpPath(folder, mount));
    EXPECT_EQ(-1, mount.Save());
    EXPECT_EQ(0, mount.GetId());
    EXPECT_TRUE(TestQuery("SELECT 1 FROM eventmount").empty());
    // The backslash makes the underscore literal. Unescaped, it matches any one character in LIKE,
    // and a table such as camerastatus would be found.
    EXPECT_TRUE(TestQuery("SELECT 1 FROM pg_tables WHERE tablename LIKE 'camera\\_%'").empty());
    EXPECT_TRUE(EKPlatformSyslogContains("Import database table of mount [Lobby] failed,"));

    // No database file at all.
    RemoveTree(folder);
    EventMountInfo missing;
    // The folder is set by hand, since GetMountInfoFromExpPath would already fail on the missing
    // files and Save would not be reached.
    missing.SetSrcDir(folder);
    EXPECT_EQ(-1, missing.Save());
    EXPECT_TRUE(EKPlatformSyslogContains("Parsing camera db file [" + folder + "/.ExpDb] failed."));
    EXPECT_TRUE(TestQuery("SELECT 1 FROM eventmount").empty());
}

TEST_F(Archive, ListingPurgesMountsOfOtherBuilds)
{
    store.AddCamera("Lobby", "camA");
    std::string folder = MakeArchive("Lobby");
    std::vector<int> ids;
    // The same archive is mounted three times, with the odd version in the middle, so the check
    // below also shows that the order of the others is kept.
    for (int version : {1234, 99, 1234}) {
        EventMountInfo mount;
        ASSERT_EQ(0, GetMountInfoFromExpPath(folder, mount));
        mount.SetVersion(version);
        ASSERT_EQ(0, mount.Save());
        ids.push_back(mount.GetId());
    }
    // Without a readable build number nothing is deleted.
    unlink(EKSysPath(EK_PATH_VERSION_FILE));
    // With no build number to compare with, the mounts could all look foreign, so the listing
    // leaves them alone.
    EXPECT_EQ(3u, GetAllEventMount().size());
    ASSERT_TRUE(WriteFile(EKSysPath(EK_PATH_VERSION_FILE), "buildnumber=1234\n"));
    // The listing itself does the deleting: the mount of version 99 loses its row and both of its
    // tables.
    std::list<EventMountInfo> mounts = GetAllEventMount();
    ASSERT_EQ(2u, mounts.size());
    EXPECT_EQ(ids[0], mounts.front().GetId());
    EXPECT_EQ(ids[2], mounts.back().GetId());
    std::string old = std::to_string(ids[1]);
    EXPECT_TRUE(TestQuery("SELECT 1 FROM pg_tables WHERE tablename IN ('camera_" + old +
                          "', 'event_" + old + "')")
                    .empty());
    EXPECT_EQ(2u, TestQuery("SELECT 1 FROM eventmount").size());
}

TEST_F(Archive, ScriptPartsIgnoreOtherLinesAndNeverFollowPlantedLinks)
{
    std::string script = std::string(EKSysPath(EK_PATH_EVENT_MOUNT_DB)) + ".3";
    std::string victim = store.Root().Sub("victim");
    ASSERT_TRUE(WriteFile(victim, "keep"));
    ASSERT_EQ(0, symlink(victim.c_str(), script.c_str()));
    // The script's temporary name is planted as well, since writing through either link would
    // overwrite the target.
    ASSERT_EQ(0, symlink(victim.c_str(), (script + "_tmp").c_str()));
    ASSERT_EQ(0, DumpCreateTableCmd(3, script));
    EXPECT_EQ("keep", ReadFile(victim));
    struct stat st;
    // lstat looks at the name itself; stat would follow a link and report a regular file even if
    // the link were still there.
    ASSERT_EQ(0, lstat(script.c_str(), &st));
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(0600u, st.st_mode & 0777);
    EXPECT_FALSE(PathExists(script + "_tmp"));
    std::string text = ReadFile(script);
    // The tables carry the mount ID as a suffix, so the script creates them beside the live ones.
    // Other statements of the schema dump, such as those for sequences, are left out.
    EXPECT_NE(std::string::npos, text.find("CREATE TABLE camera_3 (\n"));
    EXPECT_NE(std::string::npos, text.find("CREATE TABLE event_3 (\n"));
    EXPECT_EQ(std::string::npos, text.find("ALTER TABLE"));
    EXPECT_EQ(std::string::npos, text.find("SEQUENCE"));
    // Reads the column names back from the script in table order. The import needs them to know
    // which archive columns the new table can take.
    std::list<std::string> fields = GetTableField("event_3", script);
    ASSERT_FALSE(fields.empty());
    EXPECT_EQ("id", fields.front());
    EXPECT_EQ("audfmt", fields.back());

    // Archive columns the live table lacks are dropped; other tables skipped.
    std::string db = store.Root().Sub("old.ExpDb");
    // The column oldflag stands in the middle, so dropping it has to remove the third value, 1,
    // and keep true paired with enabled. Dropping by count from the end would mix them up.
    ASSERT_TRUE(WriteFile(db, "CREATE TABLE public.camera (\n    id integer,\n    name text,\n"
                              "    oldflag integer,\n    enabled boolean\n);\n"
                              "INSERT INTO public.camera VALUES (7, 'Lobby', 1, true);\n"
                              "INSERT INTO public.other VALUES (7, 'Lobby', 1, true);\n"));
    ASSERT_EQ(0, ConvertInsertCommands(3, db, script));
    text = ReadFile(script);
    EXPECT_NE(std::string::npos,
              text.find("INSERT INTO camera_3 (id, name, enabled) VALUES (7,'Lobby',true);\n"));
    EXPECT_EQ(std::string::npos, text.find("other"));
}

TEST(ArchiveFiles, RowTextMustBeTextADumpHolds)
{
    const std::string head = "INSERT INTO camera VALUES (1, '";
    const std::string tail = "');";
    struct Case {
        // A std::string and not a C string, so that the texts holding a NUL keep what follows it.
        std::string text;
        bool ok;
    } cases[] = {
        {"tab\there", true},
        {"cr\rhere", true},
        {"Caf\xc3\xa9 \xe2\x82\xac", true},
        {std::string("nul\0here", 8), false},
        {std::string("\0", 1), false},
        {"bell\ahere", false},
        {"esc\x1b[2J", false},
        {"\x01", false},
        {"latin1 caf\xe9", false},
        {"overlong \xc0\xaf", false},
        {"cut \xe2\x82", false},
        {"surrogate \xed\xa0\x80", false},
    };
    for (const Case& c : cases) {
        std::vector<std::string> values;
        EXPECT_EQ(c.ok, SplitRowValues(head + c.text + tail, values)) << c.text;
    }
}

// psql reads the mount script line by line and cuts a line at a NUL: the
// next row line would be joined to it, its text running as statements.
TEST_F(Archive, ARowHoldingANulNeverJoinsTheNextRowInPsql)
{
    int cam = store.AddCamera("Lobby", "camA");
    // A live event that would be gone if the DELETE hidden in the archive were run.
    int kept = store.AddEvent(cam, 100, 200, "p/a.avi", 5, false, false, false);
    std::string folder;
    ASSERT_EQ(0, GetExportPathByShareAndName("video", "Hostile", folder));
    ASSERT_EQ(0, mkdir(folder.c_str(), 0755));
    std::string db = "CREATE TABLE public.camera (\n    id integer NOT NULL,\n    name text\n);\n"
                     "CREATE TABLE public.event (\n    id integer NOT NULL,\n"
                     "    camera_id integer\n);\n"
                     "INSERT INTO public.camera VALUES (1, 'cut";
    db += std::string(1, '\0') + "here');\n";
    // If the row before were cut at its NUL, its literal would stay open. The first quote of this
    // row would then close it, and the DELETE would follow as a statement of its own.
    db += "INSERT INTO public.camera VALUES (2, '); DELETE FROM event; --');\n"
          "INSERT INTO public.camera VALUES (3, 'Gate\tEast');\n";
    ASSERT_TRUE(WriteFile(folder + "/.ExpDb", db));
    int sum = 0;
    ASSERT_EQ(0, GenChecksum(folder + "/.ExpDb", sum));
    ASSERT_TRUE(WriteFile(folder + "/.ExpInfo",
                          "name=Hostile\nchecksum=" + std::to_string(sum) + "\n"));
    EventMountInfo mount;
    ASSERT_EQ(0, GetMountInfoFromExpPath(folder, mount));
    mount.SetVersion(1234);
    // A refused row is skipped and the import goes on, unlike a row that psql itself rejects.
    ASSERT_EQ(0, mount.Save());
    std::string n = std::to_string(mount.GetId());
    EXPECT_EQ((std::vector<std::string>{std::to_string(kept)}), TestQuery("SELECT id FROM event"));
    // The second row's text arrives as an ordinary camera name, and the tab in the third is kept.
    EXPECT_EQ((std::vector<std::string>{"); DELETE FROM event; --", "Gate\tEast"}),
              TestQuery("SELECT name FROM camera_" + n + " ORDER BY id"));
    EXPECT_TRUE(EKPlatformSyslogContains("Row line 9 of [" + folder + "/.ExpDb] refused"));
    EXPECT_EQ(0, mount.Delete());
}
