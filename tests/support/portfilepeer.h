// Starting a peer program that binds a port of 127.0.0.1 the system picks and
// names it in a port file afterwards (a port chosen here could be taken by a
// parallel test before the peer binds it).
#ifndef EKVANE_TESTS_SUPPORT_PORTFILEPEER_H
#define EKVANE_TESTS_SUPPORT_PORTFILEPEER_H

#include <string>
#include <vector>

// Starts argv quietly and waits up to seconds for portFile to name a port
// that accepts connections. The child's pid with *port set, or -1 (the child
// stopped again).
int StartPortFilePeer(const std::vector<std::string>& argv, const std::string& portFile,
                      int seconds, int* port);

// SIGTERM, a bounded wait, then SIGKILL; reaps the child.
void StopPortFilePeer(int pid);

#endif
