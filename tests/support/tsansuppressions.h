// ThreadSanitizer in the sanitizer tree: libupnp is not instrumented, so the
// tool sees its threads only through the calls they make into the C library
// (close, sendto) and not the library's own locks and joins around them; at
// its shutdown it takes a socket closed by one of its threads after another
// has joined it for a race. Calls made from inside libupnp are not checked.
// In the child of a fork only the forking thread is left, but the tool keeps
// the parent's threads' history: the child handlers that re-initialise the
// mail and SMS mutexes a parent's sending thread held would read as racing
// with that thread's last unlock.
// Included by exactly one source file of each test program.
#ifndef EKVANE_TESTS_SUPPORT_TSANSUPPRESSIONS_H
#define EKVANE_TESTS_SUPPORT_TSANSUPPRESSIONS_H

extern "C" const char* __tsan_default_suppressions()
{
    return "called_from_lib:libupnp.so\n"
           "race:ResetMailMutexInChild\n"
           "race:ResetSmsMutexInChild\n";
}

#endif
