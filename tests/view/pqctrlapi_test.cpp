#include "view/pqctrlapi.h"

#include "platform/syspaths.h"

#include "support/temproot.h"

#include <gtest/gtest.h>

namespace {

TEST(IsPqFuncEnabled, BothKeysMustBeExactlyYes)
{
    struct Row {
        const char* name;
        const char* defaults;   // null: no file
        const char* settings;
        bool expected;
    };
    const Row rows[] = {
        {"both yes", "ek_pq=yes\n", "runpelqua=yes\n", true},
        {"run no", "ek_pq=yes\n", "runpelqua=no\n", false},
        {"upper-case run", "ek_pq=yes\n", "runpelqua=YES\n", false},
        {"upper-case function", "ek_pq=Yes\n", "runpelqua=yes\n", false},
        {"defaults lack the key", "other=yes\n", "runpelqua=yes\n", false},
        {"no defaults file", nullptr, "runpelqua=yes\n", false},
        {"settings lack the key", "ek_pq=yes\n", "other=1\n", false},
        {"longer word", "ek_pq=yesyes\n", "runpelqua=yes\n", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempRoot root;
        if (row.defaults) {
            ASSERT_TRUE(WriteFile(EKSysPath(EK_PATH_KYVOINFO_DEFAULTS_CONF), row.defaults));
        }
        ASSERT_TRUE(WriteFile(EKSysPath(EK_PATH_KYVOINFO_CONF), row.settings));
        EXPECT_EQ(row.expected, IsPqFuncEnabled());
    }
}

} // namespace
