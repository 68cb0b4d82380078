// What the main-road benchmarks share: the simulated MJPEG camera, its
// pictures, the programs they start and the decodes they weigh the road
// against.
#ifndef EKVANE_BENCH_MAINROAD_H
#define EKVANE_BENCH_MAINROAD_H

#include "camera/camera.h"
#include "stream/mjpegavireader.h"

#include "benchjpeg.h"
#include "streamserver.h"
#include "support/jpegencode.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

const int kMainroadFps = 10;
const int kMainroadScenes = 4;
const int kMainroadSceneFrames = 25;  // the picture changes every so many frames
const int kMainroadQuality = 68;

// Serves each connection the parts given at kMainroadFps, then closes it.
class MainroadCamera {
public:
    explicit MainroadCamera(const std::vector<std::string>& parts) : parts_(parts)
    {
        listen_ = BenchListen(64, port_);
        acceptor_ = std::thread([this] {
            for (;;) {
                int fd = accept(listen_, nullptr, nullptr);
                if (fd < 0 || stop_)
                    break;
                streams_.emplace_back([this, fd] { Serve(fd); });
            }
        });
    }
    ~MainroadCamera()
    {
        stop_ = true;
        shutdown(listen_, SHUT_RDWR);
        acceptor_.join();
        for (std::thread& t : streams_)
            t.join();
        close(listen_);
    }
    int Port() const { return port_; }

private:
    void Serve(int fd)
    {
        BenchReadRequest(fd);
        auto next = std::chrono::steady_clock::now();
        const std::string start =
            "HTTP/1.0 200 OK\r\nContent-Type: multipart/x-mixed-replace;boundary=myboundary\r\n"
            "\r\n";
        bool ok = Send(fd, start);
        for (size_t i = 0; ok && i < parts_.size(); ++i) {
            std::this_thread::sleep_until(next);
            next += std::chrono::milliseconds(1000 / kMainroadFps);
            ok = Send(fd, parts_[i]);
        }
        close(fd);
    }
    static bool Send(int fd, const std::string& bytes)
    {
        size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            done += static_cast<size_t>(n);
        }
        return true;
    }

    std::vector<std::string> parts_;
    int listen_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread acceptor_;
    std::vector<std::thread> streams_;
};

// A camera picture of about 40 KB: BenchJpeg's texture at a lower quality.
inline std::string MainroadScene(int seed)
{
    JpegEncoding encoding;
    encoding.quality = kMainroadQuality;
    unsigned noise = 12345u + static_cast<unsigned>(seed);
    return EncodeJpeg(640, 480, encoding, [&](int y, unsigned char* row) {
        for (int x = 0; x < 640; ++x) {
            noise = noise * 1103515245u + 12345u;
            int n = static_cast<int>((noise >> 16) & 15);
            row[x * 3] = static_cast<unsigned char>(((x + seed * 7) * 3 + y) & 0xFF);
            row[x * 3 + 1] = static_cast<unsigned char>((y * 2 + n) & 0xFF);
            row[x * 3 + 2] = static_cast<unsigned char>(((x ^ y) + seed * 5) & 0xFF);
        }
    });
}

inline std::vector<std::string> MainroadScenes()
{
    std::vector<std::string> scenes;
    for (int s = 0; s < kMainroadScenes; ++s)
        scenes.push_back(MainroadScene(s * 40));
    return scenes;
}

// The scene of frame i: the scenes in turn, each for kMainroadSceneFrames.
inline const std::string& MainroadFrame(const std::vector<std::string>& scenes, int i)
{
    return scenes[static_cast<size_t>(i / kMainroadSceneFrames % kMainroadScenes)];
}

// The multipart stream of `count` frames.
inline std::vector<std::string> MainroadParts(const std::vector<std::string>& scenes, int count)
{
    std::vector<std::string> parts;
    for (int i = 0; i < count; ++i) {
        const std::string& jpeg = MainroadFrame(scenes, i);
        parts.push_back("--myboundary\r\nContent-Type: image/jpeg\r\nContent-Length: " +
                        std::to_string(jpeg.size()) + "\r\n\r\n" + jpeg + "\r\n");
    }
    return parts;
}

// The pipeline that does the road's work: souphttpsrc ! multipartdemux !
// tee, avimux ! filesink on one branch, jpegdec ! fakesink on the other.
inline std::vector<std::string> MainroadPipeline(int port, const std::string& avi)
{
    return {"/usr/bin/gst-launch-1.0", "-q", "-e", "souphttpsrc",
            "location=http://127.0.0.1:" + std::to_string(port) + "/video.mjpg", "!",
            "multipartdemux", "!", "image/jpeg,framerate=10/1", "!", "jpegparse", "!",
            "tee", "name=t", "!", "queue", "!", "avimux", "!", "filesink",
            "location=" + avi, "t.", "!", "queue", "!", "jpegdec", "!", "fakesink"};
}

// Saves the record of a camera at 127.0.0.1:port; its id, or -1.
inline int MainroadSaveCamera(const std::string& name, int port, const std::string& storage)
{
    Camera record;
    record.SetName(name);
    record.SetHost("127.0.0.1");
    record.SetPort(port);
    record.SetPath("video.mjpg");
    record.SetVideoType(VIDEO_TYPE_MJPEG);
    record.SetStmType(STREAMING_TYPE_HTTP);
    record.SetImageWidth(640);
    record.SetImageHeight(480);
    record.SetStoragePath(storage);
    return record.Save(false) == 0 ? record.GetId() : -1;
}

struct MainroadChild {
    pid_t pid = -1;
    std::string output;
    double cpu = 0;
};

// Starts a program with its standard output and error in the file given.
inline bool MainroadSpawn(const std::vector<std::string>& args, const std::string& output,
                          MainroadChild& child)
{
    child.output = output;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    int result = posix_spawn(&child.pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return result == 0;
}

// Waits for the program; true when it exited with 0. Its CPU seconds in cpu.
inline bool MainroadReap(MainroadChild& child)
{
    int status = 0;
    rusage usage{};
    if (wait4(child.pid, &status, 0, &usage) != child.pid)
        return false;
    child.cpu = usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
                (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

inline std::string MainroadReadAll(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline uint32_t MainroadAviFrames(const std::string& path)
{
    MJD_PRIV* reader = nullptr;
    if (MJD_CreateDecompress(&reader, path.c_str()) != MJD_OK)
        return 0;
    MJD_ATTRIBUTE attribute{};
    MJD_GetAttribute(reader, &attribute);
    MJD_FinishDecompress(reader);
    return attribute.frameCount;
}

// The pipeline's decode of one frame: what GStreamer's jpegdec does with a
// 4:2:0 picture by default, libjpeg's full-size decode to raw planes with
// the fast integer transform. planes is scratch kept between calls.
inline void MainroadPeerDecode(jpeg_decompress_struct& cinfo, const std::string& frame,
                               std::vector<std::vector<JSAMPLE>>& planes)
{
    planes.resize(3);
    jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(frame.data()),
                 static_cast<unsigned long>(frame.size()));
    jpeg_read_header(&cinfo, TRUE);
    cinfo.raw_data_out = TRUE;
    cinfo.do_fancy_upsampling = FALSE;
    cinfo.dct_method = JDCT_IFAST;
    jpeg_start_decompress(&cinfo);
    int rowsPerCall = cinfo.max_v_samp_factor * DCTSIZE;
    std::vector<JSAMPROW> rows[3];
    JSAMPARRAY arrays[3];
    for (int c = 0; c < 3 && c < cinfo.num_components; ++c) {
        const jpeg_component_info& comp = cinfo.comp_info[c];
        size_t width = comp.width_in_blocks * DCTSIZE;
        int lines = comp.v_samp_factor * DCTSIZE;
        planes[c].resize(width * static_cast<size_t>(lines));
        rows[c].resize(static_cast<size_t>(lines));
        for (int y = 0; y < lines; ++y)
            rows[c][static_cast<size_t>(y)] = &planes[c][width * static_cast<size_t>(y)];
        arrays[c] = rows[c].data();
    }
    while (cinfo.output_scanline < cinfo.output_height)
        jpeg_read_raw_data(&cinfo, arrays, static_cast<JDIMENSION>(rowsPerCall));
    jpeg_finish_decompress(&cinfo);
}

#endif
