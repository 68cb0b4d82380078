// CCFGLoad of a model file listing 2000 models against a plain reader that
// reads the same file once and splits it into sections of key=value pairs.
// Prints "camera_model_load ratio=X" (best of rounds).
#include "catalogue/cameracfg.h"

#include "benchjpeg.h"
#include "support/temproot.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>

namespace {

const int kRounds = 7;
const int kModels = 2000;

double Seconds(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

size_t PlainRead(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::map<std::string, std::map<std::string, std::string>> sections;
    // Null until the first section header, so lines before it are skipped. The pointer stays good
    // as sections are added, because std::map does not move its elements.
    std::map<std::string, std::string>* current = nullptr;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line[0] == '[') {
            // For "[m7]" the bracket is at 3, so two characters from position 1 give "m7". A
            // repeated header goes back to the section already there.
            current = &sections[line.substr(1, line.find(']') - 1)];
        } else if (current != nullptr) {
            // Only the first equals sign splits the line: "pan left=/ptz?move=left" gives the key
            // "pan left" and the value "/ptz?move=left".
            size_t eq = line.find('=');
            if (eq != std::string::npos)
                (*current)[line.substr(0, eq)] = line.substr(eq + 1);
        }
    }
    return sections.size();
}

} // namespace

int main(int argc, char** argv)
{
    if (!BenchArgsOk(argc, argv))
        return 2;
    TempRoot root;
    std::string list = "[camera*list]\n";
    std::string models;
    for (int i = 0; i < kModels; ++i) {
        std::string n = std::to_string(i);
        // Model 41 is listed as "Vendor1*Model-41=m41", and the value names the section [m41] that
        // holds its settings.
        list += "Vendor" + std::to_string(i % 40) + "*Model-" + n + "=m" + n + "\n";
        models += "[m" + n + "]\nport=80\nvideo source=/video" + n + ".mjpg\nsnapshot=/snap.jpg\n"
                  "pan left=/ptz?move=left\npan right=/ptz?move=right\n";
    }
    std::string path = root.Sub("camera_model.conf");
    if (!WriteFile(path, list + models))
        return 1;
    double ours = 1e9, peer = 1e9;
    // Being volatile, it forces the section count to be used, so the compiler cannot drop the
    // plain read as dead work.
    volatile size_t sink = 0;
    for (int round = 0; round < kRounds; ++round) {
        auto start = std::chrono::steady_clock::now();
        // A new object each round, built inside the timed span, so no round starts with models
        // from the one before. The count check makes sure that all 2000 were loaded.
        CAMERA_CFG cfg;
        if (cfg.CCFGLoad(path.c_str()) != CCFG_OK || cfg.CCFGGetCount() != kModels)
            return 1;
        ours = std::min(ours, Seconds(start));
        start = std::chrono::steady_clock::now();
        sink = sink + PlainRead(path);
        peer = std::min(peer, Seconds(start));
    }
    fprintf(stderr, "camera_model_load: CCFGLoad %.4f s, plain read %.4f s (%d models)\n", ours,
            peer, kModels);
    printf("camera_model_load ratio=%.3f\n", ours / peer);
    return 0;
}
