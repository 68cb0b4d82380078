#include "detect/md.h"

#include "stream/jpegutils.h"

#include <cstdlib>
#include <cstring>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Two decompressors that alternate: the one holding the previous frame keeps
// its header for the format check, so no frame is copied.
struct MD_CONTEXT {
    jpeg_decompress_struct dinfo[2];
    JpegErrorMgr err[2];
    unsigned char* prevBlocks;  // the previous frame's block means
    int prevBlocksSize;
    int holder;                 // 0 none, 1 or 2: the decompressor of the previous frame
    // Scratch kept between frames so that a libjpeg error jump leaks nothing.
    uint32_t* sums;
    int sumsSize;
    unsigned char* newBlocks;
    int newBlocksSize;
};

namespace {

// Larger than any camera picture (8K is 7680 wide).
const JDIMENSION kMaxSide = 8192;

void FreeMask(MD* md)
{
    if (md->mask != nullptr) {
        for (int r = 0; r < md->maskRows; ++r)
            std::free(md->mask[r]);
        std::free(md->mask);
    }
    md->mask = nullptr;
    md->maskRows = 0;
    md->maskCols = 0;
}

void FreeRanges(MD* md)
{
    MD_RECT* r = md->ranges;
    while (r != nullptr) {
        MD_RECT* next = r->next;
        delete r;
        r = next;
    }
    md->ranges = nullptr;
}

bool SameRange(const MD_RECT* a, const MD_RECT* b)
{
    return a->top == b->top && a->left == b->left && a->right == b->right &&
           a->bottom == b->bottom;
}

bool RangeArgumentOk(MD* md, MD_RECT* rect)
{
    return md != nullptr && rect != nullptr && rect->top <= rect->bottom &&
           rect->left <= rect->right;
}

bool Grow(void** buffer, int* size, int need, int element)
{
    if (*size >= need)
        return true;
    void* grown = std::realloc(*buffer, static_cast<size_t>(need) * static_cast<size_t>(element));
    if (grown == nullptr)
        return false;
    *buffer = grown;
    *size = need;
    return true;
}

bool SameFormat(const jpeg_decompress_struct& a, const jpeg_decompress_struct& b)
{
    if (a.image_width != b.image_width || a.image_height != b.image_height ||
        a.jpeg_color_space != b.jpeg_color_space || a.out_color_space != b.out_color_space ||
        a.num_components != b.num_components)
        return false;
    for (int c = 0; c < a.num_components; ++c) {
        if (a.comp_info[c].h_samp_factor != b.comp_info[c].h_samp_factor ||
            a.comp_info[c].v_samp_factor != b.comp_info[c].v_samp_factor)
            return false;
    }
    return true;
}

// Rebuilds the mask for a grid of rows x cols blocks: 0, 6 or 7.
int BuildMask(MD* md, int rows, int cols)
{
    FreeMask(md);
    unsigned char** mask = static_cast<unsigned char**>(std::calloc(rows, sizeof(unsigned char*)));
    if (mask == nullptr)
        return MD_NO_MEMORY;
    for (int r = 0; r < rows; ++r) {
        mask[r] = static_cast<unsigned char*>(std::calloc(cols, 1));
        if (mask[r] == nullptr) {
            for (int k = 0; k < r; ++k)
                std::free(mask[k]);
            std::free(mask);
            return MD_NO_MEMORY;
        }
    }
    md->mask = mask;
    md->maskRows = static_cast<uint16_t>(rows);
    md->maskCols = static_cast<uint16_t>(cols);
    uint32_t lastRow = static_cast<uint32_t>(rows - 1);
    uint32_t lastCol = static_cast<uint32_t>(cols - 1);
    for (MD_RECT* r = md->ranges; r != nullptr; r = r->next) {
        if (r->right > 10000 || r->bottom > 10000)
            return MD_BAD_RANGE;  // the mask stays stale
        uint32_t r0 = r->top * lastRow / 10000, r1 = r->bottom * lastRow / 10000;
        uint32_t c0 = r->left * lastCol / 10000, c1 = r->right * lastCol / 10000;
        for (uint32_t y = r0; y <= r1; ++y)
            std::memset(mask[y] + c0, 1, c1 - c0 + 1);
    }
    md->maskStale = 0;
    return MD_DONE;
}

int Compare(MD* md, const unsigned char* cur, const unsigned char* prev, int cols, int* level)
{
    int masked = 0, changed = 0;
    int limit = 100 - md->sensitivity;
#if defined(__SSE2__)
    // Sixteen blocks at a time: 0xFF bytes where a block is watched and
    // where it changed, counted as ones by a sum against zero.
    const __m128i zero = _mm_setzero_si128();
    const __m128i ones = _mm_set1_epi8(1);
    const __m128i over = _mm_set1_epi8(static_cast<char>(limit));
    __m128i maskedSum = zero, changedSum = zero;
#endif
    for (int r = 0; r < md->maskRows; ++r) {
        const unsigned char* m = md->mask[r];
        const unsigned char* a = cur + r * cols;
        const unsigned char* b = prev + r * cols;
        int c = 0;
#if defined(__SSE2__)
        for (; c + 16 <= cols; c += 16) {
            __m128i watched =
                _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(m + c)), ones);
            __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + c));
            __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + c));
            __m128i d = _mm_or_si128(_mm_subs_epu8(x, y), _mm_subs_epu8(y, x));
            __m128i same = _mm_cmpeq_epi8(_mm_subs_epu8(d, over), zero);
            maskedSum = _mm_add_epi64(maskedSum, _mm_sad_epu8(_mm_and_si128(watched, ones), zero));
            changedSum = _mm_add_epi64(
                changedSum, _mm_sad_epu8(_mm_and_si128(_mm_andnot_si128(same, watched), ones), zero));
        }
#endif
        for (; c < cols; ++c) {
            if (m[c] != 1)
                continue;
            ++masked;
            int d = a[c] - b[c];
            if (d < 0)
                d = -d;
            if (d > limit)
                ++changed;
        }
    }
#if defined(__SSE2__)
    masked += _mm_cvtsi128_si32(maskedSum) + _mm_cvtsi128_si32(_mm_unpackhi_epi64(maskedSum, zero));
    changed +=
        _mm_cvtsi128_si32(changedSum) + _mm_cvtsi128_si32(_mm_unpackhi_epi64(changedSum, zero));
#endif
    if (masked == 0) {
        *level = 0;
        return MD_NO_MOTION;
    }
    float p = static_cast<float>(changed) / static_cast<float>(masked) * 400.0f;
    *level = p > 100.0f ? 100 : static_cast<int>(p);
    return p >= static_cast<float>(md->threshold) ? MD_MOTION : MD_NO_MOTION;
}

// Adds each whole block's eight samples of one line to the block's sum.
void AddLineToSums(const JSAMPLE* s, uint32_t* sums, int blocks)
{
    int c = 0;
#if defined(__SSE2__)
    // Four blocks at a time: each sum of absolute differences against zero
    // gives two blocks' sums in the low halves of its 64-bit lanes (at most
    // 2040, so the signed pack keeps them whole and leaves four 32-bit sums).
    const __m128i zero = _mm_setzero_si128();
    for (; c + 4 <= blocks; c += 4) {
        __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 8 * c));
        __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 8 * c + 16));
        __m128i four = _mm_packs_epi32(_mm_sad_epu8(a, zero), _mm_sad_epu8(b, zero));
        __m128i* to = reinterpret_cast<__m128i*>(sums + c);
        _mm_storeu_si128(to, _mm_add_epi32(_mm_loadu_si128(to), four));
    }
    for (; c < blocks; ++c) {
        __m128i one = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(s + 8 * c));
        sums[c] += static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_sad_epu8(one, zero)));
    }
#endif
    for (; c < blocks; ++c) {
        const JSAMPLE* x = s + 8 * c;
        sums[c] += x[0] + x[1] + x[2] + x[3] + x[4] + x[5] + x[6] + x[7];
    }
}

// Reads every line of the started decode, up to linesPerRead at a time,
// and hands each to take(line). 0, or 9 for damaged data.
template <class Take>
int ForEachLine(jpeg_decompress_struct* cinfo, const JpegErrorMgr& err, JDIMENSION linesPerRead,
                Take take)
{
    JSAMPARRAY lines = (*cinfo->mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(cinfo),
                                                   JPOOL_IMAGE, cinfo->output_width *
                                                   cinfo->output_components, linesPerRead);
    while (cinfo->output_scanline < cinfo->output_height) {
        JDIMENSION got = jpeg_read_scanlines(cinfo, lines, linesPerRead);
        // Damaged data decodes as made-up picture: not a frame to compare.
        if (err.damaged != 0)
            return MD_BAD_JPEG;
        for (JDIMENSION i = 0; i < got; ++i)
            take(lines[i]);
    }
    return MD_DONE;
}

// The half-size road: 8 x 8 samples per block, summed line by line. 0, or
// 9 for damaged data.
int SumHalfSizeSamples(jpeg_decompress_struct* cinfo, const JpegErrorMgr& err, int w, int h,
                       int cols, uint32_t* sums, unsigned char* blocks)
{
    int lastWidth = w - 8 * (cols - 1);
    int wholeBlocks = lastWidth == 8 ? cols : cols - 1;
    int y = 0, inBlock = 0, blockRow = 0;
    // Up to a block's height of lines per read: the decoder hands out a whole
    // row of its units at a time.
    return ForEachLine(cinfo, err, 8, [&](const JSAMPLE* s) {
        AddLineToSums(s, sums, wholeBlocks);
        for (int x = 8 * wholeBlocks; x < w; ++x)
            sums[cols - 1] += s[x];
        ++y;
        ++inBlock;
        if (inBlock == 8 || y == h) {
            unsigned char* out = blocks + blockRow * cols;
            for (int c = 0; c < cols; ++c) {
                uint32_t width = c == cols - 1 ? static_cast<uint32_t>(lastWidth) : 8;
                out[c] = static_cast<unsigned char>(sums[c] /
                                                    (static_cast<uint32_t>(inBlock) * width));
                sums[c] = 0;
            }
            ++blockRow;
            inBlock = 0;
        }
    });
}

// The weight of DC sample i on a side of n half-size samples: the half-size
// samples it stands for, 4, or fewer for the last sample of a side whose
// length is not a multiple of 4.
inline uint32_t DcWeight(int n, int i)
{
    int left = n - 4 * i;
    return static_cast<uint32_t>(left < 4 ? left : 4);
}

// The fast road: one sample per 8 x 8 pixels, each block's DC through the
// 1 x 1 inverse transform, on the half-size road's grid (w x h half-size
// samples, a block 8 x 8 of them). A block covers up to 2 x 2 DC samples;
// its value is their mean, each weighted by the half-size samples it covers
// across and down, so that a partial last column or row averages the area
// the half-size road averages there. 650 pixels wide (w 325, 82 DC
// samples), the last block holds half-size samples 320..324: DC sample 80
// weighs 4, sample 81 (pixels 648 and 649) weighs 1, as its pixels would
// (8 : 2). For an odd width the last half-size sample covers one pixel and
// the padding beside it and counts as a whole sample, as on the half-size
// road: 25 pixels wide, samples 2 and 3 weigh 4 : 1, not 8 : 1. A DC sample
// of a partial 8 x 8 block also averages the encoder's padding. 0, or 9 for
// damaged data.
int SumDcSamples(jpeg_decompress_struct* cinfo, const JpegErrorMgr& err, int w, int h, int cols,
                 uint32_t* sums, unsigned char* blocks)
{
    const int samples = static_cast<int>(cinfo->output_width);
    const int sampleRows = static_cast<int>(cinfo->output_height);
    // Every column but the last holds two samples of weight 4; only the
    // last sample across can weigh less.
    const uint32_t lastWeight = DcWeight(w, samples - 1);
    const int lastX = 2 * (cols - 1);
    const bool lastPair = lastX + 1 < samples;
    const uint32_t lastColumnWeight = lastPair ? 4 + lastWeight : lastWeight;
    int t = 0, blockRow = 0;
    uint32_t rowWeight = 0;
    return ForEachLine(cinfo, err, 2, [&](const JSAMPLE* s) {
        uint32_t down = DcWeight(h, t);
        for (int c = 0; c < cols - 1; ++c)
            sums[c] += down * 4 * (static_cast<uint32_t>(s[2 * c]) + s[2 * c + 1]);
        if (lastPair)
            sums[cols - 1] +=
                down * (4 * static_cast<uint32_t>(s[lastX]) + lastWeight * s[lastX + 1]);
        else
            sums[cols - 1] += down * lastWeight * s[lastX];
        rowWeight += down;
        ++t;
        if (t % 2 == 0 || t == sampleRows) {
            unsigned char* out = blocks + blockRow * cols;
            for (int c = 0; c < cols; ++c) {
                uint32_t across = c == cols - 1 ? lastColumnWeight : 8;
                out[c] = static_cast<unsigned char>(sums[c] / (rowWeight * across));
                sums[c] = 0;
            }
            ++blockRow;
            rowWeight = 0;
        }
    });
}

// Decodes the frame into block means in ctx->newBlocks, on the fast road
// or the half-size one. 0 with the grid size, or 5, 6 or 9 (also for a
// warning of damaged data) with the decompressor aborted. Only plain
// locals live across the setjmp.
int DecodeBlocks(MD_CONTEXT* ctx, int index, bool fast, const unsigned char* frame, int length,
                 int* rowsOut, int* colsOut)
{
    jpeg_decompress_struct* cinfo = &ctx->dinfo[index];
    if (setjmp(ctx->err[index].setjmpBuffer)) {
        jpeg_abort_decompress(cinfo);
        return MD_BAD_JPEG;
    }
    JpegMemSrc(cinfo, frame, length);
    jpeg_read_header(cinfo, TRUE);
    // A header may announce any size; decoding a huge picture out of a few
    // bytes would hold the detector thread for minutes.
    if (cinfo->image_width > kMaxSide || cinfo->image_height > kMaxSide ||
        ctx->err[index].damaged != 0) {
        jpeg_abort_decompress(cinfo);
        return MD_BAD_JPEG;
    }
    cinfo->out_color_space = JCS_GRAYSCALE;
    cinfo->scale_num = 1;
    cinfo->scale_denom = fast ? 8 : 2;
    jpeg_start_decompress(cinfo);
    if (ctx->holder != 0 && !SameFormat(ctx->dinfo[ctx->holder - 1], *cinfo)) {
        jpeg_abort_decompress(cinfo);
        return MD_FORMAT_CHANGED;
    }
    if (cinfo->output_width < 1 || cinfo->output_height < 1) {
        jpeg_abort_decompress(cinfo);
        return MD_BAD_JPEG;
    }
    // The grid of the half-size picture on both roads: at 1/8 its sides are
    // worked out as libjpeg rounds them at half size.
    int w = static_cast<int>(fast ? (cinfo->image_width + 1) / 2 : cinfo->output_width);
    int h = static_cast<int>(fast ? (cinfo->image_height + 1) / 2 : cinfo->output_height);
    int cols = (w - 1) / 8 + 1;
    int rows = (h - 1) / 8 + 1;
    if (rows > 65535 || cols > 65535 ||
        !Grow(reinterpret_cast<void**>(&ctx->sums), &ctx->sumsSize, cols, sizeof(uint32_t)) ||
        !Grow(reinterpret_cast<void**>(&ctx->newBlocks), &ctx->newBlocksSize, rows * cols, 1)) {
        jpeg_abort_decompress(cinfo);
        return MD_NO_MEMORY;
    }
    std::memset(ctx->sums, 0, sizeof(uint32_t) * cols);
    int result = fast ? SumDcSamples(cinfo, ctx->err[index], w, h, cols, ctx->sums, ctx->newBlocks)
                      : SumHalfSizeSamples(cinfo, ctx->err[index], w, h, cols, ctx->sums,
                                           ctx->newBlocks);
    if (result != MD_DONE) {
        jpeg_abort_decompress(cinfo);
        return result;
    }
    *rowsOut = rows;
    *colsOut = cols;
    return MD_DONE;
}

} // namespace

int MD_CreateDetection(MD* md)
{
    if (md == nullptr)
        return MD_BAD_ARGUMENT;
    md->mask = nullptr;
    md->sensitivity = 0;
    md->threshold = 0;
    md->maskStale = 1;
    md->fastMode = 0;
    md->maskRows = 0;
    md->maskCols = 0;
    md->ranges = nullptr;
    md->context = nullptr;
    MD_CONTEXT* ctx = static_cast<MD_CONTEXT*>(std::calloc(1, sizeof(MD_CONTEXT)));
    if (ctx == nullptr)
        return MD_NO_MEMORY;
    for (int i = 0; i < 2; ++i) {
        ctx->dinfo[i].err = SetJpegExit(&ctx->dinfo[i].err, &ctx->err[i]);
        jpeg_create_decompress(&ctx->dinfo[i]);
    }
    md->context = ctx;
    return MD_DONE;
}

int MD_FinishDetection(MD* md)
{
    if (md == nullptr)
        return MD_BAD_ARGUMENT;
    FreeRanges(md);
    FreeMask(md);
    if (md->context != nullptr) {
        MD_CONTEXT* ctx = md->context;
        for (int i = 0; i < 2; ++i)
            jpeg_destroy_decompress(&ctx->dinfo[i]);
        std::free(ctx->prevBlocks);
        std::free(ctx->sums);
        std::free(ctx->newBlocks);
        std::free(ctx);
        md->context = nullptr;
    }
    md->sensitivity = 0;
    md->threshold = 0;
    md->fastMode = 0;
    md->maskStale = 1;
    return MD_DONE;
}

int MD_SetDetectRange(MD* md, MD_RECT* rect)
{
    if (!RangeArgumentOk(md, rect))
        return MD_BAD_ARGUMENT;
    for (MD_RECT* r = md->ranges; r != nullptr; r = r->next) {
        if (SameRange(r, rect))
            return MD_DONE;
    }
    MD_RECT* copy = new (std::nothrow) MD_RECT(*rect);
    if (copy == nullptr)
        return MD_NO_MEMORY;
    copy->next = md->ranges;
    md->ranges = copy;
    md->maskStale = 1;
    return MD_DONE;
}

int MD_RemoveDetectRange(MD* md, MD_RECT* rect)
{
    if (!RangeArgumentOk(md, rect))
        return MD_BAD_ARGUMENT;
    for (MD_RECT** link = &md->ranges; *link != nullptr; link = &(*link)->next) {
        if (SameRange(*link, rect)) {
            MD_RECT* gone = *link;
            *link = gone->next;
            delete gone;
            md->maskStale = 1;
            break;
        }
    }
    return MD_DONE;
}

int MD_ClearDetectRanges(MD* md)
{
    if (md == nullptr)
        return MD_BAD_ARGUMENT;
    FreeRanges(md);
    md->maskStale = 1;
    return MD_DONE;
}

int MD_SetMDSensitivity(MD* md, unsigned char value)
{
    if (md == nullptr || value > 100)
        return MD_BAD_ARGUMENT;
    md->sensitivity = value;
    return MD_DONE;
}

int MD_GetMDSensitivity(MD* md, int* value)
{
    if (md == nullptr || value == nullptr)
        return MD_BAD_ARGUMENT;
    *value = md->sensitivity;
    return MD_DONE;
}

int MD_SetMDThreshold(MD* md, unsigned char value)
{
    if (md == nullptr || value > 100)
        return MD_BAD_ARGUMENT;
    md->threshold = value;
    return MD_DONE;
}

int MD_GetMDThreshold(MD* md, int* value)
{
    if (md == nullptr || value == nullptr)
        return MD_BAD_ARGUMENT;
    *value = md->threshold;
    return MD_DONE;
}

int MD_EnableFastMD(MD* md, int on)
{
    if (md == nullptr)
        return MD_BAD_ARGUMENT;
    md->fastMode = on;
    return MD_DONE;
}

int MD_DetectMotionSeq(MD* md, unsigned char* frame, int length, int* level)
{
    if (md == nullptr || md->ranges == nullptr || md->context == nullptr)
        return MD_BAD_ARGUMENT;
    MD_CONTEXT* ctx = md->context;
    if (frame == nullptr) {
        std::free(ctx->prevBlocks);
        ctx->prevBlocks = nullptr;
        ctx->prevBlocksSize = 0;
        if (ctx->holder == 0)
            return MD_BAD_ARGUMENT;
        // Aborted, not finished: finishing reads on in a frame the caller
        // may already have released.
        jpeg_abort_decompress(&ctx->dinfo[ctx->holder - 1]);
        ctx->holder = 0;
        return MD_FIRST_FRAME;
    }
    if (length <= 0 || level == nullptr)
        return MD_BAD_ARGUMENT;
    int current = ctx->holder == 1 ? 2 : 1;
    int rows = 0, cols = 0;
    int result =
        DecodeBlocks(ctx, current - 1, md->fastMode != 0, frame, length, &rows, &cols);
    if (result != MD_DONE)
        return result;
    jpeg_decompress_struct* cinfo = &ctx->dinfo[current - 1];
    if (md->maskStale || md->maskRows != rows || md->maskCols != cols) {
        result = BuildMask(md, rows, cols);
        if (result != MD_DONE) {
            if (result == MD_NO_MEMORY)
                md->maskStale = 1;
            jpeg_abort_decompress(cinfo);
            return result;
        }
    }
    unsigned char* blocks = ctx->newBlocks;
    if (ctx->holder == 0 || ctx->prevBlocks == nullptr) {
        if (ctx->holder != 0)
            jpeg_abort_decompress(&ctx->dinfo[ctx->holder - 1]);
        result = MD_FIRST_FRAME;
    } else {
        result = Compare(md, blocks, ctx->prevBlocks, cols, level);
        jpeg_abort_decompress(&ctx->dinfo[ctx->holder - 1]);
    }
    ctx->holder = current;
    // The new means become the previous ones; the old array is reused.
    int blocksSize = ctx->newBlocksSize;
    ctx->newBlocks = ctx->prevBlocks;
    ctx->newBlocksSize = ctx->prevBlocks == nullptr ? 0 : ctx->prevBlocksSize;
    ctx->prevBlocks = blocks;
    ctx->prevBlocksSize = blocksSize;
    return result;
}

MD::MD()
{
    MD_CreateDetection(this);
    MD_SetMDSensitivity(this, 90);
    MD_SetMDThreshold(this, 10);
    MD_EnableFastMD(this, 1);
}

MD::~MD()
{
    MD_FinishDetection(this);
}

int MD::Detect(char* frame, int length, int& level)
{
    level = 0;
    if (frame == nullptr) {
        MD_DetectMotionSeq(this, nullptr, 0, nullptr);
        return MD_NO_MOTION;
    }
    int result = MD_DetectMotionSeq(this, reinterpret_cast<unsigned char*>(frame), length, &level);
    if (result == MD_MOTION || result == MD_NO_MOTION)
        return result;
    if (result == MD_FIRST_FRAME)
        return MD_NO_MOTION;
    MD_DetectMotionSeq(this, nullptr, 0, nullptr);
    return result;
}

int MD::SetSensitivity(int value)
{
    if (value < 0 || value > 100)
        return -1;
    return MD_SetMDSensitivity(this, static_cast<unsigned char>(value)) == MD_DONE ? 0 : -1;
}

int MD::SetThreshold(int value)
{
    if (value < 0 || value > 100)
        return -1;
    return MD_SetMDThreshold(this, static_cast<unsigned char>(value)) == MD_DONE ? 0 : -1;
}

int MD::GetSensitivity(int& value)
{
    return MD_GetMDSensitivity(this, &value) == MD_DONE ? 0 : -1;
}

int MD::GetThreshold(int& value)
{
    return MD_GetMDThreshold(this, &value) == MD_DONE ? 0 : -1;
}

int MD::AddRect(int left, int top, int right, int bottom)
{
    if (left < 0 || top < 0 || right < 0 || bottom < 0)
        return MD_BAD_ARGUMENT;
    MD_RECT rect;
    rect.top = static_cast<uint32_t>(top);
    rect.left = static_cast<uint32_t>(left);
    rect.right = static_cast<uint32_t>(right);
    rect.bottom = static_cast<uint32_t>(bottom);
    rect.next = nullptr;
    return MD_SetDetectRange(this, &rect);
}

int MD::AddRect(MD_RECT& rect)
{
    return MD_SetDetectRange(this, &rect);
}
