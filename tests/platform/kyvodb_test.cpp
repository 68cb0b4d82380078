#include "platform/kyvodb.h"

#include "support/testdb.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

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
