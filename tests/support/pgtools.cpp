#include "support/pgtools.h"

#include "platform/syspaths.h"

#include <sys/stat.h>
#include <unistd.h>

namespace {

void MakeParents(const std::string& path)
{
    for (size_t pos = 1; pos < path.size(); ++pos) {
        if (path[pos] == '/')
            mkdir(path.substr(0, pos).c_str(), 0755);
    }
}

bool LinkTool(const std::string& tool, EK_SYS_PATH place)
{
    std::string target = PgBinDir() + "/" + tool;
    std::string path = EKSysPath(place);
    MakeParents(path);
    unlink(path.c_str());
    return access(target.c_str(), X_OK) == 0 && symlink(target.c_str(), path.c_str()) == 0;
}

} // namespace

std::string PgBinDir()
{
    for (const char* dir : {"/usr/lib/postgresql/15/bin", "/usr/lib/postgresql/16/bin",
                            "/usr/lib/postgresql/14/bin"}) {
        if (access((std::string(dir) + "/pg_dump").c_str(), X_OK) == 0)
            return dir;
    }
    return std::string();
}

bool InstallPgTools()
{
    return LinkTool("pg_dump", EK_PATH_PG_DUMP_PROGRAM) && LinkTool("psql", EK_PATH_PSQL_PROGRAM);
}
