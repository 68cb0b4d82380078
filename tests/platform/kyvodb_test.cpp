#include "platform/kyvodb.h"

#include "platform/zumtexec.h"
#include "support/childprocess.h"
#include "support/fakeclock.h"
#include "support/startedprogram.h"
#include "support/temproot.h"
#include "support/testdb.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <libpq-fe.h>
#include <memory>
#include <mutex>
#include <poll.h>
#include <string>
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

// A server on a socket folder of the test's root that answers every startup
// packet with one error, as a real one does when it refuses a connection.
class RefusingServer {
public:
    RefusingServer(const std::string& folder, const std::string& sqlState,
                   const std::string& message)
    {
        std::string reply;
        for (const std::string& field :
             {std::string("SFATAL"), std::string("VFATAL"), "C" + sqlState, "M" + message})
            reply += field + '\0';
        reply += '\0';
        uint32_t length = htonl(static_cast<uint32_t>(4 + reply.size()));
        reply_ = std::string("E") + std::string(reinterpret_cast<char*>(&length), 4) + reply;
        sockaddr_un addr = {};
        addr.sun_family = AF_UNIX;
        std::string path = folder + "/.s.PGSQL.5432";
        strncpy(addr.sun_path, path.c_str(), sizeof(addr.sun_path) - 1);
        fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
            listen(fd_, 16) != 0)
            return;
        thread_ = std::thread([this] { Serve(); });
    }
    ~RefusingServer()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        if (fd_ >= 0)
            close(fd_);
    }
    bool Ok() const { return thread_.joinable(); }
    int Connections() const { return connections_; }

private:
    void Serve()
    {
        while (!stop_) {
            pollfd pfd = {fd_, POLLIN, 0};
            if (poll(&pfd, 1, 50) != 1)
                continue;
            int client = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                continue;
            ++connections_;
            // The startup packet: its length, then the rest.
            uint32_t length = 0;
            if (read(client, &length, 4) == 4) {
                std::string rest(ntohl(length) > 4 ? ntohl(length) - 4 : 0, '\0');
                size_t got = 0;
                while (got < rest.size()) {
                    ssize_t n = read(client, &rest[got], rest.size() - got);
                    if (n <= 0)
                        break;
                    got += static_cast<size_t>(n);
                }
                (void)!write(client, reply_.data(), reply_.size());
            }
            close(client);
        }
    }

    std::string reply_;
    int fd_ = -1;
    std::atomic<bool> stop_{false};
    std::atomic<int> connections_{0};
    std::thread thread_;
};

} // namespace

struct RefusalCase {
    const char* name;
    const char* sqlState;
    const char* message;
    bool triedAgain;
};

class KYVODBRefusal : public testing::TestWithParam<RefusalCase> {};

TEST_P(KYVODBRefusal, OnlyAServerRefusingForNowIsAskedAgainWithinTheConnectBound)
{
    const RefusalCase& c = GetParam();
    TempRoot root;
    RefusingServer server(root.Path(), c.sqlState, c.message);
    ASSERT_TRUE(server.Ok());
    InstalledFakeClock clock;
    EXPECT_EQ(nullptr, KYVODBConnectUtf8(root.Path().c_str(), "admin", nullptr, "ekvane"));
    if (c.triedAgain) {
        EXPECT_GT(server.Connections(), 5);
        // Waited out the whole bound, and not past it.
        EXPECT_GE(clock.TotalSleptMicros(), 1000000LL * KYVO_DB_CONNECT_SECONDS);
        EXPECT_LE(clock.TotalSleptMicros(), 1000000LL * KYVO_DB_CONNECT_SECONDS);
    } else {
        EXPECT_EQ(1, server.Connections());
        EXPECT_EQ(0, clock.TotalSleptMicros());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, KYVODBRefusal,
    testing::Values(
        RefusalCase{"SlotsTaken", "53300", "sorry, too many clients already", true},
        RefusalCase{"SlotsReserved", "53300",
                    "remaining connection slots are reserved for non-replication superuser "
                    "connections",
                    true},
        RefusalCase{"RoleLimit", "53300", "too many connections for role \"admin\"", true},
        RefusalCase{"StartingUp", "57P03", "the database system is starting up", true},
        RefusalCase{"ShuttingDown", "57P03", "the database system is shutting down", true},
        RefusalCase{"NoSuchDatabase", "3D000", "database \"ekvane\" does not exist", false},
        RefusalCase{"WrongPassword", "28P01", "password authentication failed for user \"admin\"",
                    false}),
    [](const testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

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

namespace {

// A "server" at a socket folder of its own that takes connections and never
// answers: a connection to it waits out its time-out.
class SilentPgSocket {
public:
    SilentPgSocket()
    {
        char folder[] = "/tmp/ekvane-silentpg-XXXXXX";
        if (!mkdtemp(folder))
            return;
        folder_ = folder;
        path_ = folder_ + "/.s.PGSQL.5432";
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        snprintf(address.sun_path, sizeof(address.sun_path), "%s", path_.c_str());
        fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd_ >= 0 && (bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
                         listen(fd_, 4) != 0)) {
            close(fd_);
            fd_ = -1;
        }
    }
    ~SilentPgSocket()
    {
        if (fd_ >= 0)
            close(fd_);
        if (!path_.empty())
            unlink(path_.c_str());
        if (!folder_.empty())
            rmdir(folder_.c_str());
    }
    bool Ok() const { return fd_ >= 0; }
    const char* Folder() const { return folder_.c_str(); }
    // Whether a connection waits within timeoutMs.
    bool Called(int timeoutMs) const
    {
        pollfd p = {fd_, POLLIN, 0};
        return poll(&p, 1, timeoutMs) == 1;
    }

private:
    std::string folder_, path_;
    int fd_ = -1;
};

} // namespace

// A host forks while another of its threads connects for escaping: the child
// escapes on a connection of its own, never waiting for that thread.
TEST(KYVODB, AChildForkedDuringAnEscapeConnectEscapesOnItsOwn)
{
#if defined(__SANITIZE_THREAD__)
    // ThreadSanitizer checks nothing in a child of a process with threads
    // and may hang there on a lock its runtime held at the fork.
    GTEST_SKIP();
#endif
    ASSERT_TRUE(UseTestDatabase());
    SilentPgSocket silent;
    ASSERT_TRUE(silent.Ok());
    int bounds[3];
    KYVODBGetBounds(&bounds[0], &bounds[1], &bounds[2]);
    KYVODBSetBounds(3, bounds[1], bounds[2]);
    KYVODBEscapeSettings(silent.Folder(), "admin", nullptr, TestDatabaseName().c_str());
    std::thread connecting([] {
        char out[8];
        KYVODBEscapeString(out, "a", 1);
    });
    ASSERT_TRUE(silent.Called(10000));
    ChildProcess child([] {
        KYVODBEscapeSettings(TestDatabaseHost(), "admin", nullptr, TestDatabaseName().c_str());
        char out[16];
        return KYVODBEscapeString(out, "it's", 4) == 5 && strcmp(out, "it''s") == 0 ? 0 : 1;
    });
    int status = -1;
    EXPECT_TRUE(child.Wait(15000, &status));
    EXPECT_EQ(0, status) << "the child waited for its parent's thread";
    connecting.join();
    KYVODBSetBounds(bounds[0], bounds[1], bounds[2]);
    KYVODBEscapeSettings(TestDatabaseHost(), "admin", nullptr, TestDatabaseName().c_str());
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
