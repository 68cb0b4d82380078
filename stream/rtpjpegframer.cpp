/*
 * Turns RTP/JPEG fragments into a complete baseline JPEG in the caller's buffer. Feed drives it:
 * the fragment at offset 0 goes through Start, which writes the headers, and later fragments only
 * append scan data through Put until the marker bit closes the frame. The frame lives in out
 * between calls while written_ and nextOffset_ track progress, so a caller has to pass the same
 * buffer until the frame ends or is dropped. Quantization tables outlive frames, because later
 * ones may refer to them.
 */
#include "stream/rtpjpegframer.h"

#include <cstdio>
#include <cstring>
#include <mutex>

#include <jpeglib.h>

namespace {

// Zigzag position to natural position: DQT segments list a table in zigzag order.
const int kNaturalOrder[64] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
    12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
    35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
    58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// In DHT layout: bits[i] is the number of codes of length i + 1, values holds their symbols by
// rising code length, and count is the sum of bits.
struct HuffTable {
    uint8_t bits[16];
    uint8_t values[256];
    int count;
};

// The standard tables of the JPEG standard (Annex K), which RFC 2435 frames
// always use; taken from libjpeg rather than copied out by hand.
struct StandardTables {
    HuffTable lumDc, lumAc, chmDc, chmAc;
};

void CopyHuff(const JHUFF_TBL* table, HuffTable& out)
{
    out.count = 0;
    for (int i = 0; i < 16; ++i) {
        // libjpeg leaves bits[0] unused and counts codes of length k in bits[k], hence the shift
        // by one.
        out.bits[i] = table->bits[i + 1];
        out.count += table->bits[i + 1];
    }
    if (out.count > 256)
        out.count = 256;
    memcpy(out.values, table->huffval, static_cast<size_t>(out.count));
}

void SilentError(j_common_ptr) {}

const StandardTables& Standard()
{
    static StandardTables tables;
    static std::once_flag once;
    // call_once lets framers on several threads share the one static copy; after the first call
    // the tables are only read.
    std::call_once(once, [] {
        jpeg_compress_struct cinfo;
        jpeg_error_mgr error;
        cinfo.err = jpeg_std_error(&error);
        error.output_message = SilentError;
        jpeg_create_compress(&cinfo);
        cinfo.in_color_space = JCS_RGB;
        cinfo.input_components = 3;
        // jpeg_set_defaults installs the standard Huffman tables in the compressor, so no image
        // has to be compressed to read them.
        jpeg_set_defaults(&cinfo);
        CopyHuff(cinfo.dc_huff_tbl_ptrs[0], tables.lumDc);
        CopyHuff(cinfo.ac_huff_tbl_ptrs[0], tables.lumAc);
        CopyHuff(cinfo.dc_huff_tbl_ptrs[1], tables.chmDc);
        CopyHuff(cinfo.ac_huff_tbl_ptrs[1], tables.chmAc);
        jpeg_destroy_compress(&cinfo);
    });
    return tables;
}

// The scaled tables of Q 1..99 (RFC 2435, section 4.2), in zigzag order.
void ScaledTables(int q, uint8_t* tables)
{
    static std::mutex lock;
    std::lock_guard<std::mutex> guard(lock);
    jpeg_compress_struct cinfo;
    jpeg_error_mgr error;
    cinfo.err = jpeg_std_error(&error);
    error.output_message = SilentError;
    jpeg_create_compress(&cinfo);
    cinfo.in_color_space = JCS_RGB;
    cinfo.input_components = 3;
    jpeg_set_defaults(&cinfo);
    // TRUE forces baseline, which limits entries to 255, so the narrowing to a byte below loses
    // nothing. libjpeg keeps quantval in natural order, while DQT needs zigzag.
    jpeg_set_quality(&cinfo, q, TRUE);
    for (int t = 0; t < 2; ++t) {
        for (int i = 0; i < 64; ++i)
            tables[t * 64 + i] =
                static_cast<uint8_t>(cinfo.quant_tbl_ptrs[t]->quantval[kNaturalOrder[i]]);
    }
    jpeg_destroy_compress(&cinfo);
}

size_t PutHuff(uint8_t* p, const HuffTable& table, int tableClass, int id)
{
    // The segment length counts itself (2), the class and id byte (1), the 16 counts and the
    // symbols, but not the marker. With 12 symbols it is 31, and 33 bytes are written.
    size_t length = 3 + 16 + static_cast<size_t>(table.count);
    p[0] = 0xFF;
    p[1] = 0xC4;
    p[2] = static_cast<uint8_t>(length >> 8);
    p[3] = static_cast<uint8_t>(length);
    p[4] = static_cast<uint8_t>((tableClass << 4) | id);
    memcpy(p + 5, table.bits, 16);
    memcpy(p + 21, table.values, static_cast<size_t>(table.count));
    return length + 2;
}

} // namespace

void EKRtpJpegFramer::SetDefaultSize(int width, int height)
{
    defaultWidth_ = width;
    defaultHeight_ = height;
}

void EKRtpJpegFramer::Reset()
{
    inFrame_ = false;
}

void EKRtpJpegFramer::Put(const uint8_t* data, size_t size, uint8_t* out, unsigned capacity)
{
    if (written_ < capacity) {
        size_t room = capacity - written_;
        memcpy(out + written_, data, size < room ? size : room);
    }
    // Grows by the full size even when the copy was cut, so later pieces can't land in a gap. With
    // capacity 10 and 8 written, a 5-byte piece copies 2 and leaves written_ at 13.
    written_ += size;
}

// Writes the headers of a frame from its first packet; headerEnd is where the
// scan data begin in the payload.
bool EKRtpJpegFramer::Start(const uint8_t* payload, size_t size, size_t& headerEnd,
                            uint8_t* out, unsigned capacity)
{
    int type = payload[4];
    int q = payload[5];
    // Sizes travel in units of 8 pixels: a byte of 80 means 640.
    int width = payload[6] * 8;
    int height = payload[7] * 8;
    if (width == 0)
        width = defaultWidth_;
    if (height == 0)
        height = defaultHeight_;
    if (width <= 0 || height <= 0 || width > 65535 || height > 65535)
        return false;
    size_t pos = 8;
    int restartInterval = 0;
    // Types 64 to 127 are types 0 to 63 with a 4-byte restart header after the main one. Its first
    // two bytes are the interval, which must reach the decoder as a DRI segment.
    if (type >= 64 && type <= 127) {
        if (size < pos + 4)
            return false;
        restartInterval = (payload[pos] << 8) | payload[pos + 1];
        pos += 4;
        type -= 64;
    }
    if (type != 0 && type != 1)
        return false;

    uint8_t tables[128];
    if (q >= 128) {
        if (size < pos + 4)
            return false;
        int precision = payload[pos + 1];
        size_t length = (static_cast<size_t>(payload[pos + 2]) << 8) | payload[pos + 3];
        pos += 4;
        if (length == 0) {
            // Length 0 refers to tables sent earlier under the same Q. Q 255 can't be reused this
            // way, since its tables may change from frame to frame.
            if (cachedQ_ != q || q == 255)
                return false;
            memcpy(tables, cachedTables_, sizeof(tables));
        } else {
            // 16-bit tables are not baseline; no camera sends them.
            if (precision != 0 || size < pos + length || (length != 64 && length != 128))
                return false;
            memcpy(tables, payload + pos, 64);
            // A single 64-byte table serves both luminance and chrominance.
            memcpy(tables + 64, payload + pos + (length == 128 ? 64 : 0), 64);
            pos += length;
            cachedQ_ = q;
            memcpy(cachedTables_, tables, sizeof(tables));
        }
    } else {
        // Scaling goes through a libjpeg compressor, so the result is kept until Q changes.
        if (q != scaledQ_) {
            ScaledTables(q == 0 ? 1 : q, scaledTables_);
            scaledQ_ = q;
        }
        memcpy(tables, scaledTables_, sizeof(tables));
    }
    headerEnd = pos;

    const StandardTables& huff = Standard();
    // With the standard tables of 12 and 162 symbols the headers take at most 611 bytes: 2 + 138 +
    // 6 + 19 + 432 + 14.
    uint8_t header[1024];
    uint8_t* p = header;
    *p++ = 0xFF;
    *p++ = 0xD8;
    for (int t = 0; t < 2; ++t) {
        const uint8_t segment[5] = {0xFF, 0xDB, 0, 67, static_cast<uint8_t>(t)};
        memcpy(p, segment, 5);
        memcpy(p + 5, tables + t * 64, 64);
        p += 69;
    }
    if (restartInterval) {
        const uint8_t dri[6] = {0xFF, 0xDD, 0, 4, static_cast<uint8_t>(restartInterval >> 8),
                                static_cast<uint8_t>(restartInterval)};
        memcpy(p, dri, 6);
        p += 6;
    }
    // Type 0 is 4:2:2 (luminance sampling 2x1) and type 1 is 4:2:0 (2x2). Luminance uses
    // quantization table 0, both chrominance components table 1.
    const uint8_t sof[19] = {0xFF, 0xC0, 0, 17, 8,
                             static_cast<uint8_t>(height >> 8), static_cast<uint8_t>(height),
                             static_cast<uint8_t>(width >> 8), static_cast<uint8_t>(width),
                             3,
                             0, static_cast<uint8_t>(type == 0 ? 0x21 : 0x22), 0,
                             1, 0x11, 1,
                             2, 0x11, 1};
    memcpy(p, sof, sizeof(sof));
    p += sizeof(sof);
    p += PutHuff(p, huff.lumDc, 0, 0);
    p += PutHuff(p, huff.lumAc, 1, 0);
    p += PutHuff(p, huff.chmDc, 0, 1);
    p += PutHuff(p, huff.chmAc, 1, 1);
    const uint8_t sos[14] = {0xFF, 0xDA, 0, 12, 3, 0, 0x00, 1, 0x11, 2, 0x11, 0, 63, 0};
    memcpy(p, sos, sizeof(sos));
    p += sizeof(sos);
    written_ = 0;
    Put(header, static_cast<size_t>(p - header), out, capacity);
    return true;
}

bool EKRtpJpegFramer::Feed(const uint8_t* payload, size_t size, uint32_t timestamp,
                           bool marker, uint8_t* out, unsigned capacity, unsigned& length)
{
    if (size < 8) {
        inFrame_ = false;
        return false;
    }
    uint32_t offset = (static_cast<uint32_t>(payload[1]) << 16) |
                      (static_cast<uint32_t>(payload[2]) << 8) | payload[3];
    size_t dataStart = 8;
    if (offset == 0) {
        // Offset 0 begins a new frame even if the last one never ended; Start rewinds written_, so
        // the unfinished bytes are overwritten. If Start fails, inFrame_ stays false and the
        // remaining fragments are refused.
        inFrame_ = Start(payload, size, dataStart, out, capacity);
        timestamp_ = timestamp;
        nextOffset_ = 0;
        if (!inFrame_)
            return false;
    } else {
        // Offsets count scan bytes only, without payload headers. After fragments of 1000 and 1000
        // bytes the next must say 2000; a gap, a repeat or another timestamp drops the whole
        // frame.
        if (!inFrame_ || timestamp != timestamp_ || offset != nextOffset_) {
            inFrame_ = false;
            return false;
        }
        int type = payload[4];
        if (type >= 64 && type <= 127)
            dataStart += 4;
        if (size < dataStart) {
            inFrame_ = false;
            return false;
        }
    }
    size_t data = size - dataStart;
    Put(payload + dataStart, data, out, capacity);
    nextOffset_ += static_cast<uint32_t>(data);
    if (!marker)
        return false;
    inFrame_ = false;
    // Cameras may or may not end the scan with EOI; a frame always gets one.
    bool hasEnd = written_ >= 2 && written_ <= capacity && out[written_ - 2] == 0xFF &&
                  out[written_ - 1] == 0xD9;
    if (!hasEnd) {
        const uint8_t eoi[2] = {0xFF, 0xD9};
        Put(eoi, 2, out, capacity);
    }
    // written_ may exceed capacity, so a cut frame reports exactly capacity and may lack its EOI.
    length = static_cast<unsigned>(written_ < capacity ? written_ : capacity);
    return true;
}
