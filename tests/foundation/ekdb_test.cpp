#include "foundation/ekdb.h"
#include "support/testdb.h"

#include <gtest/gtest.h>

TEST(EKDBSmoke, SelectOneRowThroughTheTestCluster)
{
    ASSERT_TRUE(UseTestDatabase());
    __tag_DBResult* raw = nullptr;
    ASSERT_EQ(0, EKDBExecute("SELECT 42 AS Answer", &raw));
    EKDBResultPtr result(raw);
    int row = -1;
    ASSERT_EQ(1, KYVODBNumRows(result.get()));
    ASSERT_EQ(0, KYVODBFetchRow(result.get(), &row));
    EXPECT_EQ(42, EKDBFieldInt(result.get(), row, "answer"));
}
