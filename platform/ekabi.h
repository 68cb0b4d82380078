// The build settings a host shares with the library. Its types hold time_t,
// timeval and off_t (an Event, a recording's size), and its calls write
// them: a host built with 32-bit ones on a 32-bit system passes the library
// objects of another size, and a call such as EKGetTimeOfDay writes past
// them. Every installed header includes this one, so such a host fails to
// compile instead. The CMake package and the pkg-config file give the flags.
#ifndef EKVANE_PLATFORM_EKABI_H
#define EKVANE_PLATFORM_EKABI_H

#include <sys/types.h>
#include <ctime>

// glibc's own marks of the two settings where they change anything: on a
// 64-bit system time_t and off_t have 64 bits whatever is set.
#if defined(__GLIBC__) && \
    ((defined(__TIMESIZE) && __TIMESIZE == 32 && !defined(__USE_TIME_BITS64)) || \
     (__WORDSIZE == 32 && !defined(__USE_FILE_OFFSET64)))
#error "libekvane needs 64-bit time and file offsets: build with -D_FILE_OFFSET_BITS=64 -D_TIME_BITS=64"
#endif

// Any other C library: the sizes themselves.
static_assert(sizeof(time_t) == 8 && sizeof(off_t) == 8,
              "libekvane needs 64-bit time and file offsets: build with "
              "-D_FILE_OFFSET_BITS=64 -D_TIME_BITS=64");

#endif
