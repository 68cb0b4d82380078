#include "support/rtsppeer.h"

#include "support/portfilepeer.h"

#include <cstdlib>
#include <unistd.h>

RtspServerPeer::RtspServerPeer(const std::vector<std::string>& arguments)
{
    char folder[] = "/tmp/ekvane-rtspserver-XXXXXX";
    if (!mkdtemp(folder))
        return;
    folder_ = folder;
    std::string portFile = folder_ + "/port";
    std::vector<std::string> argv = {EKVANE_RTSPSERVER_PROGRAM, "--port", "0", "--port-file",
                                     portFile};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    pid_ = StartPortFilePeer(argv, portFile, kStartSeconds, &port_);
    started_ = pid_ > 0;
    if (!started_)
        Stop();
}

RtspServerPeer::~RtspServerPeer()
{
    Stop();
}

void RtspServerPeer::Stop()
{
    StopPortFilePeer(pid_);
    pid_ = -1;
    if (!folder_.empty()) {
        unlink((folder_ + "/port").c_str());
        unlink((folder_ + "/port.partial").c_str());
        rmdir(folder_.c_str());
        folder_.clear();
    }
}
