/*
 * Drives the telnet side of VlmMgr against a scripted peer that keeps the log-ins, connections and
 * command lines it receives. A test writes the port and password to the settings file, builds a
 * manager, calls an operation and compares the return code with what reached the peer. The later
 * tests hand reply text straight to the parser, with no peer involved. Time is either faked, to
 * count waits, or measured for real, to show that none took place. Across the operations 0 is
 * success, 1 an error reply or a reply without a usable prompt, 4 refused arguments and 5 no
 * log-in.
 */
#include "service/vlmmgr.h"

#include "foundation/ekutils.h"
#include "platform/syslogsink.h"
#include "platform/syspaths.h"

#include "support/childprocess.h"
#include "support/fakeclock.h"
#include "support/fastclock.h"
#include "support/loopbackserver.h"
#include "support/refusingport.h"
#include "support/temproot.h"
#include "support/vlmtelnetpeer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>

namespace {

typedef std::vector<std::string> Lines;

// Each test gets its own scratch folder and its own peer, so counts of log-ins and lines start at
// zero. The peer's password contains a blank, which shows that the setting is taken to the end of
// its line.
class VlmTelnetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        UsePort(peer_.port());
        EKPlatformSyslogClear();
    }
    // Writes the whole settings file anew. For port 5000 the range is 5000 to 5003. The tests call
    // it before they build the manager that is to use it.
    void UsePort(int port)
    {
        WriteFile(EKSysPath(EK_PATH_EKV_CONF), "port_first=" + itos(port) + "\nport_last=" +
                                                   itos(port + 3) + "\nvlc_telnet_password=pw 1\n");
    }
    TempRoot root_;
    VlmTelnetPeer peer_{"pw 1"};
};

// The second call finds the session open and returns 1 without logging in again, hence one log-in
// and one connection for two calls. The recent log lines are then searched for the password, so a
// new message that quotes it makes this test fail.
TEST_F(VlmTelnetTest, LogsInOnceWithThePasswordSetting)
{
    VlmMgr vlm(VLM_INTERFACE_TELNET);
    EXPECT_EQ(1, vlm.IntfTelnet_ConnectToVlm());
    EXPECT_EQ(1, vlm.IntfTelnet_ConnectToVlm());
    EXPECT_EQ(Lines{"pw 1"}, peer_.Logins());
    EXPECT_EQ(1, peer_.Connections());
    for (const EKSyslogLine& line : EKPlatformSyslogRecent())
        EXPECT_EQ(std::string::npos, line.text.find("pw 1")) << "the password is never logged";
}

// A manager that was never used must not connect merely to say goodbye. One that has run an
// operation is logged in, and leaving the block must send the exit. The peer notices that on its
// own time, so the count is waited for.
TEST_F(VlmTelnetTest, DestructorEndsALoggedInSessionOnly)
{
    { VlmMgr unused(VLM_INTERFACE_TELNET); }
    EXPECT_EQ(0, peer_.Connections());
    {
        VlmMgr vlm(VLM_INTERFACE_TELNET);
        ASSERT_EQ(0, vlm.VlmPlayElement("cam1"));
    }
    EXPECT_TRUE(WaitUntil([this] { return peer_.Exits() == 1; }, 5000));
}

// The connection works but the log-in does not. The connect call reports that as 0 and the
// operation as 5, and no command line may reach the peer after the refusal.
TEST_F(VlmTelnetTest, WrongPasswordFailsTheLogIn)
{
    WriteFile(EKSysPath(EK_PATH_EKV_CONF), "port_first=" + itos(peer_.port()) + "\nport_last=" +
                                               itos(peer_.port()) + "\nvlc_telnet_password=bad\n");
    VlmMgr vlm(VLM_INTERFACE_TELNET);
    EXPECT_EQ(0, vlm.IntfTelnet_ConnectToVlm());
    EXPECT_EQ(5, vlm.VlmPlayElement("cam1"));
    EXPECT_TRUE(peer_.Lines().empty());
}

namespace {

// Measures real time on a clock that is never set back, apart from any fake clock a test installs.
long long ElapsedMs(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 since)
        .count();
}

} // namespace

TEST_F(VlmTelnetTest, APasswordRefusedAsTheStockServerDoesFailsAtOnce)
{
    // Makes the peer put its password question again after a wrong answer, so the refusal has to
    // be read from the reply and not from a closed connection.
    peer_.SetAsksAgain(true);
    WriteFile(EKSysPath(EK_PATH_EKV_CONF), "port_first=" + itos(peer_.port()) + "\nport_last=" +
                                               itos(peer_.port()) + "\nvlc_telnet_password=bad\n");
    auto began = std::chrono::steady_clock::now();
    VlmMgr vlm(VLM_INTERFACE_TELNET);
    EXPECT_EQ(0, vlm.IntfTelnet_ConnectToVlm());
    EXPECT_EQ(5, vlm.VlmPlayElement("cam1"));
    EXPECT_EQ(5, vlm.VlmDelElement("cam1"));
    EXPECT_EQ(5, vlm.VlmAddElement(VlmElement("cam1", "in", "out", ""), false));
    VlmElement element("cam1");
    EXPECT_EQ(5, vlm.VlmGetElement(element));
    // Each refusal comes back with the server's answer, not after waits.
    EXPECT_LT(ElapsedMs(began), 2500);
    // No session survives a refusal, so each of the five calls tries once: connect, play, delete,
    // add and get. A count above five would mean that a call repeated the wrong password. The
    // real-time limit above leaves about half a second for each.
    EXPECT_EQ(5u, peer_.Logins().size());
    EXPECT_TRUE(peer_.Lines().empty());
    EXPECT_TRUE(EKPlatformSyslogContains("The media server refused the password."));
}

TEST_F(VlmTelnetTest, RepliesWithoutAPromptEndAtTheDeadline)
{
    // A log-in question and then silence; an operation answered without a
    // prompt. Each ends after 5 s on the clock seam, not after ten waits.
    LoopbackServer mute;
    // The bytes before the text are a telnet option negotiation, which the client has to get past
    // to find the question. The silence outlasts the client's deadline, so the wait is ended by
    // the client and not by the peer.
    mute.SetScript(LoopbackScript().Send("\xff\xfb\x01Password: ").Silence(20000));
    // The raw mark makes the peer send the text as it stands, without a prompt after it. The \x02
    // inside splits the reply into two sends.
    peer_.SetAnswer([](const std::string&) {
        return std::string(VlmTelnetPeer::kRaw) + "half a reply\x02 and more";
    });
    struct Case {
        const char* name;
        int port;
        std::function<int(VlmMgr&)> call;
        int expected;
    } cases[] = {
        {"log-in without prompt", mute.port(),
         [](VlmMgr& v) { return v.IntfTelnet_ConnectToVlm(); }, 0},
        {"operation without prompt", peer_.port(),
         [](VlmMgr& v) { return v.VlmPlayElement("cam1"); }, 1},
    };
    // The two failures have different codes: a log-in that never completes gives 0 from the
    // connect call, an operation without a prompt gives 1. The real-time limit of 4 s is below the
    // 5 s deadline, so the test passes only if the deadline is counted on the fast clock.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UsePort(c.port);
        VlmMgr vlm(VLM_INTERFACE_TELNET);
        FastClock clock(250000);
        auto began = std::chrono::steady_clock::now();
        EXPECT_EQ(c.expected, c.call(vlm));
        EXPECT_LT(ElapsedMs(began), 4000);
    }
}

// Fixes the wording and the order of the commands. The element is created first, then loop, input
// and output are set, then the options in list order. Parts that are not given send no line, apart
// from loop, which is sent as "unloop" when off.
TEST_F(VlmTelnetTest, EveryOperationSendsItsExactLines)
{
    struct Row {
        const char* name;
        std::function<int(VlmMgr&)> call;
        Lines lines;
    };
    VlmElement full("cam1", "rtsp://127.0.0.1:554/live", "#std{access=http,mux=ts,dst=:9}", "sout-keep");
    full.SetOption("no-audio");
    // Four arguments with an empty option make one empty entry, which is sent as a line ending in
    // a blank. The one-argument form used in the second row has no entry and sends no option line.
    VlmElement bare("cam2", "", "", "");
    const Row rows[] = {
        {"add with loop and options", [&](VlmMgr& v) { return v.VlmAddElement(full, true); },
         {"new cam1 broadcast enabled", "setup cam1 loop", "setup cam1 input rtsp://127.0.0.1:554/live",
          "setup cam1 output #std{access=http,mux=ts,dst=:9}", "setup cam1 option sout-keep",
          "setup cam1 option no-audio"}},
        {"add without loop, input, output or option",
         [&](VlmMgr& v) { return v.VlmAddElement(VlmElement("cam2"), false); },
         {"new cam2 broadcast enabled", "setup cam2 unloop"}},
        {"an empty option entry", [&](VlmMgr& v) { return v.VlmSetElementOption(bare); },
         {"setup cam2 option "}},
        {"play", [](VlmMgr& v) { return v.VlmPlayElement("cam1"); }, {"control cam1 play"}},
        {"record", [](VlmMgr& v) { return v.VlmRecordElement("cam1", true); }, {"control cam1 record"}},
        {"norecord", [](VlmMgr& v) { return v.VlmRecordElement("cam1", false); },
         {"control cam1 norecord"}},
        {"stop", [](VlmMgr& v) { return v.VlmStopElement("cam1"); }, {"control cam1 stop"}},
        {"delete", [](VlmMgr& v) { return v.VlmDelElement("cam1"); }, {"del cam1"}},
        {"live view", [](VlmMgr& v) {
             // The output given here must not be sent. A live view builds its own from the port,
             // 47301, and is set to loop without being asked.
             VlmElement e("cam3", "/v/a.mp4", "ignored", "o1");
             e.SetStmOutPort(47301);
             return v.VlmAddLiveviewElement(e);
         },
         {"new cam3 broadcast enabled", "setup cam3 loop", "setup cam3 input /v/a.mp4",
          "setup cam3 output #std{access=http,mux=ts,dst=:47301}", "setup cam3 option o1"}},
    };
    size_t seen = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        VlmMgr vlm(VLM_INTERFACE_TELNET);
        EXPECT_EQ(0, row.call(vlm));
        Lines all = peer_.Lines();
        // The peer keeps the lines of all rows, so each row compares only what came after the
        // earlier ones. The first row adds six lines, so the second starts at index 6 and, with
        // its two lines, moves the mark to 8.
        EXPECT_EQ(row.lines, Lines(all.begin() + seen, all.end()));
        seen = all.size();
    }
}

// Follows a show request from the reply to the fields of the element. An error reply gives 1,
// while a well-formed reply about another element gives 3.
TEST_F(VlmTelnetTest, ShowFillsTheElementAndAnUnknownOneGivesThree)
{
    peer_.SetAnswer([](const std::string& line) -> std::string {
        if (line == "show cam1")
            return VlmTelnetPeer::ShowReply("cam1", "rtsp://127.0.0.1/a", "#std{dst=:1}", {"sout-keep"},
                                            "            instance\r\n"
                                            "                state : recording\r\n"
                                            "                kyvo-file-starttime : 1700000000999999\r\n"
                                            "                kyvo-file-endtime : 1700000060000000\r\n"
                                            "                audio-fmt : mp4a\r\n");
        return "show : media unknown\r\n";
    });
    VlmMgr vlm(VLM_INTERFACE_TELNET);
    VlmElement element("cam1");
    ASSERT_EQ(0, vlm.VlmGetElement(element));
    EXPECT_EQ("rtsp://127.0.0.1/a", element.GetInput());
    EXPECT_EQ("#std{dst=:1}", element.GetOutput());
    EXPECT_EQ(std::list<std::string>{"sout-keep"}, element.GetOption());
    EXPECT_EQ(VLM_ELEMENT_STATE_RECORDING, element.GetState());
    // The reply gives microseconds and the element keeps whole seconds, cut and not rounded:
    // 1700000000999999 becomes 1700000000 although it is almost a second later.
    EXPECT_EQ(1700000000, element.GetFileStartTime());
    EXPECT_EQ(1700000060, element.GetFileEndTime());
    EXPECT_EQ("mp4a", element.GetAudioFmt());

    EKPlatformSyslogClear();
    VlmElement missing("cam9");
    EXPECT_EQ(1, vlm.VlmGetElement(missing)) << "an error reply is a failure";

    // The answer names cam10 while cam1 was asked for. The names must match in full, since a
    // comparison by beginning would accept it. The input stays empty, so nothing is copied from
    // the wrong element, and this case does not log the failure line.
    peer_.SetAnswer([](const std::string&) {
        return VlmTelnetPeer::ShowReply("cam10", "x", "y", {}, "");
    });
    VlmElement cam1("cam1");
    EXPECT_EQ(3, vlm.VlmGetElement(cam1));
    EXPECT_EQ("", cam1.GetInput());
    EXPECT_FALSE(EKPlatformSyslogContains("Failed! element name=[cam1]"));
}

TEST_F(VlmTelnetTest, ErrorRepliesFailTheOperation)
{
    peer_.SetAnswer([](const std::string& line) -> std::string {
        if (line.rfind("setup", 0) == 0)
            return "setup : Wrong command syntax\r\n";
        if (line.rfind("del", 0) == 0)
            return "del : media unknown\r\n";
        return "";
    });
    VlmMgr vlm(VLM_INTERFACE_TELNET);
    EXPECT_EQ(1, vlm.VlmAddElement(VlmElement("cam1", "in", "out", "o"), true));
    // Creating worked and the loop setting failed, so the input, output and option lines are never
    // sent. The delete that follows takes back the half-made element. It gets an error reply here
    // as well, and the operation still returns 1.
    EXPECT_EQ((Lines{"new cam1 broadcast enabled", "setup cam1 loop", "del cam1"}), peer_.Lines())
        << "the first failing command ends the operation, and the element made goes";
    EXPECT_EQ(1, vlm.VlmDelElement("cam1"));
    EXPECT_TRUE(EKPlatformSyslogContains("Cannot delete cam1, errno: 1"));
    EXPECT_EQ(0, vlm.VlmPlayElement("cam1")) << "an empty reply is success";
}

// One manager goes through a series of replies, and the shared string sets the next one. The raw
// mark stops the peer from adding its prompt, so the text after it is the complete reply; \x02
// separates reads and \x03 closes the connection.
TEST_F(VlmTelnetTest, PromptFaults)
{
    std::string answer;
    peer_.SetAnswer([&answer](const std::string&) { return answer; });
    VlmMgr vlm(VLM_INTERFACE_TELNET);

    answer = std::string(VlmTelnetPeer::kRaw) + "\r\n>\x02 ";
    EXPECT_EQ(0, vlm.VlmPlayElement("cam1")) << "a prompt split across two reads";

    answer = VlmTelnetPeer::kRaw;
    // Eleven pieces, each arriving as its own read, are one more than the reader accepts.
    for (int i = 0; i < 11; ++i)
        answer += "x\x02";
    EXPECT_EQ(1, vlm.VlmPlayElement("cam1")) << "no prompt within 10 reads";
    answer = "";
    EXPECT_EQ(0, vlm.VlmPlayElement("cam1"));
    // The split prompt and the failed reply shared the first connection. After the failure it is
    // given up, because late pieces of the old reply could be taken for the answer to the next
    // command. The following operation therefore opens the second one.
    EXPECT_EQ(2, peer_.Connections()) << "the next operation logs in afresh";

    // The prompt counts only at the end of what was received. A ">" with text behind it may be
    // part of a reply.
    answer = std::string(VlmTelnetPeer::kRaw) + "> tail";
    EXPECT_EQ(1, vlm.VlmStopElement("cam1")) << "text after the prompt hides it";

    answer = std::string(70000, 'z');
    EXPECT_EQ(1, vlm.VlmStopElement("cam1")) << "a reply that overfills the buffer";

    answer = std::string(VlmTelnetPeer::kRaw) + "\x03";
    EXPECT_EQ(1, vlm.VlmStopElement("cam1")) << "the server closes";
}

// Checks argument handling and table look-ups directly, without a log-in. A null buffer or a size
// of 0 gives -1. A null element or the "none" command gives 4, whereas the command value 7 gives
// 1. Look-ups return an index, or -1 when there is no entry.
TEST_F(VlmTelnetTest, PromptReaderArguments)
{
    VlmMgr vlm(VLM_INTERFACE_TELNET);
    char buffer[4];
    EXPECT_EQ(-1, vlm.IntfTelnet_GetVlmPrompt(nullptr, 4));
    EXPECT_EQ(-1, vlm.IntfTelnet_GetVlmPrompt(buffer, 0));
    VlmElement element("x");
    EXPECT_EQ(4, vlm.IntfTelnet_ExecCmd(nullptr, VLM_CMD_SHOW, VLM_OPT_NONE));
    EXPECT_EQ(4, vlm.IntfTelnet_ExecCmd(&element, VLM_CMD_NONE, VLM_OPT_NONE));
    EXPECT_EQ(1, vlm.IntfTelnet_ExecCmd(&element, static_cast<VLM_ID_CMD>(7), VLM_OPT_NONE));
    EXPECT_EQ(2, vlm.IntfTelnet_FindVlmCmdIdx(VLM_CMD_DEL));
    EXPECT_EQ(-1, vlm.IntfTelnet_FindVlmOptionIdx(VLM_OPT_NONE));
    EXPECT_EQ(9, vlm.IntfTelnet_FindVlmOptionIdx(VLM_OPT_BROADCAST_ENABLED));
    EXPECT_STREQ("broadcast enabled", grgSetVlmCmdOption[9].name);
    // The length is stored beside the name and must be changed with it: "broadcast" has 9 letters,
    // the blank 1 and "enabled" 7, which makes 17.
    EXPECT_EQ(17, grgSetVlmCmdOption[9].length);
}

// Commands are lines of words, so a line break in a value would begin a second command and a blank
// in a name would add a word. Names, inputs, outputs and options are all checked before the first
// line goes out: the add with a bad input does not even send its "new" line.
TEST_F(VlmTelnetTest, HostileNamesAndValuesAreRefusedWithNothingSent)
{
    VlmMgr vlm(VLM_INTERFACE_TELNET);
    EXPECT_EQ(4, vlm.VlmDelElement("cam1\r\nshutdown"));
    EXPECT_EQ(4, vlm.VlmPlayElement("cam1 extra"));
    EXPECT_EQ(4, vlm.VlmPlayElement(""));
    EXPECT_EQ(4, vlm.VlmAddElement(VlmElement("cam1", "in\nsetup x", "out", ""), true));
    EXPECT_EQ(4, vlm.VlmAddElement(VlmElement("cam1", "in", "out\r", ""), true));
    EXPECT_EQ(4, vlm.VlmSetElementOption(VlmElement("cam1", "", "", "opt\x7f")));
    EXPECT_EQ(4, vlm.VlmAddLiveviewElement(VlmElement("a\tb")));
    VlmElement hostile("cam1\rdel");
    EXPECT_EQ(4, vlm.VlmGetElement(hostile));
    EXPECT_TRUE(peer_.Lines().empty());
}

TEST(VlmTelnetDown, OperationsGiveFiveAndALiveViewAddGivesUpDeleting)
{
    TempRoot root;
    RefusingLoopbackPort refused;
    WriteFile(EKSysPath(EK_PATH_EKV_CONF), "port_first=" + itos(refused.Port()) + "\nport_last=" +
                                               itos(refused.Port() + 2) + "\n");
    // Takes over the manager's sleeps, so the repeated deletions below cost no real time and can
    // be added up.
    InstalledFakeClock clock;
    EKPlatformSyslogClear();
    VlmMgr vlm(VLM_INTERFACE_TELNET);
    EXPECT_EQ(5, vlm.VlmPlayElement("cam1"));
    EXPECT_EQ(5, vlm.VlmDelElement("cam1"));
    EXPECT_FALSE(EKPlatformSyslogContains("cam1")) << "only a read logs a failed log-in";
    VlmElement element("cam1");
    EXPECT_EQ(5, vlm.VlmGetElement(element));
    EXPECT_TRUE(EKPlatformSyslogContains("Failed to get element cam1"));

    VlmElement live("cam1", "in", "", "");
    EXPECT_EQ(5, vlm.VlmAddLiveviewElement(live));
    EXPECT_TRUE(EKPlatformSyslogContains("Failed! Can not add element[cam1]"));
    // Nine seconds for ten tries, because the waiting lies between tries and there is none after
    // the last. The call returns 5, the code for no log-in.
    EXPECT_EQ(9 * 1000000LL, clock.TotalSleptMicros()) << "ten deletion tries a second apart";
}

// The show reply parser as a table of replies.
TEST(VlmShowParse, RepliesAsATable)
{
    struct Row {
        const char* name;
        std::string reply;   // the prompt is added
        int rc;
        VLM_ELEMENT_STATE state;
        time_t start, end;
        const char* audio;
        const char* input;
    };
    // A complete reply up to the instances line, to which rows add their own details. The "1 : "
    // before the input is a counter and must not end up in the value.
    const std::string head = "show\r\n    cam1\r\n        inputs\r\n            1 : in-a\r\n"
                             "        output : out\r\n        options\r\n            keep\r\n"
                             "        instances\r\n";
    // Times are cut to whole seconds, so 2999999 gives 2, and a time that is not a number gives 0
    // without failing. A start time with no end time is a failure, while a reply with neither is
    // accepted. The cut audio format has no line end, so "pc" is not taken over as a value.
    const Row rows[] = {
        {"every part", head + "  state : playing\r\n  kyvo-file-starttime : 3000000\r\n"
                              "  kyvo-file-endtime : 9000000\r\n  audio-fmt : pcm\r\n",
         0, VLM_ELEMENT_STATE_PLAYING, 3, 9, "pcm", "in-a"},
        {"no state", head, 0, VLM_ELEMENT_STATE_NONE, 0, 0, "", "in-a"},
        {"unknown state word", head + "  state : stopped\r\n", 0, VLM_ELEMENT_STATE_ERROR, 0, 0, "",
         "in-a"},
        {"stock server without file times", head + "  state : init\r\n  position : 0\r\n", 0,
         VLM_ELEMENT_STATE_INIT, 0, 0, "", "in-a"},
        {"a microsecond short of three seconds",
         head + "  state : init\r\n  kyvo-file-starttime : 2999999\r\n"
                "  kyvo-file-endtime : x\r\n",
         0, VLM_ELEMENT_STATE_INIT, 2, 0, "", "in-a"},
        {"end time missing", head + "  state : disconnect\r\n  kyvo-file-starttime : 5000000\r\n", -1,
         VLM_ELEMENT_STATE_DISCONNECT, 5, 0, "", "in-a"},
        {"audio format cut", head + "  state : init\r\n  audio-fmt : pc", -1, VLM_ELEMENT_STATE_INIT,
         0, 0, "", "in-a"},
        {"cut before instances", "show\r\n    cam1\r\n        inputs\r\n            in-a\r\n"
                                 "        output : out\r\n        options\r\n    keep",
         -1, VLM_ELEMENT_STATE_ERROR, 0, 0, "", "in-a"},
        {"no inputs", "show\r\n    cam1\r\n        output : out\r\n", -1, VLM_ELEMENT_STATE_ERROR,
         0, 0, "", ""},
        {"other element only", "show\r\n    cam10\r\n        inputs\r\n", 1, VLM_ELEMENT_STATE_ERROR,
         0, 0, "", ""},
        {"several inputs, the last wins",
         "show\r\n    cam1\r\n        inputs\r\n            1 : first\r\n            2 : second\r\n"
         "        output : out\r\n        options\r\n        instances\r\n",
         0, VLM_ELEMENT_STATE_NONE, 0, 0, "", "second"},
    };
    TempRoot root;
    VlmMgr vlm(VLM_INTERFACE_TELNET);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::string text = row.reply + "> ";
        // The copy can be written to and has no zero byte at its end, so the parser has to keep to
        // the length it is given.
        std::vector<char> buffer(text.begin(), text.end());
        VlmElement element("cam1");
        EXPECT_EQ(row.rc, vlm.IntfTelnet_ParseResToEle(buffer.data(), static_cast<int>(buffer.size()),
                                                       &element));
        EXPECT_EQ(row.state, element.GetState());
        EXPECT_EQ(row.start, element.GetFileStartTime());
        EXPECT_EQ(row.end, element.GetFileEndTime());
        EXPECT_EQ(row.audio, element.GetAudioFmt());
        EXPECT_EQ(row.input, element.GetInput());
    }
    // A null buffer, a length of 0 and a null element are each refused with -1, the other two
    // arguments being good in each case.
    VlmElement element("cam1");
    EXPECT_EQ(-1, vlm.IntfTelnet_ParseResToEle(nullptr, 4, &element));
    char one[] = "x";
    EXPECT_EQ(-1, vlm.IntfTelnet_ParseResToEle(one, 0, &element));
    EXPECT_EQ(-1, vlm.IntfTelnet_ParseResToEle(one, 1, nullptr));
}

// The element starts with option "a". The first reply adds "b"; the second brings "a", which is
// already there and is not added again, so the list ends as a, b. Options from earlier reads are
// kept, not replaced, and the empty line before "instances" makes no entry.
TEST(VlmShowParse, OptionsAccumulateAcrossReads)
{
    TempRoot root;
    VlmMgr vlm(VLM_INTERFACE_TELNET);
    VlmElement element("cam1", "", "", "a");
    for (const char* option : {"b", "a"}) {
        std::string text = std::string("show\r\n    cam1\r\n        inputs\r\n        output : o\r\n"
                                       "        options\r\n            ") +
                           option + "\r\n\r\n        instances\r\n> ";
        std::vector<char> buffer(text.begin(), text.end());
        EXPECT_EQ(0, vlm.IntfTelnet_ParseResToEle(buffer.data(), static_cast<int>(buffer.size()),
                                                  &element));
    }
    EXPECT_EQ((std::list<std::string>{"a", "b"}), element.GetOption());
}

} // namespace
