// ThreadSanitizer in the sanitizer tree: libupnp is not instrumented, so the
// tool sees its threads only through the calls they make into the C library
// (close, sendto) and not the library's own locks and joins around them; at
// its shutdown it takes a socket closed by one of its threads after another
// has joined it for a race. Calls made from inside libupnp are not checked.
// Included by exactly one source file of each test program.
#ifndef EKVANE_TESTS_SUPPORT_TSANSUPPRESSIONS_H
#define EKVANE_TESTS_SUPPORT_TSANSUPPRESSIONS_H

extern "C" const char* __tsan_default_suppressions()
{
    return "called_from_lib:libupnp.so\n";
}

#endif
