// The JPEG helpers on any bytes: the frame check, the header check, and a
// whole decode through the memory source and the returning error exit.
#include "stream/jpegutils.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

void Quiet(j_common_ptr) {}

// Big enough for camera frames, small enough that mangled sizes stay cheap.
const uint64_t kMaxPixels = 2048 * 2048;

void Decode(const uint8_t* data, size_t size)
{
    jpeg_decompress_struct cinfo;
    JpegErrorMgr jerr;
    SetJpegExit(&cinfo.err, &jerr);
    jerr.pub.output_message = Quiet;
    jpeg_CreateDecompress(&cinfo, JPEG_LIB_VERSION, sizeof(cinfo));
    std::vector<unsigned char> row;
    if (setjmp(jerr.setjmpBuffer)) {
        jpeg_destroy_decompress(&cinfo);
        return;
    }
    JpegMemSrc(&cinfo, data, static_cast<int32_t>(size));
    if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK ||
        uint64_t(cinfo.image_width) * cinfo.image_height > kMaxPixels) {
        jpeg_destroy_decompress(&cinfo);
        return;
    }
    jpeg_start_decompress(&cinfo);
    row.resize(size_t(cinfo.output_width) * cinfo.output_components);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW rows[1] = {row.data()};
        jpeg_read_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 24)) {
        return 0;
    }
    const int32_t length = static_cast<int32_t>(size);
    CheckMjpegFormat(data, length);
    int width = 640;
    int height = 480;
    CheckJpegResolution(data, length, &width, &height);
    Decode(data, size);
    return 0;
}
