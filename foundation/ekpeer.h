// Who sits at the other end of a local socket.
#ifndef EKVANE_FOUNDATION_EKPEER_H
#define EKVANE_FOUNDATION_EKPEER_H

// Whether the peer of a connected local socket runs as root or as our own
// (effective) user; false when the kernel cannot tell.
bool EKPeerIsRootOrSelf(int fd);

#endif
