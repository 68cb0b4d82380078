// What the host's open descriptors cost a statement: SELECT 1 through
// EKDBExecute (one connection each) with 4,000 descriptors open, against the
// same with 10 open, in rounds that take turns. Prints
// "statement_at_4000_descriptors ratio=X", the time at 4,000 over the time
// at 10.
#include "foundation/ekdb.h"
#include "benchdb.h"

#include <chrono>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

const int kRounds = 10;
const int kStatements = 40;

int OpenDescriptors()
{
    int count = 0;
    DIR* dir = opendir("/proc/self/fd");
    if (!dir)
        return -1;
    while (dirent* entry = readdir(dir))
        count += entry->d_name[0] != '.';
    closedir(dir);
    // Less the folder's own.
    return count - 1;
}

// Opens (inheritable, as a web server's would be) or closes descriptors on
// /dev/null until total are open; false when they cannot be had.
bool HoldOpen(std::vector<int>& extra, int total)
{
    while (!extra.empty()) {
        close(extra.back());
        extra.pop_back();
    }
    int open = OpenDescriptors();
    if (open < 0 || open > total)
        return false;
    for (int i = open; i < total; ++i) {
        int fd = ::open("/dev/null", O_RDONLY);
        if (fd < 0)
            return false;
        extra.push_back(fd);
    }
    return true;
}

// The seconds kStatements statements take; negative on a failure.
double Statements()
{
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kStatements; ++i) {
        __tag_DBResult* raw = nullptr;
        if (EKDBExecute("SELECT 1", &raw) != 0)
            return -1;
        EKDBResultPtr result(raw);
        if (KYVODBNumRows(result.get()) != 1)
            return -1;
    }
    return BenchSeconds(std::chrono::steady_clock::now() - start);
}

} // namespace

int main(int argc, char** argv)
{
    BenchDbArgs args;
    if (!BenchDbSetUp(argc, argv, args))
        return 2;
    rlimit limit;
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < 4200 && limit.rlim_max >= 4200) {
        limit.rlim_cur = 4200;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
    std::vector<int> extra;
    double few = 0;
    double many = 0;
    for (int round = 0; round <= kRounds; ++round) {
        double seconds[2];
        for (int side = 0; side < 2; ++side) {
            if (!HoldOpen(extra, side == 0 ? 10 : 4000)) {
                fprintf(stderr, "statement_at_4000_descriptors: cannot hold the descriptors open\n");
                return 1;
            }
            seconds[side] = Statements();
            if (seconds[side] < 0) {
                fprintf(stderr, "statement_at_4000_descriptors: statement failed\n");
                return 1;
            }
        }
        // The first round warms the server and the library up.
        if (round > 0) {
            few += seconds[0];
            many += seconds[1];
        }
    }
    for (int fd : extra)
        close(fd);
    printf("statement_at_4000_descriptors ratio=%.2f\n", few > 0 ? many / few : 0.0);
    return 0;
}
