/*
 * Decodes a JPEG from memory row by row with libjpeg and drops the pixels, keeping only the size.
 * A fatal error or a corrupt-data warning leaves libjpeg by longjmp and lands in the one setjmp
 * branch, which frees the decoder and returns false.
 */
#include "support/jpegcheck.h"

#include <csetjmp>
#include <cstdio>
#include <vector>

#include <jpeglib.h>

namespace {

struct Failure {
    // Must stay the first member: the handlers cast the jpeg_error_mgr pointer that libjpeg holds
    // back to Failure.
    jpeg_error_mgr manager;
    jmp_buf jump;
};

void OnError(j_common_ptr info)
{
    longjmp(reinterpret_cast<Failure*>(info->err)->jump, 1);
}

void Quiet(j_common_ptr) {}

} // namespace

bool DecodeJpeg(const unsigned char* data, size_t size, int& width, int& height)
{
    jpeg_decompress_struct info;
    Failure failure;
    info.err = jpeg_std_error(&failure.manager);
    failure.manager.error_exit = OnError;
    failure.manager.output_message = Quiet;
    // Warnings (corrupt data) count as failure too.
    failure.manager.emit_message = [](j_common_ptr c, int level) {
        // Warnings have level -1; trace messages start at 0 and are ignored.
        if (level < 0)
            longjmp(reinterpret_cast<Failure*>(c->err)->jump, 1);
    };
    jpeg_create_decompress(&info);
    if (setjmp(failure.jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_mem_src(&info, const_cast<unsigned char*>(data), static_cast<unsigned long>(size));
    jpeg_read_header(&info, TRUE);
    jpeg_start_decompress(&info);
    std::vector<unsigned char> row(info.output_width * info.output_components);
    while (info.output_scanline < info.output_height) {
        JSAMPROW rows[1] = {row.data()};
        jpeg_read_scanlines(&info, rows, 1);
    }
    jpeg_finish_decompress(&info);
    width = static_cast<int>(info.output_width);
    height = static_cast<int>(info.output_height);
    jpeg_destroy_decompress(&info);
    return true;
}
