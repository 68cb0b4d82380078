#include "platform/kyvodb.h"

#include "platform/zumtexec.h"
#include "support/childprocess.h"
#include "support/startedprogram.h"
#include "support/temproot.h"
#include "support/testdb.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <libpq-fe.h>
#include <memory>
#include <mutex>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

struct ResultFree {
    void operator()(__tag_DBResult* r) const { KYVODBFreeResult(r); }
};
typedef std::unique_ptr<__tag_DBResult, ResultFree> ResultPtr;

pg_conn* Connect()
{
    return KYVODBConnect(TestDatabaseHost(), "admin", nullptr, TestDatabaseName().c_str());
}

} // namespace

TEST(KYVODB, ResultStaysReadableAfterClose)
{
    ASSERT_TRUE(UseTestDatabase());
    pg_conn* conn = Connect();
    ASSERT_NE(nullptr, conn);
    __tag_DBResult* raw = nullptr;
    ASSERT_EQ(0, KYVODBExecute(conn, "SELECT g AS n, 'row' || g AS label FROM generate_series(1, 3) g", &raw));
    KYVODBClose(conn);
    ResultPtr result(raw);
    ASSERT_EQ(3, KYVODBNumRows(result.get()));
    int row = -1;
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(0, KYVODBFetchRow(result.get(), &row));
        EXPECT_EQ(i, row);
        EXPECT_STREQ(std::to_string(i + 1).c_str(), KYVODBFetchField(result.get(), row, "n"));
        EXPECT_STREQ(("row" + std::to_string(i + 1)).c_str(), KYVODBFetchField(result.get(), row, "label"));
    }
    EXPECT_NE(0, KYVODBFetchRow(result.get(), &row));
    EXPECT_EQ(nullptr, KYVODBFetchField(result.get(), 3, "n"));
    EXPECT_EQ(nullptr, KYVODBFetchField(result.get(), -1, "n"));
}

TEST(KYVODB, ColumnsFoundByNameWhateverTheirCase)
{
    ASSERT_TRUE(UseTestDatabase());
    pg_conn* conn = Connect();
    ASSERT_NE(nullptr, conn);
    __tag_DBResult* raw = nullptr;
    ASSERT_EQ(0, KYVODBExecute(conn, "SELECT 1 AS camId, NULL::text AS halfHour, '' AS empty", &raw));
    KYVODBClose(conn);
    ResultPtr result(raw);
    int row = -1;
    ASSERT_EQ(0, KYVODBFetchRow(result.get(), &row));
    EXPECT_STREQ("1", KYVODBFetchField(result.get(), row, "camId"));
    EXPECT_STREQ("1", KYVODBFetchField(result.get(), row, "camid"));
    EXPECT_EQ(nullptr, KYVODBFetchField(result.get(), row, "halfHour"));
    EXPECT_STREQ("", KYVODBFetchField(result.get(), row, "empty"));
    EXPECT_EQ(nullptr, KYVODBFetchField(result.get(), row, "absent"));
    EXPECT_EQ(nullptr, KYVODBFetchField(result.get(), row, nullptr));
}

TEST(KYVODB, FailedStatementLeavesAResultToFree)
{
    ASSERT_TRUE(UseTestDatabase());
    pg_conn* conn = Connect();
    ASSERT_NE(nullptr, conn);
    __tag_DBResult* raw = nullptr;
    EXPECT_NE(0, KYVODBExecute(conn, "SELECT * FROM no_such_table", &raw));
    ResultPtr result(raw);  // freed whether or not there is one
    EXPECT_EQ(0, KYVODBNumRows(result.get()));
    // The connection is still usable after a failed statement.
    raw = nullptr;
    EXPECT_EQ(0, KYVODBExecute(conn, "SELECT 1", &raw));
    ResultPtr second(raw);
    KYVODBClose(conn);
}

TEST(KYVODB, ConnectFailureGivesNull)
{
    EXPECT_EQ(nullptr, KYVODBConnect("/nonexistent/ekvane-sock", "admin", nullptr, "ekvane"));
    ASSERT_TRUE(UseTestDatabase());
    EXPECT_EQ(nullptr, KYVODBConnect(TestDatabaseHost(), "admin", nullptr, "no_such_database"));
    KYVODBClose(nullptr);
}

TEST(KYVODB, EscapeFollowsTheServersRules)
{
    ASSERT_TRUE(UseTestDatabase());
    KYVODBEscapeSettings(TestDatabaseHost(), "admin", nullptr, TestDatabaseName().c_str());
    const char input[] = "it's";
    char out[2 * sizeof(input) + 1];
    EXPECT_EQ(5, KYVODBEscapeString(out, input, strlen(input)));
    EXPECT_STREQ("it''s", out);
    EXPECT_EQ(-1, KYVODBEscapeString(out, "\xC3", 1));
    EXPECT_EQ(-1, KYVODBEscapeString(nullptr, input, 1));
}

namespace {

// A database server in a socket folder of its own that accepts every
// connection and never answers; the connections end with the object.
class SilentServer {
public:
    explicit SilentServer(const std::string& folder) : folder_(folder)
    {
        // Where libpq looks for a server in that folder.
        std::string port = "5432";
        PQconninfoOption* defaults = PQconndefaults();
        for (PQconninfoOption* o = defaults; o && o->keyword; ++o) {
            if (strcmp(o->keyword, "port") == 0 && o->val && *o->val)
                port = o->val;
        }
        PQconninfoFree(defaults);
        path_ = folder + "/.s.PGSQL." + port;
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (path_.size() >= sizeof(address.sun_path))
            return;
        strcpy(address.sun_path, path_.c_str());
        fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
            listen(fd_, 16) != 0) {
            close(fd_);
            fd_ = -1;
            return;
        }
        thread_ = std::thread([this] { Run(); });
    }
    ~SilentServer()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        if (fd_ >= 0)
            close(fd_);
        unlink(path_.c_str());
        for (int fd : accepted_)
            close(fd);
    }
    bool Ok() const { return fd_ >= 0; }
    const char* Host() const { return folder_.c_str(); }
    // The connections accepted so far, all still open.
    int Held() const { return held_; }

private:
    void Run()
    {
        while (!stop_) {
            pollfd entry = {fd_, POLLIN, 0};
            if (poll(&entry, 1, 100) != 1)
                continue;
            int fd = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) {
                accepted_.push_back(fd);
                ++held_;
            }
        }
    }

    std::string folder_;
    std::string path_;
    int fd_ = -1;
    std::atomic<bool> stop_{false};
    std::atomic<int> held_{0};
    std::vector<int> accepted_;   // the server thread's until it is joined
    std::thread thread_;
};

// The connect bound raised for the test, so that a connect to the silent
// server lasts until the server goes; the bounds before come back after.
class SilentServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        KYVODBGetBounds(&connect_, &lock_, &statement_);
        KYVODBSetBounds(120, lock_, statement_);
        server_.reset(new SilentServer(root_.Path()));
        ASSERT_TRUE(server_->Ok());
    }
    void TearDown() override
    {
        server_.reset();
        KYVODBSetBounds(connect_, lock_, statement_);
    }
    // Runs a connect to the silent server on a thread of its own.
    void Connect()
    {
        connects_.emplace_back([this] {
            pg_conn* conn = KYVODBConnect(server_->Host(), "admin", nullptr, "ekvane");
            KYVODBClose(conn);
        });
    }
    // Ends the server, so the connects fail, and waits for them.
    void EndConnects()
    {
        server_.reset();
        for (std::thread& connect : connects_)
            connect.join();
        connects_.clear();
    }

    TempRoot root_;
    std::unique_ptr<SilentServer> server_;
    std::vector<std::thread> connects_;
    int connect_ = 0, lock_ = 0, statement_ = 0;
};

} // namespace

// Four camera threads meeting a server that accepts and never answers: each
// connect waits on its own, none for the one before.
TEST_F(SilentServerTest, ConnectsToAServerThatNeverAnswersRunSideBySide)
{
    for (int i = 0; i < 4; ++i)
        Connect();
    bool sideBySide = WaitUntil([this] { return server_->Held() == 4; }, 20000);
    int held = server_->Held();
    EndConnects();
    EXPECT_TRUE(sideBySide) << held << " of 4 connects reached the server at once";
}

// A program start while a connect waits for such a server goes ahead, and
// the program holds nothing of the connect.
TEST_F(SilentServerTest, AProgramStartDuringAConnectIsNotHeld)
{
    std::vector<int> before = ZUMTInheritableDescriptors();
    Connect();
    ASSERT_TRUE(WaitUntil([this] { return server_->Held() == 1; }, 20000));
    std::atomic<bool> started{false};
    std::vector<std::string> stray;
    std::thread start([&] {
        SleepingProgram program(8, before);
        stray = program.StrayDescriptors();
        started = true;
    });
    bool notHeld = WaitUntil([&] { return started.load(); }, 20000);
    EndConnects();
    start.join();
    EXPECT_TRUE(notHeld) << "the start waited for the connect";
    EXPECT_EQ(std::vector<std::string>(), stray);
}
