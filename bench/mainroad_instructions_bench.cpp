// The cost of the main road counted in user-space instructions (all
// threads, under valgrind's callgrind), which a busy machine cannot move as
// it moves CPU seconds. The road of one camera (bench/hosts/mainroad_host.cpp,
// 640x480 JPEGs of about 40 KB at 10 frames a second from a simulated camera
// on 127.0.0.1) and the GStreamer pipeline doing the same each run twice, for
// a short and a long stream; the difference of the two counts over the
// difference of the frames kept is the cost of a frame, start-up cancelled.
// The detector analyses the newest frame on each beat of its own and passes
// over a frame that another followed within the beat; its thread is counted
// per frame it analysed (the calls of the engine in callgrind's profile of
// each thread), the rest of the road per frame kept.
// The decodes are counted the same way, in a child of this program:
// libjpeg's plain half-size grey decode of the same frames (one line per
// read), the motion engine as the road runs it (fast mode: a 1/8 grey
// decode), the engine on its half-size road (fast mode off) and the
// pipeline's full-size decode.
// Prints the counts per frame, then
//   "mainroad_instructions_over_decode ratio=X"          the road over the
//                                                        plain half-size
//                                                        decode,
//   "mainroad_instructions_over_pipeline_as_run ratio=X" the road over the
//                                                        pipeline as it
//                                                        runs, its own
//                                                        full-size decode
//                                                        and all.
//
// The child: mainroad_instructions_bench --decode plain|ours|half|peer COUNT FOLDER
#include "camera/camera.h"
#include "detect/md.h"

#include "benchdb.h"
#include "mainroad.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

const char kValgrind[] = "/usr/bin/valgrind";
const int kShortRun = 300;
const int kLongRun = 1300;
// The decodes alone repeat exactly: fewer frames tell them as well.
const int kShortDecode = 100;
const int kLongDecode = 400;

std::string SceneFile(const std::string& folder, int s)
{
    return folder + "/scene" + std::to_string(s) + ".jpg";
}

// The decode child: the frames of a road of `count` frames, decoded one way.
int DecodeChild(const std::string& kind, int count, const std::string& folder)
{
    std::vector<std::string> scenes;
    for (int s = 0; s < kMainroadScenes; ++s)
        scenes.push_back(MainroadReadAll(SceneFile(folder, s)));
    if (kind == "ours" || kind == "half") {
        MD engine;
        MD_EnableFastMD(&engine, kind == "ours" ? 1 : 0);
        engine.SetSensitivity(80);
        engine.AddRect(0, 0, 10000, 10000);
        int level = 0;
        for (int i = 0; i < count; ++i) {
            // The scene itself, not a copy: the road's detector reads the ring.
            std::string& frame = const_cast<std::string&>(MainroadFrame(scenes, i));
            engine.Detect(&frame[0], static_cast<int>(frame.size()), level);
        }
        return 0;
    }
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr error;
    cinfo.err = jpeg_std_error(&error);
    jpeg_create_decompress(&cinfo);
    std::vector<std::vector<JSAMPLE>> planes;
    volatile unsigned sink = 0;
    for (int i = 0; i < count; ++i) {
        if (kind == "plain")
            sink = sink + static_cast<unsigned>(PlainHalfGreyDecode(cinfo, MainroadFrame(scenes, i)));
        else
            MainroadPeerDecode(cinfo, MainroadFrame(scenes, i), planes);
    }
    jpeg_destroy_decompress(&cinfo);
    return kind == "plain" || kind == "peer" ? 0 : 2;
}

// A program run under callgrind; its count read back after it ends.
struct Counted {
    std::string name;
    MainroadChild child;
    std::string log, profile;
    double instructions = 0;
    // The threads that call the function watched: their instructions and
    // their calls of it.
    double watchedInstructions = 0;
    long calls = 0;
};

bool Start(Counted& run, const std::string& work, const std::vector<std::string>& program)
{
    run.log = work + "/" + run.name + ".vg";
    run.profile = work + "/" + run.name + ".callgrind";
    std::vector<std::string> args = {kValgrind, "--tool=callgrind", "--separate-threads=yes",
                                     "--log-file=" + run.log,
                                     "--callgrind-out-file=" + run.profile};
    args.insert(args.end(), program.begin(), program.end());
    return MainroadSpawn(args, work + "/" + run.name + ".out", run.child);
}

// The calls made to the function whose name contains `watched`, summed over
// its callers (callgrind's "cfn=" and "calls=" lines, names compressed to
// "(id)" after their first use).
long CallsTo(const std::string& profile, const std::string& watched)
{
    std::istringstream lines(MainroadReadAll(profile));
    std::map<std::string, std::string> names;
    std::string line;
    bool counting = false;
    long calls = 0;
    while (std::getline(lines, line)) {
        if (line.compare(0, 4, "cfn=") == 0 || line.compare(0, 3, "fn=") == 0) {
            std::string rest = line.substr(line.find('=') + 1);
            std::string id = rest, name = rest;
            size_t close = rest.find(") ");
            if (rest[0] == '(' && close != std::string::npos) {
                id = rest.substr(0, close + 1);
                name = rest.substr(close + 2);
                names[id] = name;
            } else if (names.count(rest) != 0) {
                name = names[rest];
            }
            counting = line[0] == 'c' && name.find(watched) != std::string::npos;
        } else if (line.compare(0, 6, "calls=") == 0) {
            if (counting)
                calls += std::atol(line.c_str() + 6);
            counting = false;
        }
    }
    return calls;
}

bool Finish(Counted& run, const std::string& watched = "")
{
    bool ok = MainroadReap(run.child);
    std::string log = MainroadReadAll(run.log);
    size_t at = log.rfind("Collected :");
    if (!ok || at == std::string::npos) {
        std::fprintf(stderr, "mainroad_instructions: %s failed:\n%s\n%s\n", run.name.c_str(),
                     MainroadReadAll(run.child.output).c_str(), log.c_str());
        return false;
    }
    run.instructions = std::atof(log.c_str() + at + std::strlen("Collected :"));
    // One profile per thread: PROFILE-01, PROFILE-02 and so on.
    for (int thread = 1; !watched.empty() && thread < 100; ++thread) {
        char suffix[8];
        std::snprintf(suffix, sizeof(suffix), "-%02d", thread);
        std::string profile = run.profile + suffix;
        if (access(profile.c_str(), R_OK) != 0)
            continue;
        long calls = CallsTo(profile, watched);
        if (calls == 0)
            continue;
        run.calls += calls;
        std::string text = MainroadReadAll(profile);
        size_t total = text.find("\nsummary:");
        if (total != std::string::npos)
            run.watchedInstructions += std::atof(text.c_str() + total + std::strlen("\nsummary:"));
    }
    return true;
}

long HostFrames(const Counted& run)
{
    std::string text = MainroadReadAll(run.child.output);
    size_t at = text.find("road frames=");
    return at == std::string::npos ? 0 : std::atol(text.c_str() + at + std::strlen("road frames="));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 5 && std::strcmp(argv[1], "--decode") == 0)
        return DecodeChild(argv[2], std::atoi(argv[3]), argv[4]);
    BenchDbArgs db;
    if (!BenchDbSetUp(argc, argv, db) || !db.host || db.root.empty()) {
        std::fprintf(stderr, "mainroad_instructions needs --db-host and --root\n");
        return 2;
    }
    if (access(kValgrind, X_OK) != 0) {
        std::fprintf(stderr, "mainroad_instructions needs valgrind (scripts/deps)\n");
        return 2;
    }
    char self[4096];
    ssize_t selfLength = readlink("/proc/self/exe", self, sizeof(self) - 1);
    if (selfLength <= 0)
        return 1;
    self[selfLength] = '\0';
    const std::string work = db.root + "/mainroad-instructions";
    mkdir(work.c_str(), 0755);

    std::vector<std::string> scenes = MainroadScenes();
    for (int s = 0; s < kMainroadScenes; ++s) {
        std::ofstream out(SceneFile(work, s), std::ios::binary);
        out << scenes[static_cast<size_t>(s)];
    }
    MainroadCamera shortCamera(MainroadParts(scenes, kShortRun));
    MainroadCamera longCamera(MainroadParts(scenes, kLongRun));
    int ports[2] = {shortCamera.Port(), longCamera.Port()};
    int counts[2] = {kShortRun, kLongRun};

    std::vector<int> cameraIds;
    for (int c = 0; c < 2; ++c) {
        int id = MainroadSaveCamera("Counted road " + std::to_string(c), ports[c], work);
        if (id < 0) {
            std::fprintf(stderr, "mainroad_instructions: camera not saved\n");
            return 1;
        }
        cameraIds.push_back(id);
    }

    // The roads and the pipelines, short and long, all at once: a frame's
    // count does not depend on the others' pace.
    Counted road[2], pipeline[2];
    bool ok = true;
    for (int r = 0; r < 2; ++r) {
        std::string id = std::to_string(counts[r]);
        road[r].name = "road" + id;
        pipeline[r].name = "pipeline" + id;
        ok &= Start(road[r], work, {EKVANE_MAINROAD_HOST, db.host, std::to_string(cameraIds[r]),
                                    std::to_string(ports[r]), work + "/road" + id + ".avi"});
        ok &= Start(pipeline[r], work, MainroadPipeline(ports[r], work + "/pipeline" + id + ".avi"));
    }
    for (int r = 0; r < 2; ++r) {
        ok &= Finish(road[r], "MD_DetectMotionSeq");
        ok &= Finish(pipeline[r]);
    }
    for (int id : cameraIds)
        Camera(id).Delete();
    if (!ok)
        return 1;

    // The decodes, short and long, all at once.
    const char* kinds[4] = {"plain", "ours", "half", "peer"};
    Counted decode[4][2];
    for (int k = 0; k < 4; ++k) {
        for (int r = 0; r < 2; ++r) {
            int frames = r == 0 ? kShortDecode : kLongDecode;
            decode[k][r].name = std::string("decode-") + kinds[k] + std::to_string(frames);
            ok &= Start(decode[k][r], work,
                        {self, "--decode", kinds[k], std::to_string(frames), work});
        }
    }
    double perDecode[4] = {0, 0, 0, 0};
    for (int k = 0; k < 4; ++k) {
        ok &= Finish(decode[k][0]);
        ok &= Finish(decode[k][1]);
        perDecode[k] = (decode[k][1].instructions - decode[k][0].instructions) /
                       (kLongDecode - kShortDecode);
    }
    if (!ok)
        return 1;

    long roadFrames[2] = {HostFrames(road[0]), HostFrames(road[1])};
    long pipelineFrames[2] = {
        static_cast<long>(MainroadAviFrames(work + "/pipeline" + std::to_string(kShortRun) + ".avi")),
        static_cast<long>(MainroadAviFrames(work + "/pipeline" + std::to_string(kLongRun) + ".avi"))};
    if (roadFrames[1] <= roadFrames[0] || pipelineFrames[1] <= pipelineFrames[0]) {
        std::fprintf(stderr, "mainroad_instructions: frames kept road %ld, %ld pipeline %ld, %ld\n",
                     roadFrames[0], roadFrames[1], pipelineFrames[0], pipelineFrames[1]);
        return 1;
    }
    long analysed = road[1].calls - road[0].calls;
    if (analysed <= 0) {
        std::fprintf(stderr, "mainroad_instructions: the detector analysed no frame\n");
        return 1;
    }
    double perDetector = (road[1].watchedInstructions - road[0].watchedInstructions) /
                         static_cast<double>(analysed);
    double perRest = (road[1].instructions - road[1].watchedInstructions -
                      road[0].instructions + road[0].watchedInstructions) /
                     static_cast<double>(roadFrames[1] - roadFrames[0]);
    double perRoad = perDetector + perRest;
    double perPipeline = (pipeline[1].instructions - pipeline[0].instructions) /
                         static_cast<double>(pipelineFrames[1] - pipelineFrames[0]);
    std::printf("mainroad_instructions frames road=%ld,%ld of %d,%d analysed=%ld,%ld "
                "pipeline=%ld,%ld\n",
                roadFrames[0], roadFrames[1], kShortRun, kLongRun, road[0].calls, road[1].calls,
                pipelineFrames[0], pipelineFrames[1]);
    std::printf("mainroad_instructions per_frame road=%.0f (detector=%.0f rest=%.0f) "
                "plain_decode=%.0f engine_decode=%.0f engine_half_size=%.0f pipeline=%.0f "
                "pipeline_decode=%.0f\n",
                perRoad, perDetector, perRest, perDecode[0], perDecode[1], perDecode[2],
                perPipeline, perDecode[3]);
    std::printf("mainroad_instructions_over_decode ratio=%.3f\n", perRoad / perDecode[0]);
    std::printf("mainroad_instructions_over_pipeline_as_run ratio=%.3f\n", perRoad / perPipeline);
    return 0;
}
