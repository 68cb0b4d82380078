#include "demo_common.h"

#include "foundation/ekdb.h"
#include "platform/syspaths.h"

#include <csignal>
#include <cstdio>
#include <cstring>

bool DemoSetUp(int argc, char** argv, DemoArgs& args)
{
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--db-host") == 0 && i + 1 < argc) {
            args.dbHost = argv[++i];
        } else if (strcmp(argv[i], "--root") == 0 && i + 1 < argc) {
            args.root = argv[++i];
        } else {
            fprintf(stderr, "usage: %s [--db-host SOCKET_FOLDER] [--root FOLDER]\n", argv[0]);
            return false;
        }
    }
    signal(SIGPIPE, SIG_IGN);
    static std::string host;
    host = args.dbHost;
    if (!host.empty())
        gszDBHost = host.c_str();
    if (!args.root.empty() && EKSysPathSetRoot(args.root) != 0) {
        fprintf(stderr, "cannot use %s as the path root\n", args.root.c_str());
        return false;
    }
    return true;
}

bool DemoStep(const std::string& what, bool ok)
{
    printf("  [%s] %s\n", ok ? " ok " : "FAIL", what.c_str());
    fflush(stdout);
    return ok;
}
