// The platform's program runner: runs a program with an argument vector,
// never through a shell, and waits for it.
#ifndef EKVANE_PLATFORM_ZUMTEXEC_H
#define EKVANE_PLATFORM_ZUMTEXEC_H

#include "platform/ekabi.h"

#include <string>
#include <sys/types.h>
#include <vector>

// Runs program with up to four arguments (the first null ends the list) and
// waits for it. The exit status (0 to 255), or -1 when it could not be started
// or did not exit normally.
int ZUMTExec(const char* program, const char* arg1 = nullptr, const char* arg2 = nullptr,
             const char* arg3 = nullptr, const char* arg4 = nullptr);

// The same for any number of arguments; argv[0] is the program's path.
int ZUMTExecv(const std::vector<std::string>& argv);

// As ZUMTExecv, waiting at most timeoutMicros on the clock seam for the
// program to end: -2 when it has not by then. Such a program is left to run
// (and is reaped when it ends); its pid goes to *pid when pid is given.
int ZUMTExecvWithin(const std::vector<std::string>& argv, long long timeoutMicros,
                    int* pid = nullptr);

// Runs argv with standard input and output on the given descriptors (-1 for
// /dev/null) and standard error on /dev/null, and waits for it: the exit
// status, or -1 as ZUMTExecv. The descriptors stay open in the caller.
int ZUMTExecvIO(const std::vector<std::string>& argv, int stdinFd, int stdoutFd);

// Starts argv without waiting; the child's pid, or -1. Standard input, output
// and error go to /dev/null when quiet is set.
int ZUMTSpawn(const std::vector<std::string>& argv, bool quiet);

// Starts argv detached from the caller: in the given folder (null: the
// caller's), standard input on /dev/null, standard output and error on
// outputFd (negative: /dev/null), in a session of its own, adopted by init so
// that the caller never has to reap it. The program's pid, or -1 when it
// could not be started (no process, no such folder, exec failed). The
// caller's own working folder is never changed. passFd (when not negative)
// stays open in the program under its own number, close-on-exec or not.
int ZUMTSpawnDetached(const std::vector<std::string>& argv, const char* folder, int outputFd,
                      int passFd = -1);

// A program the library starts inherits nothing of the host: the child of
// every start marks every descriptor above 2 close-on-exec before its exec,
// but those it is given (its standard streams, a passFd) and those shared
// with ZUMTExecShareDescriptor. No call into a library that makes
// descriptors without close-on-exec has to hold program starts up for it.

// The child's step of that, after fork and before exec, async-signal-safe;
// given (when above 2) is kept as well. For a caller that forks by hand.
void ZUMTChildInheritOnly(int given = -1);

// Hands fd (above 2) to every program the library starts from now on, under
// its own number; shared false takes it back. Take it back before closing
// it, or its number goes to whatever the host opens next.
void ZUMTExecShareDescriptor(int fd, bool shared);

// Every program start of the library forks through ZUMTFork. A caller that
// also wants a foreign library's descriptors marked in the host itself (for
// programs it starts by other means) runs the call under a
// ZUMTForeignDescriptorHold: the two exclude each other, and when the hold
// ends every descriptor above 2 that appeared during it without
// close-on-exec is marked close-on-exec. Descriptors that were open and
// inheritable before the hold are left as they are. It scans the host's
// descriptors twice and holds every program start up meanwhile: the
// library's own calls do without it.

// fork(2), never while a foreign-descriptor hold is held.
pid_t ZUMTFork();

class ZUMTForeignDescriptorHold {
public:
    ZUMTForeignDescriptorHold();
    ~ZUMTForeignDescriptorHold();
    ZUMTForeignDescriptorHold(const ZUMTForeignDescriptorHold&) = delete;
    ZUMTForeignDescriptorHold& operator=(const ZUMTForeignDescriptorHold&) = delete;

private:
    std::vector<int> inheritable_;   // open without close-on-exec before the call
};

// The open descriptors above 2 that lack close-on-exec, in ascending order.
std::vector<int> ZUMTInheritableDescriptors();

// Points standard input, output and error of the calling process at
// /dev/null (for a child that must not write to the host's terminal).
void ZUMTQuietStdio();

// The runner seam: a test installs a function that sees every argument
// vector instead of the real fork and exec (null restores the real one).
typedef int (*ZUMTExecRunner)(const std::vector<std::string>& argv);
void ZUMTExecInstallRunner(ZUMTExecRunner runner);
// Whether a test runner is installed (for callers that fork and exec by hand).
bool ZUMTExecRunnerInstalled();

#endif
