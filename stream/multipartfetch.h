// The HTTP multipart fetcher: reads a multipart/x-mixed-replace response
// (MJPEG streams, and the text event streams of several camera makes) one
// part at a time. It keeps two texts of each part header for the event
// pollers: the last header line before the part's Content-Type (front) and
// the last one after both Content-Type and Content-Length (back).
#ifndef EKVANE_STREAM_MULTIPARTFETCH_H
#define EKVANE_STREAM_MULTIPARTFETCH_H

#include "platform/ekabi.h"

#include "stream/fetcherbase.h"

#include <functional>

struct MIME_PRIV;

class MultipartFetch : public FetcherBase {
public:
    // Largest part held or accepted: a part without Content-Length is kept
    // in a buffer of this size, and a longer announced length is refused.
    static constexpr unsigned kBodyCapacity = 2097152;
    static constexpr unsigned kTextSize = 1024;

    MultipartFetch(const char* host, int port, const char* path, const char* user,
                   const char* password);
    ~MultipartFetch() override;
    MultipartFetch(const MultipartFetch&) = delete;
    MultipartFetch& operator=(const MultipartFetch&) = delete;

    int TestConnect() override;
    int NextPartInfo(unsigned int& partLength, char* type, unsigned int typeSize) override;
    int FetchContent(unsigned char* buffer, unsigned int size) override;
    void SetReconnect() override;
    void DropData() override;

    // Copy the front or back text (buffer of kTextSize bytes) and blank it.
    int FetchFrontOptContent(unsigned char* buffer);
    int FetchBackOptContent(unsigned char* buffer);
    // The current part's content type, cut to size - 1 characters; 0 or -1.
    int GetContentType(char* buffer, unsigned int size);
    // Checked while a read waits (every EKSocket::kSliceMicros); true ends
    // the read under way as a failed one. A part has its own deadline of the
    // request time-out (10 s) from the start of NextPartInfo to its body's end.
    void SetCancel(std::function<bool()> cancelled);

private:
    int Connector();
    int InitialHttpClient();
    int VerifyHttpStatus();
    int GetMIMEInfo();
    int SearchForBoundary(int failure);
    int GetBodyInfo();
    int GetContentLen();
    int SearchHeaderEnd(int failure);
    int GetBodyContent();
    int ReadLine();
    void MarkDown();

    MIME_PRIV* priv_;
};

#endif
