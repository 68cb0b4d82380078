// The capacity of the main road: 16 simulated MJPEG cameras on 127.0.0.1
// (640x480 JPEGs of about 40 KB at 10 frames a second, pre-encoded; the
// server's CPU is not counted), each recorded by a host process of its own
// (bench/hosts/mainroad_host.cpp: fetch into the ring, JpegDiffMD on the
// ring, the newest frame into the AVI writer, an event row on a trigger),
// against one GStreamer pipeline per camera doing the same (souphttpsrc !
// multipartdemux ! tee, avimux ! filesink on one branch, jpegdec ! fakesink
// on the other). Prints the CPU seconds per camera-second of both, the
// frames each kept and our profile split for each of three rounds, and the
// medians over the rounds:
//   "mainroad_cpu ratio=X"            ours over the peer with its full-size
//                                     colour decode replaced by the half-size
//                                     grey decode of ours (both timed on the
//                                     same frame in this run, in this
//                                     process),
//   "mainroad_cpu_full_decode ratio=X" ours over the peer as it runs,
//   "mainroad_over_decode ratio=X"     our CPU per frame kept on the road
//                                     over the plain half-size grey decode
//                                     of the same frames alone (libjpeg,
//                                     one line per read), timed in this run:
//                                     what the road costs beyond the decode
//                                     it cannot avoid.
#include "camera/camera.h"
#include "detect/md.h"
#include "stream/mjpegavireader.h"

#include "benchdb.h"
#include "benchjpeg.h"
#include "streamserver.h"
#include "support/jpegencode.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

const int kCameras = 16;
const int kSeconds = 10;
const int kFps = 10;
const int kFrames = kSeconds * kFps;
const int kScenes = 4;  // the picture changes every kFrames / kScenes frames
const int kDecodeRounds = 300;
const int kRounds = 3;
const int kQuality = 68;

// Serves each connection the camera's stream at kFps, then closes it.
class CameraServer {
public:
    explicit CameraServer(const std::vector<std::string>& parts) : parts_(parts)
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
    ~CameraServer()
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
        for (int i = 0; ok && i < kFrames; ++i) {
            std::this_thread::sleep_until(next);
            next += std::chrono::milliseconds(1000 / kFps);
            ok = Send(fd, parts_[static_cast<size_t>(i)]);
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

struct Child {
    pid_t pid = -1;
    std::string output;
    double cpu = 0;
};

bool Spawn(const std::vector<std::string>& args, const std::string& output, Child& child)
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

bool Reap(Child& child)
{
    int status = 0;
    rusage usage{};
    if (wait4(child.pid, &status, 0, &usage) != child.pid)
        return false;
    child.cpu = usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
                (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// key=value numbers of the line that starts with prefix.
std::map<std::string, double> Fields(const std::string& text, const std::string& prefix)
{
    std::map<std::string, double> fields;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.compare(0, prefix.size(), prefix) != 0)
            continue;
        std::istringstream words(line.substr(prefix.size()));
        std::string word;
        while (words >> word) {
            size_t eq = word.find('=');
            if (eq != std::string::npos)
                fields[word.substr(0, eq)] = std::atof(word.c_str() + eq + 1);
        }
    }
    return fields;
}

uint32_t AviFrames(const std::string& path)
{
    MJD_PRIV* reader = nullptr;
    if (MJD_CreateDecompress(&reader, path.c_str()) != MJD_OK)
        return 0;
    MJD_ATTRIBUTE attribute{};
    MJD_GetAttribute(reader, &attribute);
    MJD_FinishDecompress(reader);
    return attribute.frameCount;
}

// A camera picture of about 40 KB: BenchJpeg's texture at a lower quality.
std::string Scene(int seed, int quality)
{
    JpegEncoding encoding;
    encoding.quality = quality;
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

struct Round {
    double ourCpu = 0, peerCpu = 0;
    long ourFrames = 0, peerFrames = 0;
    double ourDecode = 0, peerDecode = 0, plainDecode = 0;
    std::map<std::string, double> split;
};

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Ours: one host process per camera, all at once.
bool RunOurs(Round& round, const std::vector<int>& cameraIds, int port, const BenchDbArgs& db,
             const std::string& work)
{
    std::vector<Child> hosts(cameraIds.size());
    for (size_t c = 0; c < cameraIds.size(); ++c) {
        std::string id = std::to_string(c);
        if (!Spawn({EKVANE_MAINROAD_HOST, db.host, std::to_string(cameraIds[c]),
                    std::to_string(port), work + "/ours" + id + ".avi"},
                   work + "/ours" + id + ".out", hosts[c]))
            return false;
    }
    bool ok = true;
    for (size_t c = 0; c < hosts.size(); ++c) {
        bool reaped = Reap(hosts[c]);
        ok &= reaped;
        round.ourCpu += hosts[c].cpu;
        std::string text = ReadAll(hosts[c].output);
        for (const auto& f : Fields(text, "cpu "))
            round.split[f.first] += f.second;
        round.ourFrames += AviFrames(work + "/ours" + std::to_string(c) + ".avi");
        if (!reaped)
            std::fprintf(stderr, "mainroad_cpu: host %zu failed:\n%s\n", c, text.c_str());
    }
    return ok;
}

// The peer: one pipeline per camera, all at once.
bool RunPeer(Round& round, int port, const std::string& work)
{
    std::vector<Child> peers(kCameras);
    for (int c = 0; c < kCameras; ++c) {
        std::string id = std::to_string(c);
        if (!Spawn({"/usr/bin/gst-launch-1.0", "-q", "-e", "souphttpsrc",
                    "location=http://127.0.0.1:" + std::to_string(port) + "/video.mjpg", "!",
                    "multipartdemux", "!", "image/jpeg,framerate=10/1", "!", "jpegparse", "!",
                    "tee", "name=t", "!", "queue", "!", "avimux", "!", "filesink",
                    "location=" + work + "/peer" + id + ".avi", "t.", "!", "queue", "!",
                    "jpegdec", "!", "fakesink"},
                   work + "/peer" + id + ".out", peers[static_cast<size_t>(c)]))
            return false;
    }
    bool ok = true;
    for (int c = 0; c < kCameras; ++c) {
        Child& child = peers[static_cast<size_t>(c)];
        bool reaped = Reap(child);
        ok &= reaped;
        round.peerCpu += child.cpu;
        round.peerFrames += AviFrames(work + "/peer" + std::to_string(c) + ".avi");
        if (!reaped)
            std::fprintf(stderr, "mainroad_cpu: pipeline %d failed:\n%s\n", c,
                         ReadAll(child.output).c_str());
    }
    return ok;
}

double ThreadSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec + now.tv_nsec / 1e9;
}

// CPU seconds per frame of our decode: the motion engine on two frames in
// turn, which decodes each (half size, grey, block means).
double OurDecode(const std::string& a, const std::string& b)
{
    MD engine;
    engine.SetSensitivity(80);
    engine.AddRect(0, 0, 10000, 10000);
    int level = 0;
    std::string frames[2] = {a, b};
    engine.Detect(&frames[0][0], static_cast<int>(frames[0].size()), level);
    double best = 1e9;
    for (int round = 0; round < 3; ++round) {
        double start = ThreadSeconds();
        for (int i = 0; i < kDecodeRounds; ++i) {
            std::string& f = frames[(i + 1) % 2];
            engine.Detect(&f[0], static_cast<int>(f.size()), level);
        }
        best = std::min(best, (ThreadSeconds() - start) / kDecodeRounds);
    }
    return best;
}

// CPU seconds per frame of the plain decode the detector needs: libjpeg
// alone decoding the two frames in turn at half size in grey, one line per
// read.
double PlainDecode(const std::string& a, const std::string& b)
{
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr error;
    cinfo.err = jpeg_std_error(&error);
    jpeg_create_decompress(&cinfo);
    const std::string* frames[2] = {&a, &b};
    double best = 1e9;
    volatile unsigned sink = 0;
    for (int round = 0; round < 3; ++round) {
        double start = ThreadSeconds();
        for (int i = 0; i < kDecodeRounds; ++i)
            sink = sink + static_cast<unsigned>(PlainHalfGreyDecode(cinfo, *frames[(i + 1) % 2]));
        best = std::min(best, (ThreadSeconds() - start) / kDecodeRounds);
    }
    jpeg_destroy_decompress(&cinfo);
    return best;
}

// CPU seconds per frame of the pipeline's decode: what GStreamer's jpegdec
// does with a 4:2:0 picture by default, libjpeg's full-size decode to raw
// planes with the fast integer transform.
double PeerDecode(const std::string& frame)
{
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr error;
    cinfo.err = jpeg_std_error(&error);
    jpeg_create_decompress(&cinfo);
    std::vector<std::vector<JSAMPLE>> planes(3);
    double best = 1e9;
    for (int round = 0; round < 3; ++round) {
        double start = ThreadSeconds();
        for (int i = 0; i < kDecodeRounds; ++i) {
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
        best = std::min(best, (ThreadSeconds() - start) / kDecodeRounds);
    }
    jpeg_destroy_decompress(&cinfo);
    return best;
}

} // namespace

int main(int argc, char** argv)
{
    BenchDbArgs db;
    if (!BenchDbSetUp(argc, argv, db) || !db.host || db.root.empty()) {
        std::fprintf(stderr, "mainroad_cpu needs --db-host and --root\n");
        return 2;
    }
    const std::string work = db.root + "/mainroad";
    mkdir(work.c_str(), 0755);

    std::vector<std::string> scenes;
    for (int s = 0; s < kScenes; ++s)
        scenes.push_back(Scene(s * 40, kQuality));
    std::printf("mainroad_cpu frame_bytes=%zu\n", scenes[0].size());
    std::vector<std::string> parts;
    for (int i = 0; i < kFrames; ++i) {
        const std::string& jpeg = scenes[static_cast<size_t>(i * kScenes / kFrames)];
        parts.push_back("--myboundary\r\nContent-Type: image/jpeg\r\nContent-Length: " +
                        std::to_string(jpeg.size()) + "\r\n\r\n" + jpeg + "\r\n");
    }
    CameraServer server(parts);

    std::vector<int> cameraIds;
    for (int c = 0; c < kCameras; ++c) {
        Camera record;
        record.SetName("Road " + std::to_string(c));
        record.SetHost("127.0.0.1");
        record.SetPort(server.Port());
        record.SetPath("video.mjpg");
        record.SetVideoType(VIDEO_TYPE_MJPEG);
        record.SetStmType(STREAMING_TYPE_HTTP);
        record.SetImageWidth(640);
        record.SetImageHeight(480);
        record.SetStoragePath(work);
        if (record.Save(false) != 0) {
            std::fprintf(stderr, "mainroad_cpu: camera not saved\n");
            return 1;
        }
        cameraIds.push_back(record.GetId());
    }

    // Rounds of both runs, in turns; each round's decodes are timed in it.
    std::vector<Round> rounds;
    for (int r = 0; r < kRounds; ++r) {
        Round round;
        bool oursFirst = r % 2 == 0;
        for (int leg = 0; leg < 2; ++leg) {
            bool ok = (leg == 0) == oursFirst ? RunOurs(round, cameraIds, server.Port(), db, work)
                                              : RunPeer(round, server.Port(), work);
            if (!ok) {
                for (int id : cameraIds)
                    Camera(id).Delete();
                std::fprintf(stderr, "mainroad_cpu: a run failed\n");
                return 1;
            }
        }
        round.ourDecode = OurDecode(scenes[0], scenes[1]);
        round.peerDecode = PeerDecode(scenes[0]);
        round.plainDecode = PlainDecode(scenes[0], scenes[1]);
        rounds.push_back(round);
    }
    for (int id : cameraIds)
        Camera(id).Delete();

    const double cameraSeconds = static_cast<double>(kCameras) * kSeconds;
    const long expected = static_cast<long>(kCameras) * kFrames;
    std::vector<double> scaledRatios, fullRatios, overDecode;
    for (size_t r = 0; r < rounds.size(); ++r) {
        const Round& round = rounds[r];
        double scaledPeer =
            round.peerCpu - static_cast<double>(round.peerFrames) * (round.peerDecode - round.ourDecode);
        std::printf("mainroad_cpu round=%zu ours=%.5f peer=%.5f peer_scaled=%.5f cpu-s/camera-s "
                    "decode_ms ours=%.3f plain=%.3f peer=%.3f kept ours=%ld/%ld peer=%ld/%ld "
                    "road_ms_per_frame=%.3f\n",
                    r + 1, round.ourCpu / cameraSeconds, round.peerCpu / cameraSeconds,
                    scaledPeer / cameraSeconds, round.ourDecode * 1000, round.plainDecode * 1000,
                    round.peerDecode * 1000, round.ourFrames, expected, round.peerFrames, expected,
                    1000 * round.ourCpu / static_cast<double>(round.ourFrames));
        double stages = 0;
        for (const auto& f : round.split)
            stages += f.second;
        std::printf("mainroad_cpu round=%zu split", r + 1);
        for (const char* name : {"start", "setup", "fetch", "ring", "detector", "avi", "db"})
            std::printf(" %s=%.1f%%", name, 100.0 * round.split.at(name) / round.ourCpu);
        std::printf(" other=%.1f%%\n", 100.0 * (round.ourCpu - stages) / round.ourCpu);
        scaledRatios.push_back(round.ourCpu / scaledPeer);
        fullRatios.push_back(round.ourCpu / round.peerCpu);
        overDecode.push_back(round.ourCpu / static_cast<double>(round.ourFrames) /
                             round.plainDecode);
    }
    std::printf("mainroad_cpu ratio=%.2f\n", Median(scaledRatios));
    std::printf("mainroad_cpu_full_decode ratio=%.2f\n", Median(fullRatios));
    std::printf("mainroad_over_decode ratio=%.2f\n", Median(overDecode));
    return 0;
}
