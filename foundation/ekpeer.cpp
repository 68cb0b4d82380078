#include "foundation/ekpeer.h"

#include "platform/ekclock.h"

#include <cerrno>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

bool EKIsRootOrSelf(uid_t uid)
{
    return uid == 0 || uid == geteuid();
}

bool EKPeerIsRootOrSelf(int fd)
{
    ucred cred;
    socklen_t length = sizeof(cred);
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0 || length != sizeof(cred))
        return false;
    return EKIsRootOrSelf(cred.uid);
}

bool EKPeerReadExact(int fd, unsigned char* buffer, size_t count, long long deadline)
{
    size_t done = 0;
    bool quiet = false;
    while (done < count) {
        // A real wait first (longer before the first sleep), so a reply on
        // its way is taken at once and only a quiet peer costs sleeps on the
        // clock seam.
        pollfd entry = {fd, POLLIN, 0};
        int ready = poll(&entry, 1, quiet ? 1 : 50);
        if (ready < 0 && errno != EINTR)
            return false;
        if (ready <= 0) {
            long long left = deadline - EKMonotonicMicros();
            if (left <= 0)
                return false;
            quiet = true;
            EKSleepMicros(left < EK_PEER_SLICE_MICROS ? left : EK_PEER_SLICE_MICROS);
            continue;
        }
        ssize_t got = recv(fd, buffer + done, count - done, MSG_DONTWAIT);
        if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
            continue;
        if (got <= 0)
            return false;
        done += static_cast<size_t>(got);
    }
    return true;
}
