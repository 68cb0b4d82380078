/*
 * Checks that EKLog records one entry per call, with a level chosen from the type alone, and that
 * the diagnostic macros put unit, line and function in front of a formatted message. Both write to
 * recorders shared by the whole process. A test that reads one therefore clears it, makes its
 * calls, and only then takes the entries.
 */
#include "foundation/eklog.h"

#include "foundation/ekdiag.h"
#include "platform/kyvolog.h"
#include "platform/syslogsink.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

TEST(EKLog, LevelFollowsTheType)
{
    // The last row includes 0 and 0xFFFFFFFF, the two ends of the range: they also get level 1,
    // and EKLog still returns 0 for them.
    struct Case {
        unsigned int type;
        int level;
    } cases[] = {
        {0x13300006, 1}, {0x13300007, 1}, {0x13300012, 1}, {0x13300013, 1},
        {0x13300023, 1}, {0x13300038, 1}, {0x13300039, 1},
        {0x13300014, 3}, {0x13300019, 3}, {0x13300028, 3}, {0x13300034, 3},
        {0x13300027, 2}, {0x13300029, 2},
        {0x13300015, 1}, {0x13300026, 1}, {0x00000000, 1}, {0xFFFFFFFF, 1},
    };
    for (const Case& c : cases) {
        KYVOLogClear();
        EXPECT_EQ(0, EKLog(static_cast<EK_LOG_TYPE>(c.type), "", "", "", ""));
        std::vector<KYVOLogEntry> entries = KYVOLogRecent();
        ASSERT_EQ(1u, entries.size());
        EXPECT_EQ(c.level, entries[0].level) << std::hex << c.type;
        EXPECT_EQ(c.level, EKLogLevel(c.type));
        EXPECT_EQ(c.type, entries[0].type);
        EXPECT_EQ(8, entries[0].facility);
    }
}

TEST(EKLog, PassesItsTextsUnchangedAndInOrder)
{
    KYVOLogClear();
    EXPECT_EQ(0, EKLog(EK_LOG_ROTATE_BY_SIZE, "Lobby cam", "12", "", ""));
    // Quote, backslash, percent signs and a two-byte UTF-8 letter must arrive as they are: the
    // texts are neither escaped nor used as a format.
    EXPECT_EQ(0, EKLog(EK_LOG_EVENT_DELETE, "a'b\\c %s %m", "\xC3\xA9", "third", "fourth"));
    std::vector<KYVOLogEntry> entries = KYVOLogRecent();
    ASSERT_EQ(2u, entries.size());
    EXPECT_EQ(EK_LOG_ROTATE_BY_SIZE, entries[0].type);
    EXPECT_EQ("Lobby cam", entries[0].args[0]);
    EXPECT_EQ("12", entries[0].args[1]);
    EXPECT_EQ("", entries[0].args[2]);
    EXPECT_EQ("", entries[0].args[3]);
    EXPECT_EQ("a'b\\c %s %m", entries[1].args[0]);
    EXPECT_EQ("\xC3\xA9", entries[1].args[1]);
    EXPECT_EQ("third", entries[1].args[2]);
    EXPECT_EQ("fourth", entries[1].args[3]);
}

TEST(EKLog, TypeValues)
{
    EXPECT_EQ(0x13300006u, EK_LOG_CAMERA_ADD);
    EXPECT_EQ(0x13300007u, EK_LOG_CAMERA_DELETE);
    EXPECT_EQ(0x13300012u, EK_LOG_ROTATE_BY_DATE);
    EXPECT_EQ(0x13300013u, EK_LOG_ROTATE_BY_SIZE);
    EXPECT_EQ(0x13300023u, EK_LOG_EVENT_DELETE);
    EXPECT_EQ(0x13300038u, EK_LOG_PELQUA_ADD);
    EXPECT_EQ(0x13300039u, EK_LOG_PELQUA_DELETE);
    EXPECT_EQ(4u, sizeof(EK_LOG_TYPE));
}

namespace {
int DiagnoseHere()
{
    // Keep this directly above the return: __LINE__ - 1 there must name this line.
    EKLOGERR("Value %d of %s", 7, "camera");
    return __LINE__ - 1;
}
} // namespace

TEST(EKDiag, LineHasUnitLineAndBareFunction)
{
    EKPlatformSyslogClear();
    int line = DiagnoseHere();
    std::vector<EKSyslogLine> lines = EKPlatformSyslogRecent();
    ASSERT_EQ(1u, lines.size());
    EXPECT_EQ(LOG_ERR, lines[0].priority);
    EXPECT_EQ("eklog_test:" + std::to_string(line) + ":DiagnoseHere(): Value 7 of camera",
              lines[0].text);
}

TEST(EKDiag, PercentMExpandsTheCurrentErrno)
{
    EKPlatformSyslogClear();
    errno = ENOENT;
    EKSYSLOG(LOG_WARNING, "open failed: %m");
    EXPECT_EQ(ENOENT, errno);  // the caller's errno survives the line
    // A second, different errno shows that %m is looked up for each message; it takes no argument,
    // so the 3 belongs to %d.
    errno = EACCES;
    EKLOGWARN("%d %m", 3);
    std::vector<EKSyslogLine> lines = EKPlatformSyslogRecent();
    ASSERT_EQ(2u, lines.size());
    EXPECT_EQ(LOG_WARNING, lines[0].priority);
    EXPECT_NE(std::string::npos, lines[0].text.find(std::string("(): open failed: ") + strerror(ENOENT)));
    EXPECT_NE(std::string::npos, lines[1].text.find(std::string("(): 3 ") + strerror(EACCES)));
    // No newline is added to a message that has none.
    EXPECT_EQ(lines[0].text.back(), strerror(ENOENT)[strlen(strerror(ENOENT)) - 1]);
}

TEST(EKDiag, LongMessageIsCutNotOverrun)
{
    EKPlatformSyslogClear();
    std::string big(10000, 'z');
    EKLOGERR("%s", big.c_str());
    std::vector<EKSyslogLine> lines = EKPlatformSyslogRecent();
    ASSERT_EQ(1u, lines.size());
    EXPECT_LT(lines[0].text.size(), big.size());
    // The cut falls at the end of the text, so the prefix that locates the message is still there.
    EXPECT_EQ(0u, lines[0].text.find("eklog_test:"));
}
