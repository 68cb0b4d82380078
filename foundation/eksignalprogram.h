// Signalling a process named by a pid file or a table row. Such a number
// outlives its process: once the process has ended the same number may name
// any other one, so a signal goes only to a process that runs the expected
// program.
#ifndef EKVANE_FOUNDATION_EKSIGNALPROGRAM_H
#define EKVANE_FOUNDATION_EKSIGNALPROGRAM_H

#include "platform/ekabi.h"

#include <string>

// Whether pid is a live process whose executable is the program file (the
// same file, also through a link, or the file it was started from before
// it was replaced), or, for a script, its "#!" interpreter running it.
bool EKProcessRunsProgram(int pid, const std::string& program);

enum {
    EK_SIGNAL_SENT = 0,
    // No live process with that id runs the program: nothing was sent.
    EK_SIGNAL_NOT_OURS = 1,
};

// Sends signo (0 only asks) to pid when it runs program; the check and the
// signal hold on to one process, so a number taken over in between is never
// signalled. EK_SIGNAL_SENT, EK_SIGNAL_NOT_OURS, or -1 when sending failed.
int EKSignalProgram(int pid, const std::string& program, int signo);

#endif
