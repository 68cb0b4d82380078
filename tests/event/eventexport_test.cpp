/*
 * Follows an export task from its record to its daemon and back, with a shell script installed in
 * place of the export program. Saving a new task writes the row and starts the script, which logs
 * its arguments beside itself and leaves a background copy that writes a pid file. Deleting the
 * task uses that pid file to stop the copy and removes the row. The tests compare the script's
 * log, the pid file, the system log and the eventexport table.
 */
#include "event/eventexport.h"

#include "foundation/ekutils.h"
#include "platform/syslogsink.h"
#include "platform/syspaths.h"
#include "platform/zumtpid.h"
#include "support/childprocess.h"
#include "support/ownsignal.h"
#include "support/eventstore.h"
#include "support/testdb.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The stand-in export daemon: records its arguments, starts itself again in
// the background (so the process is this program), writes its pid file and
// ends on SIGTERM.
const char kFakeDaemon[] =
    "#!/bin/sh\n"
    "if [ \"$1\" = --serve ]; then\n"
    "  trap 'echo term >> \"$2\"; exit 0' TERM\n"
    "  echo $$ > \"$3.tmp\"; mv \"$3.tmp\" \"$3\"\n"
    "  while :; do sleep 1 & wait $!; done\n"
    "fi\n"
    "log=\"$0.log\"\n"
    "for a in \"$@\"; do printf '[%s]' \"$a\"; done >> \"$log\"\n"
    "echo >> \"$log\"\n"
    "setsid \"$0\" --serve \"$log\" \"PIDPREFIX.$1\" </dev/null >/dev/null 2>&1 &\n"
    "exit 0\n";

// The background copy runs in a session of its own and outlives the call that started it. A test
// that starts one has to call WaitPid, since TearDown kills only the pids noted there.
class Export : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(store.Ready());
        program = EKSysPath(EK_PATH_EVENT_EXPORT_PROGRAM);
        std::string script = kFakeDaemon;
        // The 9 is the length of the word replaced. The script adds a dot and its first argument,
        // the task id, so task 41 gets the name that PidFile(41) builds.
        script.replace(script.find("PIDPREFIX"), 9, EKSysPath(EK_PATH_EVENT_EXPORT_PID));
        // Makes the parent folders from the top down and stops before the last part, which is the
        // program itself. An mkdir that fails on an existing folder is harmless, and a real
        // failure shows when the script is written.
        for (size_t pos = 1; pos < program.size(); ++pos) {
            if (program[pos] == '/')
                mkdir(program.substr(0, pos).c_str(), 0755);
        }
        ASSERT_TRUE(WriteFile(program, script));
        ASSERT_EQ(0, chmod(program.c_str(), 0755));
    }
    void TearDown() override
    {
        for (int pid : pids)
            SignalOwnProcess(pid, SIGKILL);
    }
    std::string PidFile(int id)
    {
        return std::string(EKSysPath(EK_PATH_EVENT_EXPORT_PID)) + "." + itos(id);
    }
    int WaitPid(int id)
    {
        int pid = -1;
        // Polls until a positive pid can be read. The script moves its finished pid file into
        // place with mv, so no half-written number is seen. After 10 s the last reading is
        // returned, so callers that need the daemon must check for a value above 0.
        WaitUntil([&] { return (pid = ZUMTReadPidFile(PidFile(id).c_str())) > 0; }, 10000);
        if (pid > 0)
            pids.push_back(pid);
        return pid;
    }

    EventStore store;
    std::string program;
    std::vector<int> pids;
};

} // namespace

TEST(ExportRecord, NewRecordAndCameraLists)
{
    EventExportInfo task;
    EXPECT_EQ(1, task.GetStatus());
    EXPECT_EQ(0, task.GetId());
    EXPECT_EQ(0, task.GetTotalSize());
    EXPECT_EQ("", task.GetDstDir());
    // Empty items are dropped, a blank before a number is ignored, repeats and order are kept, and
    // an item that is not a number becomes 0.
    struct Case {
        const char* list;
        std::list<int> ids;
    } cases[] = {
        {"3,5,,12", {3, 5, 12}}, {",7,", {7}}, {"2, 9", {2, 9}}, {"4,4", {4, 4}}, {"", {}},
        {"x,3", {0, 3}},
    };
    for (const Case& c : cases) {
        task.SetCamListId(c.list);
        EXPECT_EQ(c.ids, task.GetCamListId()) << c.list;
    }
}

TEST_F(Export, SaveStartsTheDaemonWithTheTextAsOneArgumentAndDeleteStopsIt)
{
    int a = store.AddCamera("Lobby", "camA");
    EventExportInfo task;
    task.SetName("it's");
    task.SetCamListId(itos(a) + ",9999," + itos(a));
    task.SetDstDir("/volume1/video");
    // Full of characters that a shell acts on. If the text passed through one unquoted, the log
    // would show other arguments and the touch could leave a file named x.
    std::string text = "a b 'c' \"d\" $(touch x); e `id` & f";
    ASSERT_EQ(0, task.Save(text));
    ASSERT_GT(task.GetId(), 0);
    // The script logs its arguments before it starts the background copy, so once the pid file is
    // there the log line is complete.
    int pid = WaitPid(task.GetId());
    ASSERT_GT(pid, 0);
    EXPECT_EQ("[" + itos(task.GetId()) + "][" + text + "]\n", ReadFile(program + ".log"));
    EXPECT_FALSE(PathExists(EKSysPathRoot() + "/x"));

    EventExportInfo loaded;
    ASSERT_EQ(0, loaded.Load(task.GetId()));
    EXPECT_EQ("it's", loaded.GetName());
    // Names match the id list place by place: the unknown 9999 gives an empty string and the
    // repeated camera appears twice.
    EXPECT_EQ((std::list<std::string>{"Lobby", "", "Lobby"}), loaded.GetCamListName());

    // An existing task is only updated: no second daemon.
    loaded.SetExportedCount(5);
    EXPECT_EQ(0, loaded.Save("ignored"));
    EXPECT_EQ(0, loaded.Save("ignored"));
    EXPECT_EQ(1u, TestQuery("SELECT 1 FROM eventexport WHERE exported_count = 5").size());

    EXPECT_EQ(0, task.Delete());
    EXPECT_TRUE(TestQuery("SELECT 1 FROM eventexport").empty());
    // The daemon handles the signal in its own time and may still be running when Delete returns,
    // so its log is polled.
    EXPECT_TRUE(WaitUntil([&] { return ReadFile(program + ".log").find("term") !=
                                       std::string::npos; },
                          10000));
    // One start only.
    std::string log = ReadFile(program + ".log");
    // An argument line begins with "[", so a second start would put that character right after a
    // line break.
    EXPECT_EQ(0u, log.find('['));
    EXPECT_EQ(std::string::npos, log.find("\n["));
}

TEST_F(Export, ADaemonThatCannotStartFailsTheSaveAndKeepsTheRow)
{
    unlink(program.c_str());
    EventExportInfo task;
    EXPECT_EQ(-1, task.Save("x"));
    // The row is written before the daemon is started. After a failed start the task therefore has
    // an id and a row, which the caller still has to delete.
    EXPECT_GT(task.GetId(), 0);
    EXPECT_TRUE(EKPlatformSyslogContains("Execute export task daemon failed!"));
    EXPECT_EQ(1u, TestQuery("SELECT 1 FROM eventexport").size());
    // No pid file: the row goes, the stop is logged.
    EXPECT_EQ(0, task.Delete());
    EXPECT_TRUE(EKPlatformSyslogContains("Stop export task daemon failed!"));
    EXPECT_TRUE(TestQuery("SELECT 1 FROM eventexport").empty());
}

TEST_F(Export, AStalePidFileNamingABystanderIsRemovedWithoutASignal)
{
    EventExportInfo task;
    // Inserted by SQL because Save would start a daemon, which would write this pid file itself.
    ASSERT_TRUE(TestSql("INSERT INTO eventexport (id, name) VALUES (41, 'old')"));
    ASSERT_EQ(0, task.Load(41));
    ChildProcess bystander([] {
        pause();
        return 0;
    });
    ASSERT_TRUE(bystander.Started());
    ASSERT_TRUE(WriteFile(PidFile(41), itos(bystander.Pid()) + "\n"));
    EXPECT_EQ(0, task.Delete());
    int status = 0;
    EXPECT_FALSE(bystander.Wait(100, &status));
    EXPECT_FALSE(PathExists(PidFile(41)));
    EXPECT_TRUE(EKPlatformSyslogContains("Stop export task daemon failed!"));
    EXPECT_TRUE(TestQuery("SELECT 1 FROM eventexport").empty());
}

TEST_F(Export, TextsAreCutAndTasksListedInIdOrder)
{
    EventExportInfo task;
    task.SetName(std::string(300, 'n'));
    task.SetCamListId(std::string(200, '1'));
    ASSERT_EQ(0, task.Save(std::string(1000, 't')));
    WaitPid(task.GetId());
    EXPECT_EQ(256u, task.GetName().size());
    // The line is "[id][text]" and a line break, so taking off 1, 4 and the id's length leaves the
    // length of the text. With a program path of 40 characters and a one-digit id, 255 - 40 - 3 =
    // 212 characters of text remain.
    std::string line = ReadFile(program + ".log");
    // Program, id and text with a blank before each: 255 characters at most.
    EXPECT_EQ(255u, program.size() + 1 + itos(task.GetId()).size() + 1 +
                        (line.size() - 1 - 4 - itos(task.GetId()).size()));
    EXPECT_EQ((std::vector<std::string>{std::string(128, '1')}),
              TestQuery("SELECT camlistid FROM eventexport"));
    // The larger id is inserted first, so the order checked below cannot come from the order of
    // insertion.
    ASSERT_TRUE(TestSql("INSERT INTO eventexport (id, name) VALUES (900007, 'x'), (900002, 'y')"));
    std::list<EventExportInfo> tasks = GetAllEventExport();
    ASSERT_EQ(3u, tasks.size());
    EXPECT_EQ(900002, std::next(tasks.begin())->GetId());
    EXPECT_EQ(900007, tasks.back().GetId());
    EventExportInfo missing;
    missing.SetName("kept");
    EXPECT_EQ(-1, missing.Load(123456));
    EXPECT_EQ("kept", missing.GetName());
    missing.SetId(123456);
    // An update that matches no row still returns 0, so this result does not prove that the task
    // exists.
    EXPECT_EQ(0, missing.Update());
}
