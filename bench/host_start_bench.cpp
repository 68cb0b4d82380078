// Start-up of a host program: one whose main only links the library against
// the same program linked with libpq alone (both linked without
// --as-needed), started in turns. Prints "host_start ratio=X", the median
// CPU time (user and system) from exec to exit of ours over the peer's, and
// "host_start_rss ratio=X", the median peak resident set of ours over the
// peer's.
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

extern char** environ;

namespace {

const int kStarts = 301;

struct Start {
    double cpuMicros;
    long rssKb;
};

bool Run(const char* program, Start& start)
{
    char* argv[] = {const_cast<char*>(program), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, program, nullptr, nullptr, argv, environ) != 0)
        return false;
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return false;
    start.cpuMicros = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e6 +
                      usage.ru_utime.tv_usec + usage.ru_stime.tv_usec;
    start.rssKb = usage.ru_maxrss;
    return true;
}

template <class T>
T Median(std::vector<T> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main()
{
    std::vector<double> ourCpu, peerCpu;
    std::vector<long> ourRss, peerRss;
    for (int i = 0; i < kStarts; ++i) {
        Start ours{}, peer{};
        if (!Run(EKVANE_LIBRARY_HOST, ours) || !Run(EKVANE_LIBPQ_HOST, peer)) {
            std::fprintf(stderr, "host_start: a host program did not run\n");
            return 1;
        }
        ourCpu.push_back(ours.cpuMicros);
        peerCpu.push_back(peer.cpuMicros);
        ourRss.push_back(ours.rssKb);
        peerRss.push_back(peer.rssKb);
    }
    double cpu = Median(ourCpu), peerCpuMedian = Median(peerCpu);
    long rss = Median(ourRss), peerRssMedian = Median(peerRss);
    std::printf("host_start starts=%d library_ms=%.2f libpq_ms=%.2f\n", kStarts, cpu / 1000,
                peerCpuMedian / 1000);
    std::printf("host_start ratio=%.2f\n", cpu / peerCpuMedian);
    std::printf("host_start_rss library_mb=%.1f libpq_mb=%.1f\n", rss / 1024.0,
                peerRssMedian / 1024.0);
    std::printf("host_start_rss ratio=%.2f\n", static_cast<double>(rss) / peerRssMedian);
    return 0;
}
