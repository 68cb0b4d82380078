// ffmpeg's own HTTP server relaying an MJPEG clip as a multipart stream, the
// way one relays a camera ("-f mpjpeg -listen 1"): an HTTP/1.1 server that
// chunks its reply. It serves one client, at the clip's own pace, and ends.
#ifndef EKVANE_TESTS_SUPPORT_FFMPEGRELAY_H
#define EKVANE_TESTS_SUPPORT_FFMPEGRELAY_H

#include <string>
#include <sys/types.h>

class FfmpegRelay {
public:
    // Makes a 320x240 clip of the length at ten frames a second in folder
    // (kept for later relays there) and starts ffmpeg on a free port of
    // 127.0.0.1; Started() once it listens.
    FfmpegRelay(const std::string& folder, int seconds);
    // Ends ffmpeg when it still runs.
    ~FfmpegRelay();
    FfmpegRelay(const FfmpegRelay&) = delete;
    FfmpegRelay& operator=(const FfmpegRelay&) = delete;

    bool Started() const { return port_ > 0; }
    int Port() const { return port_; }
    static const char* Path() { return "/cam.mjpg"; }
    // The clip's bytes per second of video, as the relay sends them.
    long long ClipBytesPerSecond() const { return bytesPerSecond_; }
    // What ffmpeg wrote to its standard error.
    std::string Log() const;

private:
    std::string log_;
    pid_t pid_ = -1;
    int port_ = 0;
    long long bytesPerSecond_ = 0;
};

#endif
