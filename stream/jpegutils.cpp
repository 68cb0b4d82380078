/*
 * Lets libjpeg read a frame held in memory and hand errors back to the caller, and offers two
 * checks that decode no picture. The size check shows the order of calls needed: error manager,
 * decompressor, setjmp, memory source, header. The source gives out the caller's bytes once and
 * end markers after that, while the error manager counts warnings of damage and turns a fatal
 * error into a jump.
 */
#include "stream/jpegutils.h"

#include <jerror.h>

namespace {

// Served once the data is used up (and for an empty buffer): libjpeg reads
// a byte after every refill without looking at the count, so a refill is
// never empty.
const JOCTET kEndOfImage[2] = {0xFF, JPEG_EOI};

void MemSrcInitSource(j_decompress_ptr) {}

boolean MemSrcFillInputBuffer(j_decompress_ptr cinfo)
{
    // The cast holds because pub is the first member of JpegMemSource.
    JpegMemSource* src = reinterpret_cast<JpegMemSource*>(cinfo->src);
    if (src->served || src->data == nullptr || src->length < 1) {
        src->pub.next_input_byte = kEndOfImage;
        src->pub.bytes_in_buffer = sizeof(kEndOfImage);
        return TRUE;
    }
    src->pub.next_input_byte = src->data;
    src->pub.bytes_in_buffer = static_cast<size_t>(src->length);
    src->served = true;
    return TRUE;
}

void MemSrcSkipInputData(j_decompress_ptr cinfo, long count)
{
    if (count < 1) {
        return;
    }
    jpeg_source_mgr* src = cinfo->src;
    size_t skip = static_cast<size_t>(count);
    // A damaged length field can ask for more than is left. With 10 bytes left, a skip of 500
    // empties the buffer, and the next read refills it with the end marker instead of running past
    // the frame.
    if (skip > src->bytes_in_buffer) {
        skip = src->bytes_in_buffer;
    }
    src->next_input_byte += skip;
    src->bytes_in_buffer -= skip;
}

void MemSrcTermSource(j_decompress_ptr) {}

void JpegErrorExit(j_common_ptr cinfo)
{
    JpegErrorMgr* mgr = reinterpret_cast<JpegErrorMgr*>(cinfo->err);
    (*cinfo->err->output_message)(cinfo);
    // libjpeg does not expect error_exit to return, so control leaves through the jump. The
    // function that called setjmp must still be active.
    longjmp(mgr->setjmpBuffer, 1);
}

void JpegEmitMessage(j_common_ptr cinfo, int level)
{
    JpegErrorMgr* mgr = reinterpret_cast<JpegErrorMgr*>(cinfo->err);
    // Negative levels are warnings; zero and above are trace messages, which say nothing about
    // damage.
    if (level < 0) {
        switch (cinfo->err->msg_code) {
        case JWRN_HIT_MARKER:
        case JWRN_HUFF_BAD_CODE:
        case JWRN_ARITH_BAD_CODE:
        case JWRN_MUST_RESYNC:
        case JWRN_JPEG_EOF:
        case JWRN_NOT_SEQUENTIAL:
        case JWRN_BOGUS_PROGRESSION:
            ++mgr->damaged;
            break;
        default:
            break;
        }
    }
    mgr->stdEmitMessage(cinfo, level);
}

void JpegResetErrorMgr(j_common_ptr cinfo)
{
    JpegErrorMgr* mgr = reinterpret_cast<JpegErrorMgr*>(cinfo->err);
    mgr->damaged = 0;
    mgr->stdResetErrorMgr(cinfo);
}

} // namespace

void JpegMemSrc(j_decompress_ptr cinfo, const unsigned char* data, int32_t length)
{
    if (cinfo->src == nullptr) {
        cinfo->src = static_cast<jpeg_source_mgr*>((*cinfo->mem->alloc_small)(
            reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, sizeof(JpegMemSource)));
    }
    // An existing source is taken to be a JpegMemSource and is reused for the next image, so a
    // decompressor with another kind of source must not come here.
    JpegMemSource* src = reinterpret_cast<JpegMemSource*>(cinfo->src);
    src->pub.next_input_byte = nullptr;
    // Zero bytes make libjpeg's first read call the fill function, which hands out the frame.
    src->pub.bytes_in_buffer = 0;
    src->pub.init_source = MemSrcInitSource;
    src->pub.fill_input_buffer = MemSrcFillInputBuffer;
    src->pub.skip_input_data = MemSrcSkipInputData;
    src->pub.resync_to_restart = jpeg_resync_to_restart;
    src->pub.term_source = MemSrcTermSource;
    src->data = data;
    src->length = length;
    src->served = false;
}

jpeg_error_mgr* SetJpegExit(jpeg_error_mgr** errPtr, JpegErrorMgr* mgr)
{
    // This fills in every handler, so it must come before the replacements. The two standard
    // handlers are saved before they are replaced because the new ones call them.
    jpeg_std_error(&mgr->pub);
    mgr->pub.error_exit = JpegErrorExit;
    mgr->damaged = 0;
    mgr->stdEmitMessage = mgr->pub.emit_message;
    mgr->pub.emit_message = JpegEmitMessage;
    mgr->stdResetErrorMgr = mgr->pub.reset_error_mgr;
    mgr->pub.reset_error_mgr = JpegResetErrorMgr;
    *errPtr = &mgr->pub;
    return &mgr->pub;
}

int CheckMjpegFormat(const unsigned char* data, int32_t length)
{
    if (data == nullptr) {
        return 4;
    }
    if (length < 22) {
        return 3;
    }
    if (data[0] != 0xFF || data[1] != 0xD8) {
        return 1;
    }
    // Cameras pad frames after the end marker; look for it in the last bytes.
    for (int32_t end = length - 1; end > length - 17; --end) {
        if (data[end - 1] == 0xFF && data[end] == 0xD9) {
            return 0;
        }
    }
    return 2;
}

int CheckJpegResolution(const unsigned char* data, int32_t length, int* width, int* height)
{
    if (data == nullptr || length < 1 || width == nullptr || height == nullptr) {
        return -1;
    }
    jpeg_decompress_struct cinfo;
    JpegErrorMgr jerr;
    SetJpegExit(&cinfo.err, &jerr);
    jpeg_CreateDecompress(&cinfo, JPEG_LIB_VERSION, sizeof(cinfo));
    if (setjmp(jerr.setjmpBuffer)) {
        jpeg_destroy_decompress(&cinfo);
        return -2;
    }
    JpegMemSrc(&cinfo, data, length);
    // TRUE makes a stream with tables but no picture an error, which comes back through the setjmp
    // above as -2.
    jpeg_read_header(&cinfo, TRUE);
    int result = 0;
    if (static_cast<int>(cinfo.image_width) != *width ||
        static_cast<int>(cinfo.image_height) != *height) {
        *width = static_cast<int>(cinfo.image_width);
        *height = static_cast<int>(cinfo.image_height);
        result = 1;
    }
    jpeg_destroy_decompress(&cinfo);
    return result;
}
