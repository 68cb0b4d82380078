/*
 * Exercises the registry of slave recorders from both of its ends: the log-in and log-out requests
 * sent over HTTP, and the rows of the slavenq table with the copy held in memory. The client tests
 * point a record at a loopback server with a prepared reply, or at a port that refuses. The
 * registry tests rename the table to make statements fail. Both ends meet in disabling and
 * deleting, where a log-out goes to the slave and the row changes even if that log-out fails.
 */
#include "access/slavenq.h"

#include "platform/syslogsink.h"
#include "support/logsearch.h"
#include "support/loopbackserver.h"
#include "support/refusingport.h"
#include "support/testdb.h"

#include <gtest/gtest.h>

namespace {

// The key follows these texts as a further parameter, so they serve as route prefixes and not as
// whole targets.
const char* kLoginPrefix = "/ekvane/cgi/get_nqstatus.cgi?action=login";
const char* kLogoutPrefix = "/ekvane/cgi/get_nqstatus.cgi?action=logout";

// Id 0 marks a record that has not been saved; the client tests use it without any table.
SlaveNQ SlaveAt(int port, const std::string& key = "k3y")
{
    return SlaveNQ(0, "north", "127.0.0.1", port, key, true);
}

class SlaveDb : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(UseTestDatabase());
        ASSERT_TRUE(TruncateAllTables());
        EKPlatformSyslogClear();
    }
    // This also runs after a failed assertion, so a test that stopped while the table was renamed
    // does not spoil the next one. IF EXISTS makes it do nothing in the usual case.
    void TearDown() override { TestSql("ALTER TABLE IF EXISTS slavenq_away RENAME TO slavenq"); }

    static std::string Rows()
    {
        std::string text;
        for (const std::string& row :
             TestQuery("SELECT name || '|' || ip || '|' || port || '|' || key || '|' || enable "
                       "FROM slavenq ORDER BY id"))
            text += row + ";";
        return text;
    }
};

} // namespace

TEST(SlaveClient, LoginRepliesTable)
{
    // The brackets balance, so the reply around them is well-formed JSON, nested 4000 deep, and it
    // still has to be reported as a parse error.
    const std::string deep = std::string(4000, '[') + std::string(4000, ']');
    // The cases fall into three groups. With no usable body, as for a 404 or an empty one, the
    // status becomes 3 and the cookie is cleared. An accepted log-in sets both, to 0 and "" where
    // the reply leaves them out. A refused or malformed reply leaves both outputs as the caller
    // had them, even if it carries a good status, as the "refused" case does.
    struct Case {
        const char* name;
        // The NUL case passes a length of 39, since a string built from the literal alone would
        // end at the NUL. The client reads the JSON before the NUL and ignores the rest, so the
        // log-in succeeds with status 4.
        LoopbackHttpReply reply;
        int result;
        int status;        // after the call; the caller put 9 there
        const char* cookie; // the caller put "old" there
        // A success that is false or absent is a plain refusal and logs no parse error; a member
        // of the wrong type, such as "1" for success, does log one.
        bool parseError;
    } cases[] = {
        {"404", LoopbackHttpReply::Status(404, "Not Found"), -1, 3, "", false},
        {"empty body", LoopbackHttpReply::Ok(""), -1, 3, "", false},
        {"not json", LoopbackHttpReply::Ok("<html>hello</html>"), -1, 9, "old", true},
        {"success without data", LoopbackHttpReply::Ok("{\"success\":1}"), 0, 0, "", false},
        {"status and cookie",
         LoopbackHttpReply::Ok("{\"success\":true,\"data\":{\"status\":2,\"cookie\":\"c\"}}"), 0, 2,
         "c", false},
        {"refused", LoopbackHttpReply::Ok("{\"success\":0,\"data\":{\"status\":2,\"cookie\":\"c\"}}"),
         -1, 9, "old", false},
        {"success false", LoopbackHttpReply::Ok("{\"success\":false}"), -1, 9, "old", false},
        {"success missing", LoopbackHttpReply::Ok("{\"data\":{\"status\":1}}"), -1, 9, "old", false},
        {"success a string", LoopbackHttpReply::Ok("{\"success\":\"1\"}"), -1, 9, "old", true},
        {"status a string",
         LoopbackHttpReply::Ok("{\"success\":1,\"data\":{\"status\":\"2\",\"cookie\":\"c\"}}"), -1, 9,
         "old", true},
        {"status too big",
         LoopbackHttpReply::Ok("{\"success\":1,\"data\":{\"status\":99999999999}}"), -1, 9, "old",
         true},
        {"cookie a number",
         LoopbackHttpReply::Ok("{\"success\":1,\"data\":{\"status\":2,\"cookie\":5}}"), -1, 9,
         "old", true},
        {"data an array", LoopbackHttpReply::Ok("{\"success\":1,\"data\":[1]}"), -1, 9, "old", true},
        {"root an array", LoopbackHttpReply::Ok("[{\"success\":1}]"), -1, 9, "old", true},
        {"root a number", LoopbackHttpReply::Ok("1"), -1, 9, "old", true},
        {"9000 bytes", LoopbackHttpReply::Ok("{\"success\":1,\"pad\":\"" + std::string(9000, 'x') + "\"}"),
         -1, 9, "old", true},
        {"deep nesting", LoopbackHttpReply::Ok("{\"success\":1,\"x\":" + deep + "}"), -1, 9, "old",
         true},
        {"text after a NUL",
         LoopbackHttpReply::Ok(std::string("{\"success\":1,\"data\":{\"status\":4}}\0junk", 39)), 0,
         4, "", false},
    };
    for (const Case& c : cases) {
        LoopbackHttpServer slave;
        ASSERT_TRUE(slave.listening());
        slave.Route("GET", kLoginPrefix, c.reply);
        EKPlatformSyslogClear();
        SlaveNQMgr mgr;
        SlaveNQ record = SlaveAt(slave.port());
        // No reply in the table yields 9 or "old", so finding them afterwards proves that the
        // outputs were not touched.
        SLAVE_NQ_CONN_STATUS status = static_cast<SLAVE_NQ_CONN_STATUS>(9);
        std::string cookie = "old";
        EXPECT_EQ(c.result, mgr.SendLoginAndGetStatus(record, status, cookie)) << c.name;
        EXPECT_EQ(c.status, status) << c.name;
        EXPECT_EQ(c.cookie, cookie) << c.name;
        EXPECT_EQ(c.parseError, EKPlatformSyslogContains("SendLoginAndGetStatus(): parse error"))
            << c.name;
        // The key is part of the request target, so a log line quoting the request would give it
        // away.
        EXPECT_FALSE(AnyLogHolds("k3y")) << c.name;
    }
}

// A port above 65535 kept its low 16 bits: the log-in, its key with it,
// reached whatever listened on the wrapped port.
TEST(SlaveClient, RefusedPortOrPortOutsideTheRangeIsUnreachable)
{
    RefusingLoopbackPort refused;
    // The peer listens on a real port, and Wrapped() is a number above 65535 with the same low 16
    // bits. For a peer on port 40000, 105536 would be such a number, as 105536 - 65536 = 40000.
    WrappedPortPeer peer;
    ASSERT_NE(0, peer.Port());
    for (int port : {refused.Port(), peer.Wrapped()}) {
        SCOPED_TRACE(port);
        EKPlatformSyslogClear();
        SlaveNQMgr mgr;
        SlaveNQ record = SlaveAt(port);
        // Both outputs start with other values, so the checks show that an unreachable slave
        // resets them, unlike a refused log-in.
        SLAVE_NQ_CONN_STATUS status = static_cast<SLAVE_NQ_CONN_STATUS>(1);
        std::string cookie = "old";
        EXPECT_EQ(-1, mgr.SendLoginAndGetStatus(record, status, cookie));
        EXPECT_EQ(SLAVE_NQ_CONN_UNREACHABLE, status);
        EXPECT_EQ("", cookie);
        EXPECT_EQ(-1, mgr.SendLogout(record));
    }
    EXPECT_TRUE(EKPlatformSyslogContains("Refused a request to port " + std::to_string(peer.Wrapped())));
    // The result alone would not tell a request that was held back from one that was sent and went
    // unanswered, so the peer counts its connections.
    EXPECT_EQ(0, peer.Reached());
}

TEST(SlaveClient, RequestLineCarriesTheEncodedKeyAndNoOtherHeader)
{
    LoopbackHttpServer slave;
    slave.Route("GET", kLoginPrefix, LoopbackHttpReply::Ok("{\"success\":1}"));
    slave.Route("GET", kLogoutPrefix, LoopbackHttpReply::Ok("{\"success\":1}"));
    SlaveNQMgr mgr;
    SlaveNQ plain = SlaveAt(slave.port(), "Key123");
    // This key tries to add a parameter and a header line. The & becomes %26, the colon %3A, and
    // the blank, the CR and the LF each become a plus, so "c\r\nX" arrives as "c++X" and the
    // request line stays whole.
    SlaveNQ hostile = SlaveAt(slave.port(), "a&b c\r\nX: 1");
    SLAVE_NQ_CONN_STATUS status;
    std::string cookie;
    ASSERT_EQ(0, mgr.SendLoginAndGetStatus(plain, status, cookie));
    ASSERT_EQ(0, mgr.SendLoginAndGetStatus(hostile, status, cookie));
    ASSERT_EQ(0, mgr.SendLogout(plain));
    std::vector<LoopbackRequest> requests = slave.requests();
    ASSERT_EQ(3u, requests.size());
    EXPECT_EQ("GET /ekvane/cgi/get_nqstatus.cgi?action=login&key=Key123 HTTP/1.0",
              requests[0].requestLine);
    EXPECT_EQ("GET /ekvane/cgi/get_nqstatus.cgi?action=login&key=a%26b+c++X%3A+1 HTTP/1.0",
              requests[1].requestLine);
    EXPECT_EQ("GET /ekvane/cgi/get_nqstatus.cgi?action=logout&key=Key123 HTTP/1.0",
              requests[2].requestLine);
    // The request is one HTTP/1.0 line and a blank line. Comparing the whole head also catches
    // anything the header parser might have skipped.
    for (const LoopbackRequest& request : requests) {
        EXPECT_TRUE(request.headers.empty()) << request.head;
        EXPECT_EQ(request.requestLine + "\r\n\r\n", request.head);
    }
}

TEST(SlaveClient, LogoutResults)
{
    // A log-out knows only success and failure. A malformed reply gives -1 just like a refusal
    // and, unlike a log-in, logs no parse error.
    struct Case {
        const char* body;
        int result;
    } cases[] = {
        {"{\"success\":1}", 0},
        {"{\"success\":true}", 0},
        {"{\"success\":0}", -1},
        {"{}", -1},
        {"nonsense", -1},
        {"[1]", -1},
        {"{\"success\":\"yes\"}", -1},
    };
    for (const Case& c : cases) {
        LoopbackHttpServer slave;
        slave.Route("GET", kLogoutPrefix, LoopbackHttpReply::Ok(c.body));
        EKPlatformSyslogClear();
        SlaveNQMgr mgr;
        SlaveNQ record = SlaveAt(slave.port());
        EXPECT_EQ(c.result, mgr.SendLogout(record)) << c.body;
        EXPECT_FALSE(EKPlatformSyslogContains("parse error")) << c.body;
    }
}

TEST_F(SlaveDb, RegistrySavesLooksUpAndUpdates)
{
    SlaveNQMgr empty;
    SlaveNQ out;
    // An empty registry answers -2 to both lookups, which sets it apart from the -1 for an index
    // out of range further down.
    EXPECT_EQ(-2, empty.GetSlaveNQById(1, &out));
    EXPECT_EQ(-2, empty.GetSlaveNQByIdx(0, &out));

    // The apostrophe checks the quoting in the SQL statement. The next record's name has 300
    // characters, of which the table keeps the first 256.
    SlaveNQ first(0, "it's north", "10.0.0.1", 8080, "secret-one", true);
    SlaveNQ second(0, std::string(300, 'n'), "10.0.0.2", 80, "secret-two", false);
    ASSERT_EQ(0, empty.SaveSlaveNQ(first));
    ASSERT_EQ(0, empty.SaveSlaveNQ(second));
    // Saving writes the new id back into the caller's record; later calls depend on it.
    EXPECT_GT(first.GetId(), 0);
    EXPECT_GT(second.GetId(), first.GetId());
    ASSERT_EQ(0, empty.GetSlaveNQByIdx(1, &out));
    EXPECT_EQ(second.GetId(), out.GetId());
    EXPECT_EQ(-1, empty.GetSlaveNQByIdx(2, &out));
    EXPECT_EQ(-1, empty.GetSlaveNQByIdx(-1, &out));
    EXPECT_EQ("it's north|10.0.0.1|8080|secret-one|true;" + std::string(256, 'n') +
                  "|10.0.0.2|80|secret-two|false;",
              Rows());

    // A second manager reads both rows from the table, so the lookups below check what was stored
    // and not what the first manager remembers.
    SlaveNQMgr mgr;
    ASSERT_EQ(2, mgr.GetTotalNumOfSlaveNQ());
    SlaveNQ untouched;
    // An unknown id is no error in a registry that has entries: the result is 0 and the output
    // stays untouched, so a caller has to look at the id to know whether anything was found.
    EXPECT_EQ(0, mgr.GetSlaveNQById(second.GetId() + 100, &untouched));
    EXPECT_EQ(0, untouched.GetId());
    ASSERT_EQ(0, mgr.GetSlaveNQById(first.GetId(), &out));
    EXPECT_EQ("it's north", out.GetName());
    EXPECT_EQ(8080, out.GetPort());
    EXPECT_TRUE(out.GetEnable());

    out.SetPort(81);
    // The record already has an id the manager knows, so this updates its row instead of adding
    // one.
    ASSERT_EQ(0, mgr.SaveSlaveNQ(out));
    SlaveNQ stranger(second.GetId() + 100, "x", "y", 1, "z", true);
    // With the table away, any statement would fail and be logged. The unknown record gives -1
    // without such a line, so it is turned down before the database is asked, while the known
    // record gets as far as the statement and gives -2.
    ASSERT_TRUE(TestSql("ALTER TABLE slavenq RENAME TO slavenq_away"));
    EXPECT_EQ(-1, mgr.SaveSlaveNQ(stranger));
    EXPECT_FALSE(EKPlatformSyslogContains("Failed to execute command"));
    out.SetPort(82);
    EXPECT_EQ(-2, mgr.SaveSlaveNQ(out));
    ASSERT_TRUE(TestSql("ALTER TABLE slavenq_away RENAME TO slavenq"));
    EXPECT_TRUE(EKPlatformSyslogContains("slavenq:"));
    // The failed update concerned the row with this key, and its log line must not carry the key.
    EXPECT_FALSE(AnyLogHolds("secret-one"));
    // Port 82 was refused together with the statement, so the row still holds 81.
    EXPECT_EQ("it's north|10.0.0.1|81|secret-one|true;" + std::string(256, 'n') +
                  "|10.0.0.2|80|secret-two|false;",
              Rows());

    SlaveNQ saved = out;
    // The table is back, so these results come from the records themselves: Save refuses a record
    // that already has an id, and for a record without one Update reports success while Delete
    // reports failure.
    EXPECT_EQ(-1, saved.Save());
    SlaveNQ unsaved;
    EXPECT_EQ(0, unsaved.Update());
    EXPECT_EQ(-1, unsaved.Delete());
}

TEST_F(SlaveDb, EnableDisableAndDeleteWithTheSlaveDown)
{
    RefusingLoopbackPort refused;
    SlaveNQMgr mgr;
    SlaveNQ slave(0, "down", "127.0.0.1", refused.Port(), "down-key", false);
    ASSERT_EQ(0, mgr.SaveSlaveNQ(slave));
    int id = slave.GetId();
    // No entry has the id after the only saved one. All three calls accept that as nothing to do,
    // and the absent log line shows that no log-out was tried.
    EXPECT_EQ(0, mgr.EnableSlaveNQById(id + 1));
    EXPECT_EQ(0, mgr.DisableSlaveNQById(id + 1));
    EXPECT_EQ(0, mgr.DelSlaveNQById(id + 1));
    EXPECT_FALSE(EKPlatformSyslogContains("Send logout failed"));

    ASSERT_EQ(0, mgr.EnableSlaveNQById(id));
    EXPECT_EQ("down|127.0.0.1|" + std::to_string(refused.Port()) + "|down-key|true;", Rows());
    // The slave cannot be reached, yet the row is switched off: the failed log-out is only logged,
    // with the id.
    ASSERT_EQ(0, mgr.DisableSlaveNQById(id));
    EXPECT_TRUE(EKPlatformSyslogContains("Send logout failed [" + std::to_string(id) + "]."));
    EXPECT_EQ("down|127.0.0.1|" + std::to_string(refused.Port()) + "|down-key|false;", Rows());
    // Cleared so that the next message can only come from the delete, which tries a log-out even
    // though the slave is already disabled.
    EKPlatformSyslogClear();
    ASSERT_EQ(0, mgr.DelSlaveNQById(id));
    EXPECT_TRUE(EKPlatformSyslogContains("Send logout failed [" + std::to_string(id) + "]."));
    EXPECT_EQ("", Rows());
    EXPECT_EQ(0, mgr.GetTotalNumOfSlaveNQ());
    EXPECT_FALSE(AnyLogHolds("down-key"));
}

TEST_F(SlaveDb, DisableAndDeleteLogOutOfAReachableSlave)
{
    LoopbackHttpServer slave;
    slave.Route("GET", kLogoutPrefix, LoopbackHttpReply::Ok("{\"success\":1}"));
    SlaveNQMgr mgr;
    SlaveNQ record(0, "up", "127.0.0.1", slave.port(), "upkey", true);
    ASSERT_EQ(0, mgr.SaveSlaveNQ(record));
    ASSERT_EQ(0, mgr.DisableSlaveNQById(record.GetId()));
    // The delete now fails in the database. The entry has to stay in memory, or the second attempt
    // below would find nothing to delete.
    ASSERT_TRUE(TestSql("ALTER TABLE slavenq RENAME TO slavenq_away"));
    EXPECT_EQ(-1, mgr.DelSlaveNQById(record.GetId()));
    EXPECT_TRUE(EKPlatformSyslogContains("Delete user up[" + std::to_string(record.GetId()) + "] failed"));
    EXPECT_EQ(1, mgr.GetTotalNumOfSlaveNQ());
    ASSERT_TRUE(TestSql("ALTER TABLE slavenq_away RENAME TO slavenq"));
    ASSERT_EQ(0, mgr.DelSlaveNQById(record.GetId()));
    EXPECT_FALSE(EKPlatformSyslogContains("Send logout failed"));
    std::vector<LoopbackRequest> requests = slave.requests();
    // One request came from the disable and one from each delete, so the delete that failed in the
    // database had logged out of the slave as well.
    ASSERT_EQ(3u, requests.size());
    for (const LoopbackRequest& request : requests)
        EXPECT_EQ("/ekvane/cgi/get_nqstatus.cgi?action=logout&key=upkey", request.target);
}
