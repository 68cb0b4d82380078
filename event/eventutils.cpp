#include "event/eventutils.h"

#include "foundation/ekdiag.h"
#include "platform/syspaths.h"
#include "platform/zumtexec.h"

#include <cerrno>
#include <sys/wait.h>
#include <unistd.h>

int RemoveDirUnblock(std::string folder)
{
    // Two forks: the middle process ends at once and is reaped here, so the
    // remover is adopted by init and no zombie is left behind in the host.
    pid_t middle = fork();
    if (middle < 0) {
        EKLOGERR("Remove %s failed!", folder.c_str());
        return -1;
    }
    if (middle == 0) {
        pid_t remover = fork();
        if (remover != 0)
            _exit(remover < 0 ? 1 : 0);
        ZUMTQuietStdio();
        if (ZUMTExec(EKSysPath(EK_PATH_BIN_RM), "-rf", folder.c_str()) < 0)
            EKLOGERR("Remove dirs error!");
        _exit(0);
    }
    int status = 0;
    while (waitpid(middle, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) != 0) {
        EKLOGERR("Remove %s failed!", folder.c_str());
        return -1;
    }
    return 0;
}
