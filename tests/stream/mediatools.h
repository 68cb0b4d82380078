// Helpers of the stream tests: JPEG frames made with libjpeg, and ffmpeg and
// ffprobe run with an argument vector.
#ifndef EKVANE_TESTS_STREAM_MEDIATOOLS_H
#define EKVANE_TESTS_STREAM_MEDIATOOLS_H

#include <cstdio>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/zumtexec.h"
#include "support/jpegencode.h"
#include "support/temproot.h"

// A baseline JPEG of the size with a gradient that depends on seed.
inline std::string MakeJpeg(int width, int height, int seed = 0, int quality = 80)
{
    JpegEncoding encoding;
    encoding.quality = quality;
    return EncodeJpeg(width, height, encoding, [&](int y, unsigned char* row) {
        for (int x = 0; x < width; ++x) {
            row[x * 3] = static_cast<unsigned char>(x + seed);
            row[x * 3 + 1] = static_cast<unsigned char>(y * 2 + seed);
            row[x * 3 + 2] = static_cast<unsigned char>((x ^ y) + seed * 7);
        }
    });
}

inline int RunTool(const std::vector<std::string>& argv)
{
    return ZUMTExecv(argv);
}

// ffprobe's key=value report of the first video stream (and the format),
// or an empty map when ffprobe failed.
inline std::map<std::string, std::string> ProbeVideo(const std::string& file,
                                                     const std::string& report)
{
    std::map<std::string, std::string> values;
    int rc = RunTool({"/usr/bin/ffprobe", "-v", "error", "-select_streams", "v:0", "-count_frames",
                      "-show_entries",
                      "stream=codec_name,width,height,r_frame_rate,nb_read_frames,nb_frames",
                      "-of", "default=noprint_wrappers=1", "-o", report, file});
    if (rc != 0) {
        return values;
    }
    std::istringstream in(ReadFile(report));
    std::string line;
    while (std::getline(in, line)) {
        size_t eq = line.find('=');
        if (eq != std::string::npos) {
            values[line.substr(0, eq)] = line.substr(eq + 1);
        }
    }
    return values;
}

// Runs argv with standard error sent to errorFile; the exit status or -1.
inline int RunToolCapturingErrors(const std::vector<std::string>& argv, const std::string& errorFile)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    std::vector<char*> args;
    for (const std::string& arg : argv) {
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        return -1;
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

// ffmpeg decodes the whole file without a single error message.
inline bool DecodesCleanly(const std::string& file, const std::string& errorFile)
{
    int rc = RunToolCapturingErrors(
        {"/usr/bin/ffmpeg", "-nostdin", "-v", "error", "-i", file, "-f", "null", "-"}, errorFile);
    return rc == 0 && ReadFile(errorFile).empty();
}

#endif
