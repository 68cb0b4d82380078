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
//                                     colour decode replaced by the motion
//                                     engine's decode (fast mode, as the
//                                     road runs it: grey at 1/8; both timed
//                                     on the same frame in this run, in this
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

#include "benchdb.h"
#include "mainroad.h"

#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

const int kCameras = 16;
const int kSeconds = 10;
const int kFrames = kSeconds * kMainroadFps;
const int kDecodeRounds = 300;
const int kRounds = 3;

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
    std::vector<MainroadChild> hosts(cameraIds.size());
    for (size_t c = 0; c < cameraIds.size(); ++c) {
        std::string id = std::to_string(c);
        if (!MainroadSpawn({EKVANE_MAINROAD_HOST, db.host, std::to_string(cameraIds[c]),
                    std::to_string(port), work + "/ours" + id + ".avi"},
                   work + "/ours" + id + ".out", hosts[c]))
            return false;
    }
    bool ok = true;
    for (size_t c = 0; c < hosts.size(); ++c) {
        bool reaped = MainroadReap(hosts[c]);
        ok &= reaped;
        round.ourCpu += hosts[c].cpu;
        std::string text = MainroadReadAll(hosts[c].output);
        for (const auto& f : Fields(text, "cpu "))
            round.split[f.first] += f.second;
        round.ourFrames += MainroadAviFrames(work + "/ours" + std::to_string(c) + ".avi");
        if (!reaped)
            std::fprintf(stderr, "mainroad_cpu: host %zu failed:\n%s\n", c, text.c_str());
    }
    return ok;
}

// The peer: one pipeline per camera, all at once.
bool RunPeer(Round& round, int port, const std::string& work)
{
    std::vector<MainroadChild> peers(kCameras);
    for (int c = 0; c < kCameras; ++c) {
        std::string id = std::to_string(c);
        if (!MainroadSpawn(MainroadPipeline(port, work + "/peer" + id + ".avi"),
                           work + "/peer" + id + ".out", peers[static_cast<size_t>(c)]))
            return false;
    }
    bool ok = true;
    for (int c = 0; c < kCameras; ++c) {
        MainroadChild& child = peers[static_cast<size_t>(c)];
        bool reaped = MainroadReap(child);
        ok &= reaped;
        round.peerCpu += child.cpu;
        round.peerFrames += MainroadAviFrames(work + "/peer" + std::to_string(c) + ".avi");
        if (!reaped)
            std::fprintf(stderr, "mainroad_cpu: pipeline %d failed:\n%s\n", c,
                         MainroadReadAll(child.output).c_str());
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
// turn, which decodes each (fast mode: grey at 1/8, block values).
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

// CPU seconds per frame of the pipeline's decode.
double PeerDecode(const std::string& frame)
{
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr error;
    cinfo.err = jpeg_std_error(&error);
    jpeg_create_decompress(&cinfo);
    std::vector<std::vector<JSAMPLE>> planes;
    double best = 1e9;
    for (int round = 0; round < 3; ++round) {
        double start = ThreadSeconds();
        for (int i = 0; i < kDecodeRounds; ++i)
            MainroadPeerDecode(cinfo, frame, planes);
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

    std::vector<std::string> scenes = MainroadScenes();
    std::printf("mainroad_cpu frame_bytes=%zu\n", scenes[0].size());
    MainroadCamera server(MainroadParts(scenes, kFrames));

    std::vector<int> cameraIds;
    for (int c = 0; c < kCameras; ++c) {
        int id = MainroadSaveCamera("Road " + std::to_string(c), server.Port(), work);
        if (id < 0) {
            std::fprintf(stderr, "mainroad_cpu: camera not saved\n");
            return 1;
        }
        cameraIds.push_back(id);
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
