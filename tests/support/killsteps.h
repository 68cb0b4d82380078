// A writer killed at every step: the call runs in a forked child that the
// test traces, and the child is killed (SIGKILL) right after its n-th call
// that changes a file (a write, truncate, mode change, rename or unlink),
// for n = 1, 2, ... until a run ends without being killed.
#ifndef EKVANE_TESTS_SUPPORT_KILLSTEPS_H
#define EKVANE_TESTS_SUPPORT_KILLSTEPS_H

#include <functional>

// prepare runs in the test before each run (it puts back the old file),
// write in the child, afterKill in the test after the child killed after
// its n-th change. The number of runs killed; -1 when a child could not be
// traced or did not end.
int KillAfterEachFileChange(const std::function<void()>& prepare,
                            const std::function<void()>& write,
                            const std::function<void(int n)>& afterKill);

#endif
