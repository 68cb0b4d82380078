/*
 * Checks that share paths are taken from the name=path lines of the file at EK_PATH_SHARE_CONF,
 * and that a refusal returns -1 and sets a fitting error.
 */
#include "platform/kyvoshare.h"

#include "platform/syspaths.h"
#include "support/temproot.h"

#include <gtest/gtest.h>

TEST(KYVOShare, PathsComeFromTheSetting)
{
    TempRoot root;
    ASSERT_TRUE(WriteFile(EKSysPath(EK_PATH_SHARE_CONF), "video=/volume1/video\nbad=relative\n"));
    char buffer[512];
    EXPECT_EQ(0, KYVOSharePathGet("video", buffer, sizeof(buffer)));
    EXPECT_STREQ("/volume1/video", buffer);
    EXPECT_EQ(ZUMT_ERR_NONE, ZUMTErrGet());
    // The share bad has an entry, but a relative path counts as no share. The path of video needs
    // 14 characters and an ending zero, so a size of 5 is too small.
    struct Case {
        const char* share;
        size_t size;
        int error;
    } cases[] = {
        {"nosuch", 512, ZUMT_ERR_NO_SUCH_SHARE},
        {"bad", 512, ZUMT_ERR_NO_SUCH_SHARE},
        {"a/b", 512, ZUMT_ERR_BAD_PARAMETER},
        {"", 512, ZUMT_ERR_BAD_PARAMETER},
        {"video", 5, ZUMT_ERR_BUFFER_TOO_SMALL},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(-1, KYVOSharePathGet(c.share, buffer, c.size)) << c.share;
        EXPECT_EQ(c.error, ZUMTErrGet()) << c.share;
    }
}
