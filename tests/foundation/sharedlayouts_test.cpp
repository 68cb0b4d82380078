// The layouts other processes and files share, described as text and held
// against one record made on x86-64: every build (the 32-bit ARM one under
// emulation too) must give the same text, byte for byte.
#include "event/mdlog.h"
#include "platform/kyvoea.h"
#include "platform/vresk.h"
#include "service/ekcmd.h"
#include "stream/mjpegaviwriter.h"
#include "stream/streambuffer.h"
#include "support/temproot.h"
#include "view/pqctrlapi.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

namespace {

// Expands to a string literal first and an offset last, so it works only inside a chain of <<:
// EK_FIELD(NASINFO, type) writes " type@" and then the offset.
#define EK_FIELD(type, field) " " #field "@" << offsetof(type, field)

// FNV-1a, enough to tell two byte strings apart in a one-line record.
std::string Digest(const std::string& bytes)
{
    uint64_t hash = 1469598103934665603ULL;
    // The bytes must be read as unsigned: plain char is signed on x86-64 but unsigned on ARM, so
    // 0xFF would be sign-extended on one and give the two builds different digests.
    for (unsigned char c : bytes) {
        hash ^= c;
        hash *= 1099511628211ULL;
    }
    std::ostringstream out;
    // The size goes out before std::hex, which stays set on the stream; seven bytes therefore
    // begin "7:" in decimal, and the hash follows in hex.
    out << bytes.size() << ":" << std::hex << hash;
    return out.str();
}

// Builds the text line by line in the order of the record, so a moved line or a changed space
// fails the test as surely as a moved field. The temporary path itself is never written, only
// digests of what the files hold.
std::string Layouts(TempRoot& root)
{
    std::ostringstream out;
    out << "DataUnit " << sizeof(DataUnit) << " fixed=" << DataUnit::LayoutIsFixed() << "\n";
    out << "StreamBuffer " << sizeof(StreamBuffer) << " fixed=" << StreamBuffer::LayoutIsFixed()
        << "\n";
    out << "EventLogHeader " << sizeof(EventLogHeader) << EK_FIELD(EventLogHeader, marker)
        << EK_FIELD(EventLogHeader, version) << EK_FIELD(EventLogHeader, firstTime)
        << EK_FIELD(EventLogHeader, lastTime) << EK_FIELD(EventLogHeader, valuesPerSample)
        << EK_FIELD(EventLogHeader, threshold) << EK_FIELD(EventLogHeader, valueCount) << "\n";
    out << "CMD_COMM " << sizeof(_tag_CMD_COMM) << EK_FIELD(_tag_CMD_COMM, code)
        << EK_FIELD(_tag_CMD_COMM, length) << EK_FIELD(_tag_CMD_COMM, data) << "\n";
    out << "NASINFO " << sizeof(NASINFO) << EK_FIELD(NASINFO, szName) << EK_FIELD(NASINFO, szIdent)
        << EK_FIELD(NASINFO, ipAddress) << EK_FIELD(NASINFO, version) << EK_FIELD(NASINFO, type)
        << EK_FIELD(NASINFO, queryParam) << EK_FIELD(NASINFO, valid) << "\n";
    out << "PQ_CTRL_REQUEST " << sizeof(PQ_CTRL_REQUEST) << EK_FIELD(PQ_CTRL_REQUEST, command)
        << EK_FIELD(PQ_CTRL_REQUEST, argument) << "\n";
    out << "PQ_CTRL_REPLY " << sizeof(PQ_CTRL_REPLY) << EK_FIELD(PQ_CTRL_REPLY, result)
        << EK_FIELD(PQ_CTRL_REPLY, info) << EK_FIELD(PQ_CTRL_REPLY, count)
        << EK_FIELD(PQ_CTRL_REPLY, done) << EK_FIELD(PQ_CTRL_REPLY, status)
        << EK_FIELD(PQ_CTRL_REPLY, lock) << "\n";

    // The AVI headers and the level log as written: the whole files.
    std::string avi = root.Sub("layout.avi");
    MJE_PRIV* handle = nullptr;
    const unsigned char frame[] = {0xFF, 0xD8, 1, 2, 3, 0xFF, 0xD9};
    if (MJE_CreateCompress(&handle, avi.c_str(), 320, 240, 25) == MJE_OK) {
        MJE_WriteFrame(&handle, frame, sizeof(frame));
        // One byte less than the first frame, 6 after 7, so the record covers both an even and an
        // odd frame length.
        MJE_WriteFrame(&handle, frame, sizeof(frame) - 1);
        MJE_FinishCompress(&handle);
    }
    {
        // The inner block ends the log's life before its file is read below. Fixed times and the
        // levels 0, 40 and 80 keep the input the same on every run.
        EventLog log(EVENT_LOG_MOTION, avi, 20, 1);
        for (int i = 0; i < 3; ++i) {
            int value = 40 * i;
            log.WriteLevel(1700000000 + i, &value, 1);
        }
    }
    out << "avi " << Digest(ReadFile(avi)) << "\n";
    out << "levellog " << Digest(ReadFile(KYVOEAStreamPath(avi, "KYVOEK:MOTION.log"))) << "\n";
    return out.str();
}

} // namespace

TEST(SharedLayoutsTest, EveryBuildGivesTheRecordedLayouts)
{
    TempRoot root;
    std::string recorded = ReadFile(EKVANE_SOURCE_DIR "/tests/data/sharedlayouts.txt");
    std::string made = Layouts(root);
    EXPECT_EQ(recorded, made) << "this build's layouts:\n" << made;
}
