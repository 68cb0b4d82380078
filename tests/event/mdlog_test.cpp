/*
 * Checks the level log kept beside a recording: the bytes the writer leaves, the values and
 * threshold read back, and the slots worked out from an event's times and frame count. The fixture
 * provides a camera folder with one video, and its helpers build expected headers, write logs and
 * make events to match. A log object keeps values in memory and writes the rest when it is
 * destroyed, so the writers are closed by a block or a helper's return before the complete log is
 * read.
 */
#include "event/mdlog.h"

#include "event/event.h"
#include "platform/kyvoea.h"
#include "support/temproot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sys/stat.h>
#include <vector>

namespace {

class LevelLog : public testing::Test {
protected:
    void SetUp() override
    {
        folder = root.Sub("cam");
        ASSERT_TRUE(WriteFile(root.Sub("x"), ""));
        mkdir(folder.c_str(), 0755);
        mkdir((folder + "/p").c_str(), 0755);
        file = folder + "/p/a.avi";
        ASSERT_TRUE(WriteFile(file, "video"));
    }
    std::string Stream(EVENT_LOG_TYPE type = EVENT_LOG_MOTION)
    {
        return ReadFile(KYVOEAStreamPath(file, type == EVENT_LOG_MOTION ? "KYVOEK:MOTION.log"
                                                                         : "KYVOEK:IO.log"));
    }
    // Lays a value out as four bytes, lowest first, whatever the order of the host: 20 becomes 14
    // 00 00 00 in hex.
    static std::string Word(uint32_t value)
    {
        std::string out(4, '\0');
        for (int i = 0; i < 4; ++i)
            out[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
        return out;
    }
    // The 28 bytes that open a log, as seven words. The first, with all bits set, tells this form
    // from the older one, which has no header.
    static std::string Header(int first, int last, int perSample, int threshold, int count)
    {
        return Word(0xFFFFFFFFu) + Word(1) + Word(first) + Word(last) + Word(perSample) +
               Word(threshold) + Word(count);
    }
    // Writes one sample per second at threshold 20: {9, 8} gets the times 100 and 101. The log is
    // destroyed on return, so the values are in the stream by then.
    void Write(const std::vector<int>& values, long firstTime = 100)
    {
        EventLog log(EVENT_LOG_MOTION, file, 20, 1);
        long t = firstTime;
        for (int v : values) {
            int value = v;
            ASSERT_EQ(0, log.WriteLevel(t++, &value, 1));
        }
    }
    // An event of frames values written as levels.
    Event MakeEvent(long start, long stop, const std::vector<int>& levels)
    {
        // The samples are timed from 100 on whatever start and stop say, so slots that come out
        // right must rest on the event's own times and frame count.
        Write(levels);
        Event event;
        // Relative to the camera folder, which the tests pass to GetMotionLevel separately.
        event.SetPath("p/a.avi");
        event.SetStartTime(start);
        event.SetEndTime(stop);
        event.SetFrameCount(static_cast<int>(levels.size()));
        return event;
    }

    TempRoot root;
    std::string folder;
    std::string file;
};

} // namespace

TEST_F(LevelLog, AWriterWithoutSamplesLeavesTheBareHeader)
{
    {
        EventLog log(EVENT_LOG_IO, file, 35, 2);
    }
    // Values per sample and threshold are known at construction; the times and the count stay 0
    // without a sample.
    EXPECT_EQ(Header(0, 0, 2, 35, 0), Stream(EVENT_LOG_IO));
    EXPECT_EQ("", Stream(EVENT_LOG_MOTION));
}

TEST_F(LevelLog, ValuesAreBufferedInBlocksOf4096AndKeepTheirLowByte)
{
    {
        EventLog log(EVENT_LOG_MOTION, file, 20, 1);
        for (int i = 0; i < 4096; ++i) {
            // 300 is 256 + 44 and keeps 44; -1 keeps 255.
            int value = i == 0 ? 300 : (i == 1 ? -1 : 7);
            ASSERT_EQ(0, log.WriteLevel(1000 + i, &value, 1));
        }
        // A block that has just become full is still held back, so only the header is there. The
        // 4097th value pushes the block out and stays in memory itself.
        EXPECT_EQ(28u, Stream().size());
        int value = 9;
        ASSERT_EQ(0, log.WriteLevel(9999, &value, 1));
        EXPECT_EQ(28u + 4096u, Stream().size());
        int two[2] = {1, 2};
        // The log was opened for one value per sample. The header checked below still ends at time
        // 9999 with a count of 4097, so the refused call left no trace.
        EXPECT_EQ(-1, log.WriteLevel(5, two, 2));
    }
    std::string stream = Stream();
    ASSERT_EQ(28u + 4097u, stream.size());
    EXPECT_EQ(Header(1000, 9999, 1, 20, 4097), stream.substr(0, 28));
    EXPECT_EQ(44, static_cast<unsigned char>(stream[28]));
    EXPECT_EQ(255, static_cast<unsigned char>(stream[29]));
    EXPECT_EQ(9, static_cast<unsigned char>(stream[28 + 4096]));
}

// The header's seconds are 32-bit: a sample past 2038 is refused, not
// written wrapped to 1901, and the samples before it stay as they were.
TEST_F(LevelLog, ASampleTimeBeyondTheHeadersSecondsIsRefused)
{
    const time_t k2040 = static_cast<time_t>(2208988800LL);
    {
        EventLog log(EVENT_LOG_MOTION, file, 20, 1);
        int value = 5;
        // The largest signed 32-bit number of seconds, which is still accepted.
        ASSERT_EQ(0, log.WriteLevel(2147483647, &value, 1));
        EXPECT_EQ(-1, log.WriteLevel(k2040, &value, 1));
    }
    EXPECT_EQ(Header(2147483647, 2147483647, 1, 20, 1), Stream().substr(0, 28));
}

TEST_F(LevelLog, ReadBackAndRewritesOverALongerLog)
{
    Write({1, 2, 3, 4, 5});
    Write({9, 8});
    std::string stream = Stream();
    EXPECT_EQ(Header(100, 101, 1, 20, 2), stream.substr(0, 28));
    // The shorter second log does not cut the stream: three bytes of the first remain after its
    // two values. Readers have to go by the count in the header, not by the size.
    EXPECT_EQ(28u + 5u, stream.size());
    unsigned char levels[8] = {};
    int threshold = -1;
    EXPECT_EQ(2, FetchMotionLevel(levels, 2, file, threshold, EVENT_LOG_MOTION));
    EXPECT_EQ(20, threshold);
    EXPECT_EQ(9, levels[0]);
    EXPECT_EQ(8, levels[1]);
    threshold = -1;
    // Three values are asked for and the header counts two. The call fails, yet the threshold is
    // already set, so a caller must not take a changed threshold for success.
    EXPECT_EQ(-1, FetchMotionLevel(levels, 3, file, threshold, EVENT_LOG_MOTION));
    EXPECT_EQ(20, threshold);
    EXPECT_EQ(-1, FetchMotionLevel(levels, 2, file, threshold, EVENT_LOG_IO));
}

TEST_F(LevelLog, TwoValuesPerSampleHandOutOnlyTheThreshold)
{
    {
        EventLog log(EVENT_LOG_MOTION, file, 33, 2);
        int values[2] = {1, 2};
        ASSERT_EQ(0, log.WriteLevel(1, values, 2));
    }
    unsigned char levels[4];
    int threshold = 0;
    // Two bytes are stored and two are asked for, so the amount is not what makes this fail:
    // values are handed out only from logs with one value per sample.
    EXPECT_EQ(-1, FetchMotionLevel(levels, 2, file, threshold, EVENT_LOG_MOTION));
    EXPECT_EQ(33, threshold);
}

TEST_F(LevelLog, OlderFormGivesItsThresholdAndNoValues)
{
    std::string sidecar = KYVOEAStreamPath(file, "KYVOEK:MOTION.log");
    // The older logs are written here by hand, without a writer to create the folder of the
    // stream.
    mkdir((folder + "/p/@eaDir").c_str(), 0755);
    // Without the marker, the fifth byte gives the threshold: 30 reads as 70, which is 100 - 30,
    // while 0 or a missing byte reads as 0.
    struct Case {
        std::string bytes;
        int threshold;
    } cases[] = {
        {std::string("\1\2\3\4", 4) + char(30), 70},
        {std::string("\1\2\3\4", 4) + char(0), 0},
        {std::string("\1\2\3\4", 4), 0},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(WriteFile(sidecar, c.bytes));
        int threshold = -1;
        unsigned char levels[1];
        // Asking for no values is how a caller gets the threshold alone; asking for even one fails
        // on this form.
        EXPECT_EQ(0, FetchMotionLevel(levels, 0, file, threshold, EVENT_LOG_MOTION));
        EXPECT_EQ(c.threshold, threshold);
        EXPECT_EQ(-1, FetchMotionLevel(levels, 1, file, threshold, EVENT_LOG_MOTION));
    }
    // Cut short after the marker: a failure.
    ASSERT_TRUE(WriteFile(sidecar, Word(0xFFFFFFFFu) + "ab"));
    int threshold = 0;
    EXPECT_EQ(-1, FetchMotionLevel(nullptr, 0, file, threshold, EVENT_LOG_MOTION));
}

TEST_F(LevelLog, SlotsMarkTheirFirstHit)
{
    // 120 frames over 60 seconds are 2 per second, so an interval of 25 seconds takes 50 frames:
    // the slots are 0-49, 50-99 and 100-119. A level of 20 equals the threshold and already counts
    // as a hit.
    std::vector<int> levels(120, 0);
    levels[49] = 20;   // slot 0's last frame
    levels[100] = 25;  // slot 2's first
    Event event = MakeEvent(100, 160, levels);
    unsigned char slots[8] = {};
    EXPECT_EQ(3, GetMotionLevel(event, folder, 25, slots, 8, EVENT_LOG_MOTION));
    EXPECT_EQ(std::vector<int>({1, 0, 1}), std::vector<int>(slots, slots + 3));
    // Three slots are needed and there is room for two: the call fails instead of filling what
    // fits.
    EXPECT_EQ(-1, GetMotionLevel(event, folder, 25, slots, 2, EVENT_LOG_MOTION));
    EXPECT_EQ(-1, GetMotionLevel(event, folder, -1, slots, 8, EVENT_LOG_MOTION));
    EXPECT_EQ(-1, GetMotionLevel(event, folder, 25, slots, 0, EVENT_LOG_MOTION));
}

TEST_F(LevelLog, APartialFirstSlot)
{
    // Start 110, stop 160, interval 25, 100 frames: slots 0-29, 30-79, 80-99.
    std::vector<int> levels(100, 0);
    // Slots are cut at multiples of the interval, not counted from the start. From 110 to 125 is
    // 15 seconds, at 2 frames per second 30 frames, so frame 30 opens slot 1 and frame 29 closes
    // slot 0.
    levels[30] = 99;
    Event event = MakeEvent(110, 160, levels);
    unsigned char slots[4] = {};
    EXPECT_EQ(3, GetMotionLevel(event, folder, 25, slots, 4, EVENT_LOG_MOTION));
    EXPECT_EQ(std::vector<int>({0, 1, 0}), std::vector<int>(slots, slots + 3));
    levels.assign(100, 0);
    levels[29] = 99;
    event = MakeEvent(110, 160, levels);
    // Marks left by the previous call could otherwise pass for new ones.
    std::fill(slots, slots + 4, 0);
    EXPECT_EQ(3, GetMotionLevel(event, folder, 25, slots, 4, EVENT_LOG_MOTION));
    EXPECT_EQ(std::vector<int>({1, 0, 0}), std::vector<int>(slots, slots + 3));
}

TEST_F(LevelLog, EdgeSlotCases)
{
    // 10 frames over 3 s, interval 1: frame 9 lies outside every slot.
    std::vector<int> levels(10, 0);
    // 10 / 3 gives 3 whole frames per second, so the three slots cover frames 0-8.
    levels[9] = 99;
    Event event = MakeEvent(0, 3, levels);
    unsigned char slots[16] = {};
    EXPECT_EQ(3, GetMotionLevel(event, folder, 1, slots, 16, EVENT_LOG_MOTION));
    EXPECT_EQ(std::vector<int>({0, 0, 0}), std::vector<int>(slots, slots + 3));
    // One slot per frame; too short an array fails.
    std::fill(slots, slots + 16, 0);
    EXPECT_EQ(10, GetMotionLevel(event, folder, 0, slots, 16, EVENT_LOG_MOTION));
    // With a slot of its own, the frame that no slot covered above is now marked.
    EXPECT_EQ(1, slots[9]);
    EXPECT_EQ(-1, GetMotionLevel(event, folder, 0, slots, 9, EVENT_LOG_MOTION));
    // Equal times count as one second; threshold 0 marks every covered slot.
    {
        EventLog log(EVENT_LOG_MOTION, file, 0, 1);
        for (int i = 0; i < 4; ++i) {
            int zero = 0;
            log.WriteLevel(i, &zero, 1);
        }
    }
    // The event is changed by hand because MakeEvent would write the log again with threshold 20.
    event.SetStartTime(50);
    event.SetEndTime(50);
    event.SetFrameCount(4);
    std::fill(slots, slots + 16, 0);
    EXPECT_EQ(1, GetMotionLevel(event, folder, 1, slots, 16, EVENT_LOG_MOTION));
    EXPECT_EQ(1, slots[0]);
    // A huge frame count and interval do not overflow the slot arithmetic.
    event.SetStartTime(0);
    event.SetEndTime(2000000000);
    event.SetFrameCount(4);
    // The interval times the frame count is 8000000000, more than 32 bits hold. The event is
    // exactly one interval long, so one slot must come out.
    EXPECT_EQ(1, GetMotionLevel(event, folder, 2000000000, slots, 16, EVENT_LOG_MOTION));
}

TEST_F(LevelLog, AMissingFileOrStreamFails)
{
    EventLog none(EVENT_LOG_MOTION, root.Sub("missing.avi"), 1, 1);
    int value = 1;
    // The constructor has no way to return an error, so a missing video shows at the first write.
    EXPECT_EQ(-1, none.WriteLevel(1, &value, 1));
    unsigned char levels[1];
    int threshold = 0;
    // Here the video exists, but no log was ever written for it.
    EXPECT_EQ(-1, FetchMotionLevel(levels, 1, file, threshold, EVENT_LOG_MOTION));
}
