// The one way tests signal processes. The suite runs as root, where kill(-1)
// ends every process of the machine and kill(0) the test's own group, so a
// pid that was never read (left at -1 or 0) must not reach kill.
#ifndef EKVANE_TESTS_SUPPORT_OWNSIGNAL_H
#define EKVANE_TESTS_SUPPORT_OWNSIGNAL_H

#include <sys/types.h>

// Whether pid is a process this test started: above 0, not this program,
// and either a descendant of this program or a program run from the current
// temporary root (a daemon the library started has left us for init, but
// its command line still names the file the test put there).
bool IsOwnProcess(pid_t pid);
// kill(pid, sig) for a process of ours (sig 0 probes it). Anything else is
// refused without a signal: false with errno EINVAL (pid 0 or below, this
// program) or EPERM (not ours).
bool SignalOwnProcess(pid_t pid, int sig);
// kill(-leader, sig) for the group a child of ours leads (setpgid(pid, pid));
// the child may have ended but not yet been reaped, which keeps the group's
// id from being reused. Refused as above otherwise.
bool SignalOwnGroup(pid_t leader, int sig);

#endif
