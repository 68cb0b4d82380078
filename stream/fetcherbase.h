// The abstract frame source: a camera stream read one part (frame) at a time.
// A fetcher connects on first use and, after any failure, on the next call;
// it never sleeps or retries by itself.
#ifndef EKVANE_STREAM_FETCHERBASE_H
#define EKVANE_STREAM_FETCHERBASE_H

#include "platform/ekabi.h"

// Results of every fetcher operation; 12 is not used, 13 to 15 are the RTSP
// fetcher's own.
enum MF_STATUS {
    MF_OK = 0,
    MF_FAIL = 1,               // no client, no Content-Type, other client result
    MF_BAD_ARGUMENT = 2,       // null buffer or a type buffer of size 0
    MF_NO_STATE = 3,           // built without a host or with a negative port
    MF_IO_FAIL = 4,            // request not sent, unreadable status, read failure
    MF_HTTP_ERROR = 5,         // not HTTP/1.x, or a status neither 2xx nor 401
    MF_UNAUTHORIZED = 6,       // HTTP 401 (RTSP: DESCRIBE answered 401)
    MF_BUFFER_TOO_SMALL = 7,   // the part is longer than the caller's buffer
    MF_NOT_MULTIPART = 8,      // no multipart/x-mixed-replace or no boundary
    MF_BAD_HEADER_FIRST = 9,   // bad part header, first stage
    MF_BAD_HEADER_SECOND = 10, // bad part header, second stage
    MF_NO_BOUNDARY = 11,       // boundary not found within its limit
    MF_SETUP_FAIL = 13,        // RTSP: a receiver or its SETUP failed
    MF_NO_SESSION = 14,        // RTSP: no media session, or one without subsessions
    MF_PLAY_FAIL = 15,         // RTSP: PLAY failed, or no frame read could be started
};

class FetcherBase {
public:
    virtual ~FetcherBase() {}
    virtual int TestConnect() = 0;
    // Waits for the next part; on 0 its length and content type are set.
    virtual int NextPartInfo(unsigned int& partLength, char* type, unsigned int typeSize) = 0;
    // Copies the announced part into buffer.
    virtual int FetchContent(unsigned char* buffer, unsigned int size) = 0;
    virtual void SetReconnect() = 0;
    // Skips the announced part.
    virtual void DropData() = 0;
};

#endif
