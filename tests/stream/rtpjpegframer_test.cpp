/*
 * Checks that EKRtpJpegFramer rebuilds JPEG pictures from RTP payloads. Packetize plays the
 * sender: it takes a finished JPEG apart into scan data and tables and cuts the scan into
 * payloads. The tests pass these to Feed in order, with a timestamp and a flag for the last one,
 * and compare what is in the output buffer once Feed returns true. Lost fragments, a short buffer
 * and malformed payloads are covered too.
 */
#include "stream/rtpjpegframer.h"

#include "support/jpegmaker.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The RTP/JPEG payloads of one picture (RFC 2435), type 1 (4:2:0).
std::vector<std::vector<uint8_t>> Packetize(const std::vector<uint8_t>& jpeg, int width,
                                            int height, int q, size_t fragment)
{
    std::vector<uint8_t> scan = JpegScanData(jpeg);
    std::vector<uint8_t> tables = JpegTables(jpeg);
    std::vector<std::vector<uint8_t>> packets;
    for (size_t offset = 0; offset < scan.size(); offset += fragment) {
        // The 8-byte main header: a type-specific byte, the offset in 24 bits with the high byte
        // first, type, Q, then width and height in units of 8 pixels. Offset 300 is written as 0,
        // 1, 44, and 64x48 as 8, 6. The sizes must therefore be multiples of 8.
        std::vector<uint8_t> p = {0,
                                  static_cast<uint8_t>(offset >> 16),
                                  static_cast<uint8_t>(offset >> 8),
                                  static_cast<uint8_t>(offset),
                                  1,
                                  static_cast<uint8_t>(q),
                                  static_cast<uint8_t>(width / 8),
                                  static_cast<uint8_t>(height / 8)};
        // From Q 128 on the tables travel in the stream, and only the first fragment carries them.
        // Their header is a zero byte, a precision byte of 0 for 8-bit tables and the length in 16
        // bits: 128 bytes of tables give 0, 128.
        if (offset == 0 && q >= 128) {
            p.insert(p.end(), {0, 0, static_cast<uint8_t>(tables.size() >> 8),
                               static_cast<uint8_t>(tables.size())});
            p.insert(p.end(), tables.begin(), tables.end());
        }
        // The last fragment is whatever remains: 130 bytes cut by 60 give 60, 60 and 10.
        size_t n = std::min(fragment, scan.size() - offset);
        p.insert(p.end(), scan.begin() + offset, scan.begin() + offset + n);
        packets.push_back(p);
    }
    return packets;
}

// Below 128 the receiver derives the tables from q, so q and quality must agree. At 255 they come
// with the packets, so the quality can differ from it.
struct FramerCase {
    const char* name;
    int q;        // on the wire
    int quality;  // of the encoder
};

class RtpJpegFramerPictures : public testing::TestWithParam<FramerCase> {};

TEST_P(RtpJpegFramerPictures, ReassembledFrameDecodesToTheSentPicture)
{
    const FramerCase& c = GetParam();
    std::vector<uint8_t> jpeg = MakeJpeg(64, 48, c.quality);
    // Pixels are compared, not bytes: the framer has to write JPEG headers of its own, which may
    // differ from the encoder's although the picture is the same.
    std::vector<uint8_t> expected = DecodePixels(jpeg.data(), jpeg.size());
    ASSERT_FALSE(expected.empty());
    auto packets = Packetize(jpeg, 64, 48, c.q, 60);
    ASSERT_GT(packets.size(), 1u);

    EKRtpJpegFramer framer;
    std::vector<uint8_t> out(1 << 20);
    unsigned length = 0;
    // The second round goes through the same framer with a new timestamp, so anything left over
    // from the first picture would show.
    for (int round = 0; round < 2; ++round) {
        for (size_t i = 0; i < packets.size(); ++i) {
            bool last = i + 1 == packets.size();
            bool done = framer.Feed(packets[i].data(), packets[i].size(), 1000 + round, last,
                                    out.data(), static_cast<unsigned>(out.size()), length);
            // Feed must return true on the last packet and on no earlier one.
            ASSERT_EQ(last, done) << c.name << " packet " << i;
        }
        std::vector<uint8_t> pixels = DecodePixels(out.data(), length);
        EXPECT_EQ(expected, pixels) << c.name << " round " << round;
        // FF D9 is the end marker of a JPEG. The payloads hold only scan data, so the framer has
        // to see to it that the picture ends with it.
        EXPECT_EQ(0xFF, out[length - 2]);
        EXPECT_EQ(0xD9, out[length - 1]);
    }
}

INSTANTIATE_TEST_SUITE_P(Tables, RtpJpegFramerPictures,
                         testing::Values(FramerCase{"standard tables of Q 75", 75, 75},
                                         FramerCase{"standard tables of Q 30", 30, 30},
                                         FramerCase{"tables in band", 255, 90}),
                         [](const testing::TestParamInfo<FramerCase>& info) {
                             // Gives Q75, Q30 and InBand90. GoogleTest wants unique names of
                             // letters and digits, so the descriptive text of the case cannot
                             // serve.
                             return std::string(info.param.q >= 128 ? "InBand" : "Q") +
                                    std::to_string(info.param.quality);
                         });

TEST(RtpJpegFramer, FrameWithAMissingFragmentIsDropped)
{
    std::vector<uint8_t> jpeg = MakeJpeg(64, 48, 75);
    auto packets = Packetize(jpeg, 64, 48, 75, 100);
    // With three or more packets the one left out lies in the middle, so the start and the last
    // packet still arrive and only the gap can give the loss away.
    ASSERT_GT(packets.size(), 2u);
    EKRtpJpegFramer framer;
    std::vector<uint8_t> out(1 << 20);
    unsigned length = 0;
    for (size_t i = 0; i < packets.size(); ++i) {
        if (i == 1)
            continue;
        EXPECT_FALSE(framer.Feed(packets[i].data(), packets[i].size(), 7, i + 1 == packets.size(),
                                 out.data(), static_cast<unsigned>(out.size()), length));
    }
    // The next whole frame comes through.
    bool done = false;
    for (size_t i = 0; i < packets.size(); ++i)
        done = framer.Feed(packets[i].data(), packets[i].size(), 8, i + 1 == packets.size(),
                           out.data(), static_cast<unsigned>(out.size()), length);
    EXPECT_TRUE(done);
    EXPECT_FALSE(DecodePixels(out.data(), length).empty());
}

TEST(RtpJpegFramer, FrameLargerThanTheBufferIsCut)
{
    std::vector<uint8_t> jpeg = MakeJpeg(64, 48, 90);
    auto packets = Packetize(jpeg, 64, 48, 90, 300);
    EKRtpJpegFramer framer;
    // The vector holds 700 bytes, but Feed is told 600. The byte at index 600 keeps its 0xEE only
    // if nothing was written past the stated size.
    std::vector<uint8_t> out(700, 0xEE);
    unsigned length = 0;
    bool done = false;
    for (size_t i = 0; i < packets.size(); ++i)
        done = framer.Feed(packets[i].data(), packets[i].size(), 1, i + 1 == packets.size(),
                           out.data(), 600, length);
    // A cut picture still counts as done, with the length held to the 600 bytes that were offered.
    EXPECT_TRUE(done);
    EXPECT_EQ(600u, length);
    EXPECT_EQ(0xEE, out[600]);
}

TEST(RtpJpegFramer, MalformedPayloadsGiveNoFrame)
{
    EKRtpJpegFramer framer;
    std::vector<uint8_t> out(4096);
    unsigned length = 0;
    const std::vector<std::vector<uint8_t>> payloads = {
        {},
        {0, 0, 0},
        {0, 0, 0, 0, 1, 75, 0, 0},              // no size, none from the description
        {0, 0, 0, 0, 9, 75, 8, 6, 1, 2},        // unknown type
        {0, 0, 0, 0, 1, 255, 8, 6, 0, 0, 0x10}, // table header cut short
        {0, 0, 0, 0, 1, 255, 8, 6, 0, 0, 0, 0}, // tables referred to, none known
        {0, 0, 0, 0, 1, 255, 8, 6, 0, 1, 0, 128, 1, 2}, // 16-bit tables
        {0, 0, 0, 9, 1, 75, 8, 6, 1, 2},        // continuation without a start
    };
    // Each payload is flagged as the last of its picture, so Feed has its chance to finish one.
    // They share a framer and a timestamp, hence what one leaves behind must not help a later one
    // to complete.
    for (const auto& payload : payloads)
        EXPECT_FALSE(framer.Feed(payload.data(), payload.size(), 1, true, out.data(),
                                 static_cast<unsigned>(out.size()), length));
}

} // namespace
