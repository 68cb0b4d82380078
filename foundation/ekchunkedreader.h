// The body of a reply sent with "Transfer-Encoding: chunked", read as the
// plain bytes it carries. HTTP/1.1 servers that stream without a length
// chunk even an HTTP/1.0 request's reply (ffmpeg's own server does).
//
// The reader sits on a buffered EKSocket whose head has been read and takes
// the chunk framing off as it goes: the socket's deadline and cancel check
// bound every wait, as for a plain body. The calls behave as the EKSocket
// calls of the same names do over the decoded bytes; the end of the body is
// the last chunk (size 0); a trailer after it is left unread. A chunk size line that is not
// hexadecimal, longer than kMaxSizeLine or names more than kMaxChunkSize
// bytes, a chunk not followed by its line end, and a stream that ends before
// the last chunk are failures.
#ifndef EKVANE_FOUNDATION_EKCHUNKEDREADER_H
#define EKVANE_FOUNDATION_EKCHUNKEDREADER_H

#include "platform/ekabi.h"

#include "foundation/eksocket.h"

#include <memory>
#include <string>

class EKChunkedReader {
public:
    static constexpr long long kMaxChunkSize = 16 * 1024 * 1024;
    static constexpr int kMaxSizeLine = 256;
    // Decoded bytes held for scanning in place, as the socket's read buffer.
    static constexpr int kCapacity = EKSocket::READ_BUFFER_SIZE;

    explicit EKChunkedReader(EKSocket& socket);
    EKChunkedReader(const EKChunkedReader&) = delete;
    EKChunkedReader& operator=(const EKChunkedReader&) = delete;

    int ReadData(char* buffer, int length);
    int ReadToLineEnd(char* buffer, int size);
    int PeekReadBuffer(const char** data, int wanted);
    int SkipReadBuffer(int count);

    // The last chunk came and every byte before it was taken.
    bool Ended() const { return last_ && count_ == 0; }
    bool Failed() const { return failed_; }

private:
    // Decodes until wanted bytes are held, or, once some were added, until
    // the socket would have to wait for more: the bytes held; 0 at the end
    // of the body and -1 on failure, either only when none were added.
    int Fill(int wanted);
    // Reads the line end after the chunk before, then the next size line
    // (and the trailer after the last chunk); false when no data follows.
    bool NextChunk();
    bool Fail(const char* why);
    void Take(int count);

    EKSocket& socket_;
    std::unique_ptr<char[]> buffer_;
    int offset_ = 0;
    int count_ = 0;
    long long chunkLeft_ = 0;  // data bytes of the current chunk still on the socket
    bool first_ = true;        // no chunk read yet, so no line end to take
    bool last_ = false;
    bool failed_ = false;
};

// The body of a chunked message held whole in memory (what followed its head,
// up to the close): the bytes of its chunks, the framing refused (and
// logged) as the reader refuses it. A trailer after the last chunk is not
// looked at.
bool EKDecodeChunked(const std::string& raw, std::string& body);

#endif
