/*
 * Reads mail and SMS texts by language and tag and checks how markers in them are replaced. The
 * fixture writes enu.conf with one tag of each kind and fills a hash with a value for one marker;
 * the tests then look at replacement, truncation and refused names.
 */
#include "platform/kyvotexts.h"

#include "platform/syspaths.h"
#include "support/temproot.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class Texts : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(WriteFile(std::string(EKSysPath(EK_PATH_TEXTS_DIR)) + "/enu.conf",
                              "[EK_A]\nsubject = On %CAMERA%\nbody = 100% of %CAMERA%\\nby %FILE%\n"
                              "[EK_SMS_A]\ntext = %CAMERA%%CAMERA%\n"));
        set_ = PshZUMTSzHashAlloc(8);
        ASSERT_EQ(0, ZUMTSzHashSetValue(&set_, "%CAMERA%", "Gate %FILE%"));
    }
    void TearDown() override { ZUMTSzHashFree(set_); }

    TempRoot root_;
    ZUMTSZHASH* set_ = nullptr;
};

} // namespace

TEST_F(Texts, MarkersAreReplacedInOnePass)
{
    char subject[64];
    char body[64];
    ASSERT_EQ(0, KYVOMailReadByTagAndConvert("enu", "EK_A", subject, sizeof(subject), body,
                                             sizeof(body), &set_));
    EXPECT_STREQ("On Gate %FILE%", subject);
    // The % after 100 begins no known marker and stays, as does %FILE%, which has no value in the
    // hash. The backslash and n in the file become a line feed.
    EXPECT_STREQ("100% of Gate %FILE%\nby %FILE%", body);

    char text[8];
    ASSERT_EQ(0, KYVOSmsReadByTagAndConvert("enu", "EK_SMS_A", text, sizeof(text), &set_));
    // The buffer of 8 holds 7 characters and the ending zero; a text cut to fit still counts as
    // success.
    EXPECT_STREQ("Gate %F", text);
}

TEST_F(Texts, UnknownLanguagesTagsAndPathsAreRefused)
{
    char subject[64];
    char body[64];
    // A file of the same name outside the texts folder, with a different subject, so that reading
    // the wrong one would show.
    ASSERT_TRUE(WriteFile(root_.Sub("enu.conf"), "[EK_A]\nsubject = s\nbody = b\n"));
    for (const char* lang : {"deu", "../enu", "", "e/n"})
        EXPECT_EQ(-1, KYVOMailReadByTagAndConvert(lang, "EK_A", subject, 64, body, 64, &set_)) << lang;
    EXPECT_EQ(-1, KYVOMailReadByTagAndConvert("enu", "EK_B", subject, 64, body, 64, &set_));
    // An SMS tag has no subject.
    EXPECT_EQ(-1, KYVOMailReadByTagAndConvert("enu", "EK_SMS_A", subject, 64, body, 64, &set_));
    // Without a hash the text is returned with its markers in place.
    EXPECT_EQ(0, KYVOMailReadByTagAndConvert("enu", "EK_A", subject, 64, body, 64, nullptr));
    EXPECT_STREQ("On %CAMERA%", subject);
}
