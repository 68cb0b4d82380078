/*
 * Takes the chunk framing off an HTTP body, so that callers read plain data with calls like those
 * of a socket. NextChunk reads the framing between chunks, and chunkLeft_ counts the data still
 * due from the current one. Line reads and peeks go through Fill, which gathers data in buffer_,
 * where offset_ and count_ mark the bytes not yet taken. ReadData empties that buffer before it
 * turns to the socket, which keeps the bytes in order. The first failure is logged and remembered.
 * EKDecodeChunked does the same work on a body that is already complete in memory.
 */
#include "foundation/ekchunkedreader.h"

#include "foundation/ekdiag.h"
#include "foundation/ekutils.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// A chunk size line: hexadecimal digits, then optional blanks and
// extensions after ";". -1 when it is none or names more than limit.
long long ChunkSize(const char* line, long long limit)
{
    long long size = 0;
    int digits = 0;
    for (; HexDigitValue(*line) >= 0; ++line, ++digits) {
        // "1a" gives 1, then 1 * 16 + 10 = 26. The limit is tested after each digit, so a long row
        // of digits is refused before the number can overflow.
        size = size * 16 + HexDigitValue(*line);
        if (size > limit)
            return -1;
    }
    while (*line == ' ' || *line == '\t')
        ++line;
    // "1a;x=1" passes, while "1a x" and ";x" do not.
    if (digits == 0 || (*line != '\0' && *line != ';'))
        return -1;
    return size;
}

bool Refuse(const char* why)
{
    EKLOGERR("Chunked body refused: %s", why);
    return false;
}

} // namespace

EKChunkedReader::EKChunkedReader(EKSocket& socket)
    : socket_(socket), buffer_(new (std::nothrow) char[kCapacity])
{
    // The reader then counts as failed, so reads return -1 and do not reach the null buffer.
    if (!buffer_)
        Fail("out of memory");
}

bool EKChunkedReader::Fail(const char* why)
{
    if (!failed_)
        Refuse(why);
    failed_ = true;
    return false;
}

// The caller must hold at least count bytes; nothing is checked here.
void EKChunkedReader::Take(int count)
{
    offset_ += count;
    count_ -= count;
}

bool EKChunkedReader::NextChunk()
{
    // False stands for the end of the body as well as for a failure; callers look at failed_ to
    // tell them apart.
    if (last_ || failed_)
        return false;
    char line[kMaxSizeLine + 1];
    // The data of each chunk is followed by a line end, read here as an empty line. With a size of
    // 3 and the data "abcd", the line is "d" and the body is refused.
    if (!first_) {
        int n = socket_.ReadToLineEnd(line, sizeof line);
        if (n < 0 || socket_.StreamEnded())
            return Fail("the stream ended after a chunk");
        if (n != 0)
            return Fail("a chunk is longer than its size");
    }
    first_ = false;
    int n = socket_.ReadToLineEnd(line, sizeof line);
    if (n < 0 || socket_.StreamEnded())
        return Fail("the stream ended before the last chunk");
    // A line that fills the buffer may have been cut short, so its size cannot be relied on.
    if (n >= kMaxSizeLine)
        return Fail("a chunk size line is too long");
    long long size = ChunkSize(line, kMaxChunkSize);
    if (size < 0)
        return Fail("a chunk size is malformed or too large");
    if (size > 0) {
        chunkLeft_ = size;
        return true;
    }
    // The body ends here. A trailer may follow; it is never read, since a
    // connection carries one request, so a peer that leaves it unfinished
    // holds nobody.
    last_ = true;
    return false;
}

// Returns the number of bytes held, which may be less than wanted, 0 at the end or -1 after a
// failure. wanted must not exceed kCapacity, or the loop would run out of room.
int EKChunkedReader::Fill(int wanted)
{
    if (count_ >= wanted)
        return count_;
    if (failed_ || last_)
        return failed_ ? -1 : 0;
    // The held bytes move to the front, so that all free room lies in one piece behind them.
    // Pointers into the buffer from earlier calls no longer fit after this.
    if (offset_ > 0) {
        memmove(buffer_.get(), buffer_.get() + offset_, static_cast<size_t>(count_));
        offset_ = 0;
    }
    const int before = count_;
    while (count_ < wanted) {
        // Bytes came; more would mean a wait the caller did not ask for.
        if (count_ > before && socket_.HeldBytes() == 0)
            break;
        if (chunkLeft_ == 0) {
            if (!NextChunk())
                break;
            continue;
        }
        int room = kCapacity - count_;
        int want = static_cast<int>(std::min<long long>(chunkLeft_, room));
        const char* raw = nullptr;
        int got = socket_.PeekReadBuffer(&raw, want);
        if (got <= 0) {
            Fail("the stream ended within a chunk");
            break;
        }
        // The peek may show more than was asked for. Bytes past want can belong to the next size
        // line and must stay in the socket.
        got = std::min(got, want);
        memcpy(buffer_.get() + count_, raw, static_cast<size_t>(got));
        socket_.SkipReadBuffer(got);
        count_ += got;
        chunkLeft_ -= got;
    }
    // As for the socket: the end or a failure shows only when nothing was
    // added, and the bytes held stay for the next read.
    if (count_ > before)
        return count_;
    return failed_ ? -1 : 0;
}

int EKChunkedReader::ReadData(char* buffer, int length)
{
    if (!buffer || length < 0)
        return -1;
    // Bytes that an earlier peek or line read left in the buffer come before anything still in the
    // socket.
    int delivered = std::min(count_, length);
    if (delivered > 0) {
        memcpy(buffer, buffer_.get() + offset_, static_cast<size_t>(delivered));
        Take(delivered);
    }
    // The rest goes from the socket straight into the caller's memory.
    while (delivered < length) {
        if (chunkLeft_ == 0) {
            if (!NextChunk())
                break;
            continue;
        }
        int piece = static_cast<int>(std::min<long long>(chunkLeft_, length - delivered));
        int got = socket_.ReadData(buffer + delivered, piece);
        if (got > 0) {
            delivered += got;
            chunkLeft_ -= got;
        }
        // A short read counts as the end of the stream, since the chunk promised at least piece
        // more bytes.
        if (got < piece) {
            Fail("the stream ended within a chunk");
            break;
        }
    }
    // Data that arrived before a failure is still delivered; -1 is returned only by a call that
    // got nothing.
    if (delivered > 0 || length == 0)
        return delivered;
    return failed_ ? -1 : 0;
}

int EKChunkedReader::ReadToLineEnd(char* buffer, int size)
{
    if (!buffer || size < 1)
        return -1;
    int stored = 0;
    for (;;) {
        // Asks for a single byte, so it waits only when nothing is held. A line may run across
        // chunks, as the buffer holds data without framing.
        int held = Fill(1);
        if (held < 0)
            return -1;
        if (held == 0) {
            buffer[stored] = '\0';
            return stored;
        }
        const char* data = buffer_.get() + offset_;
        int room = size - 1 - stored;
        // With size 5, "abcd" and a line end give 4 and the line end is taken too. "abcde" also
        // gives 4, but the e stays for the next call.
        if (room == 0) {
            // Full (or no room at all): only a line end right here is taken
            // with the line; with size 1 any other byte is taken and dropped.
            char byte = data[0];
            if (byte != '\n' && byte != '\r' && size > 1) {
                buffer[stored] = '\0';
                return stored;
            }
            Take(1);
            if (byte == '\r') {
                if (Fill(1) <= 0)
                    return -1;
                Take(1);
            }
            buffer[stored] = '\0';
            // The 1 for a dropped byte lets a caller with size 1 tell it from an empty line, which
            // gives 0.
            return byte == '\n' || byte == '\r' ? stored : 1;
        }
        int scan = std::min(held, room);
        int at = 0;
        while (at < scan && data[at] != '\n' && data[at] != '\r')
            ++at;
        memcpy(buffer + stored, data, static_cast<size_t>(at));
        stored += at;
        // No line end among the scanned bytes: they are taken, and the loop fetches more or finds
        // the buffer full.
        if (at == scan) {
            Take(at);
            continue;
        }
        // Taken as CR LF whatever the byte after a CR is.
        char end = data[at];
        // The line end was copied out first, because the Fill below can move the bytes that data
        // points to.
        Take(at + 1);
        if (end == '\r') {
            if (Fill(1) <= 0)
                return -1;
            Take(1);
        }
        buffer[stored] = '\0';
        return stored;
    }
}

int EKChunkedReader::PeekReadBuffer(const char** data, int wanted)
{
    // More than kCapacity could never be held at once, so it is refused before anything is read.
    if (!data || wanted < 1 || wanted > kCapacity || !buffer_)
        return -1;
    int held = Fill(wanted);
    if (held > 0)
        *data = buffer_.get() + offset_;
    return held;
}

int EKChunkedReader::SkipReadBuffer(int count)
{
    // Only bytes already held are dropped; the result can be smaller than the count asked for.
    if (count <= 0)
        return 0;
    count = std::min(count, count_);
    Take(count);
    return count;
}

// "3\r\nabc\r\n0\r\n" gives "abc": the data starts at 3, its line end at 6 and the last size line
// at 8. What follows the last chunk is ignored. On false, body may hold the chunks decoded so far.
bool EKDecodeChunked(const std::string& raw, std::string& body)
{
    body.clear();
    size_t at = 0;
    for (;;) {
        size_t end = raw.find('\n', at);
        if (end == std::string::npos)
            return Refuse("the stream ended before the last chunk");
        // The test end > at keeps an empty line from looking at the byte before it.
        size_t lineEnd = end > at && raw[end - 1] == '\r' ? end - 1 : end;
        if (lineEnd - at >= static_cast<size_t>(EKChunkedReader::kMaxSizeLine))
            return Refuse("a chunk size line is too long");
        std::string line = raw.substr(at, lineEnd - at);
        // ChunkSize stops at a NUL and would accept whatever followed it, so such a line is
        // refused here.
        long long size = line.find('\0') == std::string::npos
                             ? ChunkSize(line.c_str(), EKChunkedReader::kMaxChunkSize)
                             : -1;
        if (size < 0)
            return Refuse("a chunk size is malformed or too large");
        at = end + 1;
        if (size == 0)
            return true;
        // at is at most raw.size(), so the subtraction cannot wrap.
        if (raw.size() - at < static_cast<size_t>(size))
            return Refuse("the stream ended within a chunk");
        body.append(raw, at, static_cast<size_t>(size));
        at += static_cast<size_t>(size);
        // Must come before raw[at] is examined below.
        if (at == raw.size())
            return Refuse("the stream ended after a chunk");
        if (raw.compare(at, 2, "\r\n") == 0)
            at += 2;
        else if (raw[at] == '\n')
            at += 1;
        else
            return Refuse("a chunk is longer than its size");
    }
}
