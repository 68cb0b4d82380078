#include "service/vlmmgr.h"

#include "foundation/ekdiag.h"
#include "foundation/ekutils.h"
#include "platform/kyvoekvconf.h"
#include "platform/syspaths.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

pthread_mutex_t gVlmMutex = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;

namespace {

const char kLoopback[] = "127.0.0.1";
const int kTelnetTimeoutSeconds = 5;

class VlmLock {
public:
    VlmLock() { pthread_mutex_lock(&gVlmMutex); }
    ~VlmLock() { pthread_mutex_unlock(&gVlmMutex); }
    VlmLock(const VlmLock&) = delete;
    VlmLock& operator=(const VlmLock&) = delete;
};

std::string MarkerPath(int port)
{
    return std::string(EKSysPath(EK_PATH_LIVEVIEW_PORT_PREFIX)) + itos(port);
}

} // namespace

VlmMgr::VlmMgr(VLM_INTERFACE kind)
    : m_CtrlPort(0), m_FirstLivePort(0), m_LastLivePort(0), m_Interface(kind)
{
    VlmLock lock;
    int first = 0;
    int last = 0;
    // Without a range all three ports stay 0: no port can be reserved and
    // every probe fails.
    if (KYVOConfEkvPortGet(&first, &last) != 0) {
        EKLOGERR("Failed to get ekvane port range.");
    } else {
        m_CtrlPort = first;
        m_FirstLivePort = first + 1;
        m_LastLivePort = last;
    }
    if (m_Interface == VLM_INTERFACE_TELNET)
        m_Telnet.SetSocketInfo(kLoopback, m_CtrlPort, kTelnetTimeoutSeconds, false);
    else
        m_BaseUrl = std::string("http://") + kLoopback + ":" + itos(m_CtrlPort) + "/requests/";
}

VlmMgr::~VlmMgr()
{
    VlmLock lock;
    if (m_Telnet.VerifyConnection()) {
        m_Telnet.WriteData("exit\r\n", 6);
        m_Telnet.DisConnect();
    }
}

int VlmMgr::VlmObtainPort()
{
    VlmLock lock;
    for (int port = m_FirstLivePort; port >= 1 && port <= m_LastLivePort; ++port) {
        std::string marker = MarkerPath(port);
        struct stat st;
        if (lstat(marker.c_str(), &st) == 0)
            continue;
        int fd = open(marker.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd >= 0) {
            close(fd);
            return port;
        }
        // Another process marked it between the check and the create.
        if (errno == EEXIST)
            continue;
        EKLOGERR("Cannot create file[%s%d]", EKSysPath(EK_PATH_LIVEVIEW_PORT_PREFIX), port);
        return port;
    }
    return 0;
}

int VlmMgr::VlmReleasePort(int port)
{
    VlmLock lock;
    if (unlink(MarkerPath(port).c_str()) != 0 && errno != ENOENT)
        EKLOGERR("Cannot delete file[%s%d]", EKSysPath(EK_PATH_LIVEVIEW_PORT_PREFIX), port);
    return 0;
}

int VlmMgr::VlmReleaseAllPorts()
{
    std::string prefix = EKSysPath(EK_PATH_LIVEVIEW_PORT_PREFIX);
    size_t slash = prefix.rfind('/');
    std::string folder = slash == std::string::npos ? "." : prefix.substr(0, slash);
    std::string namePrefix = slash == std::string::npos ? prefix : prefix.substr(slash + 1);
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return -1;
    int result = 0;
    while (dirent* entry = readdir(dir)) {
        if (strncmp(entry->d_name, namePrefix.c_str(), namePrefix.size()) != 0)
            continue;
        if (unlinkat(dirfd(dir), entry->d_name, 0) != 0 && errno != ENOENT)
            result = -1;
    }
    closedir(dir);
    return result;
}
