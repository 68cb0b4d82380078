#include "support/fakedaemon.h"

#include "foundation/ekutils.h"

#include "support/childprocess.h"
#include "support/ownsignal.h"
#include "support/temproot.h"
#include "support/testdb.h"

#include <csignal>
#include <cstdlib>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void MakeFolders(const std::string& path)
{
    // Starts at 1 to skip the leading slash of an absolute path. For /a/b/ekd it makes /a and /a/b
    // but not ekd; a folder that exists makes mkdir fail, which does no harm.
    for (size_t pos = 1; pos < path.size(); ++pos) {
        if (path[pos] == '/')
            mkdir(path.substr(0, pos).c_str(), 0755);
    }
}

} // namespace

bool InstallFakeDaemon(const std::string& path, const std::string& script)
{
    MakeFolders(path);
    // symlink fails when the name is already taken.
    unlink(path.c_str());
    unlink((path + ".log").c_str());
    return symlink(EKVANE_FAKEDAEMON_PROGRAM, path.c_str()) == 0 &&
           WriteFile(path + ".script", script);
}

bool InstallFakeDaemonCopy(const std::string& path, const std::string& script)
{
    MakeFolders(path);
    unlink(path.c_str());
    unlink((path + ".log").c_str());
    std::string program = ReadFile(EKVANE_FAKEDAEMON_PROGRAM);
    return !program.empty() && WriteFile(path, program) && chmod(path.c_str(), 0755) == 0 &&
           WriteFile(path + ".script", script);
}

std::vector<std::vector<std::string>> FakeDaemonLog(const std::string& path)
{
    std::vector<std::vector<std::string>> lines;
    std::istringstream in(ReadFile(path + ".log"));
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> fields;
        std::istringstream parts(line);
        std::string field;
        while (std::getline(parts, field, '\t'))
            fields.push_back(field);
        lines.push_back(fields);
    }
    return lines;
}

std::vector<std::vector<std::string>> FakeDaemonLines(const std::string& path,
                                                      const std::string& kind)
{
    std::vector<std::vector<std::string>> found;
    for (const auto& fields : FakeDaemonLog(path)) {
        // The kind itself is dropped: a line of "signal", tab, "2" gives the one field "2".
        if (!fields.empty() && fields[0] == kind)
            found.emplace_back(fields.begin() + 1, fields.end());
    }
    return found;
}

std::vector<int> FakeDaemonSignals(const std::string& path)
{
    std::vector<int> signals;
    for (const auto& fields : FakeDaemonLines(path, "signal"))
        signals.push_back(fields.empty() ? 0 : std::stoi(fields[0]));
    return signals;
}

bool WaitForFakeDaemonLine(const std::string& path, const std::string& kind,
                           const std::string& value, int timeoutMs)
{
    return WaitUntil(
        [&] {
            for (const auto& fields : FakeDaemonLines(path, kind)) {
                if (value.empty() || (!fields.empty() && fields[0] == value))
                    return true;
            }
            return false;
        },
        timeoutMs);
}

void KillFakeDaemons(const std::string& path)
{
    // All are signalled before the first wait, so they die side by side.
    std::vector<pid_t> killed;
    for (const auto& fields : FakeDaemonLines(path, "pid")) {
        pid_t pid = fields.empty() ? 0 : static_cast<pid_t>(atoi(fields[0].c_str()));
        if (SignalOwnProcess(pid, SIGKILL))
            killed.push_back(pid);
    }
    // A killed process lives on until it is scheduled to die: a status row
    // naming it would read as a daemon still running.
    for (pid_t pid : killed)
        WaitUntil([pid] { return !IsProcessAlive(pid); }, 5000);
}

std::string FakeEkdDatabaseKeys()
{
    return std::string("db_host=") + TestDatabaseHost() + "\ndb_name=" + TestDatabaseName() +
           "\ndb_user=admin\n";
}
