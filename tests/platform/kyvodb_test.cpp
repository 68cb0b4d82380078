#include "platform/kyvodb.h"

#include "support/childprocess.h"
#include "support/testdb.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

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
