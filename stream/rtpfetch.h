// The RTSP fetcher: an RTSP session whose video arrives as RTP over UDP, one
// frame per call on the caller's thread, with the bytes of the RTP header
// extension that some cameras attach to their video packets.
#ifndef EKVANE_STREAM_RTPFETCH_H
#define EKVANE_STREAM_RTPFETCH_H

#include "platform/ekabi.h"

#include "stream/fetcherbase.h"

#include <cstdint>
#include <string>

struct RTSP_PRIV;

class RtpFetch : public FetcherBase {
public:
    static constexpr unsigned kFrameCapacity = 2097152;
    static constexpr unsigned kExtensionCapacity = 65536;
    static constexpr long long kFrameWaitMicros = 10000000;

    RtpFetch(const std::string& host, int port, const std::string& path, const std::string& user,
             const std::string& password, const std::string& userAgent);
    ~RtpFetch() override;
    RtpFetch(const RtpFetch&) = delete;
    RtpFetch& operator=(const RtpFetch&) = delete;

    int TestConnect() override;
    int NextPartInfo(unsigned int& frameLength, char* type, unsigned int typeSize) override;
    int FetchContent(unsigned char* buffer, unsigned int size) override;
    void SetReconnect() override;
    void DropData() override;

    // Waits for one frame like NextPartInfo; gives the length of the last
    // header extension received.
    int NextHdrInfo(unsigned int& extensionLength);
    int FetchExtData(unsigned char* buffer, unsigned int size);

private:
    int Connector();
    int GetSingleFrame();
    int WaitOneFrame();

    RTSP_PRIV* priv_;
};

// The hook the RTP receiver calls for each packet with an extension: keeps
// its bytes in the fetcher's extension buffer (clientData is the record).
void RtpExtHdrCallback(uint16_t profile, uint16_t length, void* data, void* clientData);

#endif
