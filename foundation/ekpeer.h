// Who sits at the other end of a local socket (or owns what other local
// users can reach too), and reading a whole message
// from it within a deadline.
#ifndef EKVANE_FOUNDATION_EKPEER_H
#define EKVANE_FOUNDATION_EKPEER_H

#include "platform/ekabi.h"

#include <cstddef>

#include <sys/types.h>

// Whether a user is one we trust with what we share: root or our own
// effective user.
bool EKIsRootOrSelf(uid_t uid);

// Whether the peer of a connected local socket runs as root or as our own
// (effective) user; false when the kernel cannot tell.
bool EKPeerIsRootOrSelf(int fd);

// The slice in which EKPeerReadExact looks for bytes, on the clock seam.
const long long EK_PEER_SLICE_MICROS = 10000;
// Reads exactly count bytes before the monotonic time deadline
// (EKMonotonicMicros) passes, however the peer spreads them. While the peer
// is quiet it sleeps EK_PEER_SLICE_MICROS at a time through the clock seam.
// false on a short stream, a failure or the deadline.
bool EKPeerReadExact(int fd, unsigned char* buffer, size_t count, long long deadline);

#endif
