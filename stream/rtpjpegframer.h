// Reassembly of RTP/JPEG payloads (RFC 2435) into whole JFIF frames: the
// packets of a frame arrive in order (the receiver reorders them) and the
// frame gets the headers that the payload format leaves out.
#ifndef EKVANE_STREAM_RTPJPEGFRAMER_H
#define EKVANE_STREAM_RTPJPEGFRAMER_H

#include "platform/ekabi.h"

#include <cstddef>
#include <cstdint>

class EKRtpJpegFramer {
public:
    // Picture size for payloads whose header says 0 (wider or taller than
    // 2040 pixels), from the description's x-dimensions.
    void SetDefaultSize(int width, int height);

    // Drops the frame under way (a packet of it was lost).
    void Reset();

    // Feeds one payload into out. True when it ended a frame (marker bit);
    // length is then the frame's size, cut to capacity. A frame with a
    // missing or malformed piece is dropped and never reported.
    bool Feed(const uint8_t* payload, size_t size, uint32_t timestamp, bool marker,
              uint8_t* out, unsigned capacity, unsigned& length);

private:
    bool Start(const uint8_t* payload, size_t size, size_t& headerEnd, uint8_t* out,
               unsigned capacity);
    void Put(const uint8_t* data, size_t size, uint8_t* out, unsigned capacity);

    bool inFrame_ = false;
    uint32_t timestamp_ = 0;
    uint32_t nextOffset_ = 0;   // fragment offset expected next
    size_t written_ = 0;        // bytes of the frame, also past the capacity
    int defaultWidth_ = 0;
    int defaultHeight_ = 0;
    // In-band tables kept for frames that refer to them (Q >= 128, length 0).
    int scaledQ_ = -1;
    uint8_t scaledTables_[128] = {0};
    int cachedQ_ = -1;
    uint8_t cachedTables_[128] = {0};
};

#endif
