#include "service/vlmmgr.h"

#include "foundation/ekutils.h"
#include "platform/syslogsink.h"
#include "platform/syspaths.h"

#include "support/loopbackserver.h"
#include "support/refusingport.h"
#include "support/temproot.h"

#include <gtest/gtest.h>

#include <cstring>
#include <curl/curl.h>

namespace {

typedef std::vector<std::string> Targets;

// The shape of a stock media server's vlm.xml.
const char kVlmXml[] =
    "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\" ?><vlm>"
    "<broadcast name=\"cam10\" enabled=\"yes\" loop=\"no\"><output>#ten</output>"
    "<inputs><input>in10</input></inputs><options></options><instances></instances></broadcast>"
    "<broadcast name=\"cam1\" enabled=\"yes\" loop=\"yes\"><output>#std{access=http,mux=ts,dst=:9}</output>"
    "<inputs><input>rtsp://127.0.0.1/a?x=1&amp;y=2</input></inputs>"
    "<options><option>sout-keep</option><option>no-audio</option></options>"
    "<instances><instance name=\"default\" state=\"playing\" position=\"0.0\" audio-fmt=\"mp4a\"/>"
    "<instance name=\"second\" state=\"init\"/></instances></broadcast>"
    "<broadcast name=\"cam2\"><instances><instance name=\"d\" state=\"error\"/></instances>"
    "</broadcast></vlm>";

class VlmHttpTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        http_.SetFallback(LoopbackHttpReply::Ok("<root/>", "text/xml"));
        WriteFile(EKSysPath(EK_PATH_EKV_CONF), "port_first=" + itos(http_.port()) +
                                                   "\nport_last=" + itos(http_.port() + 2) +
                                                   "\nvlc_telnet_password=pw\n");
        EKPlatformSyslogClear();
    }
    Targets SentTargets()
    {
        Targets targets;
        for (const LoopbackRequest& request : http_.requests())
            targets.push_back(request.target);
        return targets;
    }
    TempRoot root_;
    LoopbackHttpServer http_;
};

TEST_F(VlmHttpTest, EveryOperationSendsItsExactUrls)
{
    struct Row {
        const char* name;
        std::function<int(VlmMgr&)> call;
        Targets targets;
    };
    VlmElement full("cam1", "rtsp://u:p@127.0.0.1:554/live?a=1", "#std{dst=:9}", "sout-keep");
    full.SetOption("x=y z");
    const Row rows[] = {
        {"add with loop and options", [&](VlmMgr& v) { return v.VlmAddElement(full, true); },
         {"/requests/vlm_cmd.xml?command=new%20cam1%20broadcast%20enabled%20loop%20input%20%22"
          "rtsp%3A%2F%2Fu%3Ap%40127.0.0.1%3A554%2Flive%3Fa%3D1%22%20output%20%23std%7Bdst%3D%3A9%7D",
          "/requests/vlm_cmd.xml?command=setup%20cam1%20option%20sout-keep",
          "/requests/vlm_cmd.xml?command=setup%20cam1%20option%20%22x%3Dy%20z%22"}},
        {"values with blanks, quotes and backslashes are quoted",
         [](VlmMgr& v) {
             return v.VlmAddElement(VlmElement("cam4", "in\" output #x", "#std{dst=/a b}", ""), false);
         },
         {"/requests/vlm_cmd.xml?command=new%20cam4%20broadcast%20enabled%20input%20%22in%5C%22%20"
          "output%20%23x%22%20output%20%22%23std%7Bdst%3D%2Fa%20b%7D%22",
          "/requests/vlm_cmd.xml?command=setup%20cam4%20option%20"}},
        {"a value's own percent signs reach the server as written",
         [](VlmMgr& v) {
             return v.VlmAddElement(VlmElement("cam%41", "rtsp://u:p%40ss@127.0.0.1/",
                                               "#std{dst=a%20b}", "o%22p"),
                                    false);
         },
         {"/requests/vlm_cmd.xml?command=new%20cam%2541%20broadcast%20enabled%20input%20%22"
          "rtsp%3A%2F%2Fu%3Ap%2540ss%40127.0.0.1%2F%22%20output%20%23std%7Bdst%3Da%2520b%7D",
          "/requests/vlm_cmd.xml?command=setup%20cam%2541%20option%20o%2522p"}},
        {"add bare, no loop", [](VlmMgr& v) { return v.VlmAddElement(VlmElement("cam2"), false); },
         {"/requests/vlm_cmd.xml?command=new%20cam2%20broadcast%20enabled"}},
        {"play", [](VlmMgr& v) { return v.VlmPlayElement("cam1"); },
         {"/requests/vlm_cmd.xml?command=control%20cam1%20play"}},
        {"record", [](VlmMgr& v) { return v.VlmRecordElement("cam1", true); },
         {"/requests/vlm_cmd.xml?command=control%20cam1%20record"}},
        {"norecord", [](VlmMgr& v) { return v.VlmRecordElement("c&d", false); },
         {"/requests/vlm_cmd.xml?command=control%20c%26d%20norecord"}},
        {"stop", [](VlmMgr& v) { return v.VlmStopElement("cam1"); },
         {"/requests/vlm_cmd.xml?command=control%20cam1%20stop"}},
        {"delete", [](VlmMgr& v) { return v.VlmDelElement("a=b"); },
         {"/requests/vlm_cmd.xml?command=del%20a%3Db"}},
        {"read", [](VlmMgr& v) {
             VlmElement e("cam1");
             return v.VlmGetElement(e) == 3 ? 0 : 1;
         },
         {"/requests/vlm.xml"}},
        {"live view", [](VlmMgr& v) {
             VlmElement e("cam3", "", "", "");
             e.SetStmOutPort(47301);
             return v.VlmAddLiveviewElement(e);
         },
         {"/requests/vlm_cmd.xml?command=new%20cam3%20broadcast%20enabled%20loop%20output%20"
          "%23std%7Baccess%3Dhttp%2Cmux%3Dts%2Cdst%3D%3A47301%7D",
          "/requests/vlm_cmd.xml?command=setup%20cam3%20option%20"}},
    };
    size_t seen = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        VlmMgr vlm(VLM_INTERFACE_HTTP);
        EXPECT_EQ(0, row.call(vlm));
        Targets all = SentTargets();
        EXPECT_EQ(row.targets, Targets(all.begin() + seen, all.end()));
        seen = all.size();
    }
    // Every request carries the password the server was started with.
    for (const LoopbackRequest& request : http_.requests()) {
        EXPECT_EQ("Basic OnB3", request.Header("Authorization")) << request.target;
    }
}

TEST_F(VlmHttpTest, AnErrorStatusFailsAnOperationButNotTheProbe)
{
    http_.SetFallback(LoopbackHttpReply::Status(404, "Not Found"));
    VlmMgr vlm(VLM_INTERFACE_HTTP);
    EXPECT_EQ(1, vlm.VlmPlayElement("cam1"));
    EXPECT_TRUE(EKPlatformSyslogContains("failed to make http connection, response=404"));
    EXPECT_TRUE(EKPlatformSyslogContains("Failed! Can not play element[cam1]"));
    EXPECT_EQ(1, vlm.IsVlmEnabled());

    __tag_XML_RESPONSE_STATUS status = XML_RESPONSE_OK;
    std::string url = vlm.GetBaseUrl() + "vlm.xml";
    EXPECT_EQ(0, vlm.CurlExec(url.c_str(), nullptr, &status, nullptr));
    EXPECT_EQ(XML_RESPONSE_NO_TEXT, status);

    EKPlatformSyslogClear();
    EXPECT_EQ(1, vlm.VlmAddElement(VlmElement("cam1", "rtsp://admin:secret@127.0.0.1/x", "o", ""), true));
    EXPECT_TRUE(EKPlatformSyslogContains("input=[rtsp://***@127.0.0.1/x]"));
    EXPECT_FALSE(EKPlatformSyslogContains("secret"));
}

TEST_F(VlmHttpTest, ReadFillsTheElementFromItsOwnBroadcastOnly)
{
    http_.Route("GET", "/requests/vlm.xml", LoopbackHttpReply::Ok(kVlmXml, "text/xml"));
    VlmMgr vlm(VLM_INTERFACE_HTTP);
    VlmElement cam1("cam1");
    ASSERT_EQ(0, vlm.VlmGetElement(cam1));
    EXPECT_EQ("rtsp://127.0.0.1/a?x=1&amp;y=2", cam1.GetInput()) << "entities stay as sent";
    EXPECT_EQ("#std{access=http,mux=ts,dst=:9}", cam1.GetOutput());
    EXPECT_EQ((std::list<std::string>{"sout-keep", "no-audio"}), cam1.GetOption());
    EXPECT_EQ(VLM_ELEMENT_STATE_PLAYING, cam1.GetState()) << "the first instance only";
    EXPECT_EQ("mp4a", cam1.GetAudioFmt());

    VlmElement cam2("cam2");
    ASSERT_EQ(0, vlm.VlmGetElement(cam2));
    EXPECT_EQ(VLM_ELEMENT_STATE_ERROR, cam2.GetState());

    VlmElement absent("cam3");
    absent.SetInput("kept");
    EXPECT_EQ(3, vlm.VlmGetElement(absent));
    EXPECT_EQ("kept", absent.GetInput());
}

TEST_F(VlmHttpTest, RequestsAreEscapedAndLongUrlsRefused)
{
    VlmMgr vlm(VLM_INTERFACE_HTTP);
    std::string base = vlm.GetBaseUrl();
    EXPECT_EQ(0, vlm.CurlExec(base.c_str(), "a%20b c\"#&,/:=@{}?.", nullptr, nullptr));
    EXPECT_EQ(0, vlm.CurlExec(base.c_str(), "", nullptr, nullptr));
    ASSERT_TRUE(http_.WaitForRequests(2, 2000));
    EXPECT_EQ((Targets{"/requests/a%20b%20c%22%23%26%2C%2F%3A%3D%40%7B%7D?.", "/requests/"}),
              SentTargets());

    std::string longName(1100, 'n');
    EXPECT_EQ(1, vlm.VlmDelElement(longName));
    EXPECT_NE(0, vlm.CurlExec(base.c_str(), std::string(1100 - base.size(), 'r').c_str(), nullptr,
                              nullptr));
    EXPECT_EQ(2u, http_.requests().size()) << "nothing cut is sent";
    EXPECT_EQ(2, vlm.CurlExec(nullptr, "x", nullptr, nullptr));
}

TEST_F(VlmHttpTest, HostileValuesAreRefused)
{
    VlmMgr vlm(VLM_INTERFACE_HTTP);
    EXPECT_EQ(4, vlm.VlmPlayElement("cam1\r\nX: y"));
    EXPECT_EQ(4, vlm.VlmSetElementOption(VlmElement("cam1", "", "", "a\nb")));
    // The escaped forms of what may not stand in a name.
    for (const char* name : {"cam%0Abroadcast", "cam%0d", "a%20b", "a%22", "a%00", "a%7f"})
        EXPECT_EQ(4, vlm.VlmDelElement(name)) << name;
    EXPECT_TRUE(http_.requests().empty());
}

TEST_F(VlmHttpTest, AFloodingReplyIsCutAndFails)
{
    http_.SetFallback(LoopbackHttpReply::Ok(std::string(5 * 1024 * 1024, 'x'), "text/xml"));
    VlmMgr vlm(VLM_INTERFACE_HTTP);
    VlmElement element("cam1");
    __tag_XML_RESPONSE_STATUS status = XML_RESPONSE_ABSENT;
    std::string url = vlm.GetBaseUrl() + "vlm.xml";
    EXPECT_EQ(CURLE_WRITE_ERROR, vlm.CurlExec(url.c_str(), nullptr, &status, &element));
    EXPECT_EQ(1, vlm.VlmGetElement(element));
    EXPECT_TRUE(EKPlatformSyslogContains("refused"));
}

TEST(VlmHttpDown, TransferFailures)
{
    TempRoot root;
    RefusingLoopbackPort refused;
    WriteFile(EKSysPath(EK_PATH_EKV_CONF), "port_first=" + itos(refused.Port()) +
                                               "\nport_last=" + itos(refused.Port()) + "\n");
    VlmMgr vlm(VLM_INTERFACE_HTTP);
    EXPECT_EQ(0, vlm.IsVlmEnabled());
    EXPECT_EQ(1, vlm.VlmPlayElement("cam1"));
    VlmElement element("cam1");
    EXPECT_EQ(1, vlm.VlmGetElement(element));
    __tag_XML_RESPONSE_STATUS status = XML_RESPONSE_ABSENT;
    std::string url = vlm.GetBaseUrl() + "vlm.xml";
    EXPECT_EQ(CURLE_COULDNT_CONNECT, vlm.CurlExec(url.c_str(), nullptr, &status, &element));
    EXPECT_EQ(XML_RESPONSE_ABSENT, status) << "left as the caller set it";
}

TEST(VlmXmlParse, RepliesAsATable)
{
    struct Row {
        const char* name;
        const char* xml;   // null: no text
        int rc;
        VLM_ELEMENT_STATE state;
        const char* input;
        const char* audio;
    };
    const Row rows[] = {
        {"no text", nullptr, 3, VLM_ELEMENT_STATE_ERROR, "", ""},
        {"empty", "", 1, VLM_ELEMENT_STATE_ERROR, "", ""},
        {"only a longer name", "<broadcast name=\"cam10\"><input>x</input></broadcast>", 1,
         VLM_ELEMENT_STATE_ERROR, "", ""},
        {"no instance", "<broadcast name=\"cam1\"><input>a</input><input>b</input></broadcast>", 0,
         VLM_ELEMENT_STATE_NONE, "b", ""},
        {"instance without state",
         "<broadcast name=\"cam1\"><instance name=\"d\" audio-fmt=\"pcm\"/></broadcast>", 0,
         VLM_ELEMENT_STATE_NONE, "", "pcm"},
        {"blanks around =", "<broadcast name=\"cam1\"><instance state = \"playing\"/></broadcast>", 0,
         VLM_ELEMENT_STATE_NONE, "", ""},
        {"single quotes stay", "<broadcast name=\"cam1\"><instance state='playing'/></broadcast>", 0,
         VLM_ELEMENT_STATE_NONE, "", ""},
        {"stops at the next broadcast",
         "<broadcast name=\"cam1\"><input>a</input></broadcast><broadcast name=\"cam2\">"
         "<input>b</input><instance state=\"init\"/></broadcast>",
         0, VLM_ELEMENT_STATE_NONE, "a", ""},
        {"unnamed broadcast skipped",
         "<broadcast name=\"cam1\"><broadcast enabled=\"yes\"><input>a</input>"
         "<instance state=\"recording\" /></broadcast>",
         0, VLM_ELEMENT_STATE_RECORDING, "a", ""},
        {"input cut short", "<broadcast name=\"cam1\"><input>abc", 0, VLM_ELEMENT_STATE_NONE, "", ""},
        {"tag cut short", "<broadcast name=\"cam1\"><instance state=\"playing\"", 0,
         VLM_ELEMENT_STATE_NONE, "", ""},
        {"unknown state", "<broadcast name=\"cam1\"><instance state=\"paused\"/></broadcast>", 0,
         VLM_ELEMENT_STATE_NONE, "", ""},
    };
    TempRoot root;
    VlmMgr vlm(VLM_INTERFACE_HTTP);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        VlmElement element("cam1");
        std::vector<char> text;
        if (row.xml)
            text.assign(row.xml, row.xml + strlen(row.xml) + 1);
        EXPECT_EQ(row.rc, vlm.ParseVlmResponse(row.xml ? text.data() : nullptr, &element));
        EXPECT_EQ(row.state, element.GetState());
        EXPECT_EQ(row.input, element.GetInput());
        EXPECT_EQ(row.audio, element.GetAudioFmt());
    }
    char text[] = "<broadcast name=\"x\">";
    EXPECT_EQ(0, vlm.ParseVlmResponse(text, nullptr));
}

TEST(VlmXmlParse, SmallTextHelpers)
{
    struct Quote {
        const char* in;
        const char* out;
    };
    for (const Quote& q : {Quote{"  \"a b\" ", "a b"}, Quote{"\"", ""}, Quote{"'x'", "'x'"},
                           Quote{"\"open", "\"open"}, Quote{"", ""}}) {
        std::string text = q.in;
        EXPECT_EQ(0, StripQuotes(text));
        EXPECT_EQ(q.out, text) << q.in;
    }
    std::string value;
    EXPECT_EQ(0, GetAttributeValue("name=\"d\"  state=\"init\"\r", "state", value, "="));
    EXPECT_EQ("init", value);
    EXPECT_EQ(0, GetAttributeValue("a=\"x y\"", "a", value, "="));
    EXPECT_EQ("\"x", value) << "a blank cuts the value";
    EXPECT_EQ(-1, GetAttributeValue("a=1", "b", value, "="));
    EXPECT_EQ(-1, GetAttributeValue("a=1", "a", value, nullptr));

    char text[] = "abc</input>rest";
    char* cursor = text;
    EXPECT_EQ(text + 3, FindValueRightBound(&cursor, "</input>"));
    EXPECT_STREQ("rest", cursor);
    EXPECT_EQ(nullptr, FindValueRightBound(&cursor, "</none>"));
    EXPECT_STREQ("rest", cursor);
    EXPECT_EQ(nullptr, FindValueRightBound(&cursor, ""));
    EXPECT_EQ(nullptr, FindValueRightBound(nullptr, "x"));
}

} // namespace
