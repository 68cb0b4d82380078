/*
 * Spawns a program and polls its port file every 10 ms; the pid is handed out once a connection to
 * the named port has succeeded. When the start fails after the spawn, the child has already been
 * reaped, so the caller has nothing to stop.
 */
#include "support/portfilepeer.h"

#include "platform/zumtexec.h"
#include "support/childprocess.h"
#include "support/refusingport.h"

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

namespace {

bool CanConnect(int port)
{
    int fd = ConnectLoopback(port);
    if (fd < 0)
        return false;
    close(fd);
    return true;
}

// The port the peer wrote, 0 while there is none.
int ReadPort(const std::string& path)
{
    FILE* file = fopen(path.c_str(), "r");
    if (!file)
        return 0;
    int port = 0;
    // An empty file or a number outside 1 to 65535 counts as no port yet.
    if (fscanf(file, "%d", &port) != 1 || port <= 0 || port > 65535)
        port = 0;
    fclose(file);
    return port;
}

} // namespace

int StartPortFilePeer(const std::vector<std::string>& argv, const std::string& portFile,
                      int seconds, int* port)
{
    *port = 0;
    int pid = ZUMTSpawn(argv, true);
    if (pid <= 0)
        return -1;
    auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < limit) {
        int named = ReadPort(portFile);
        if (named > 0) {
            if (CanConnect(named)) {
                *port = named;
                return pid;
            }
            // A named port that refuses ends the wait at once; the child is stopped below.
            break;
        }
        if (waitpid(pid, nullptr, WNOHANG) == pid)
            return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    StopPortFilePeer(pid);
    return -1;
}

void StopPortFilePeer(int pid)
{
    TerminateAndReap(pid);
}
