// Leak checking in the sanitizer build: GLib and GStreamer (and libupnp)
// allocate registries and buffers once per process, some in library
// constructors, and keep them to the end. Included by exactly one source
// file of each test program.
#ifndef EKVANE_TESTS_SUPPORT_LEAKSUPPRESSIONS_H
#define EKVANE_TESTS_SUPPORT_LEAKSUPPRESSIONS_H

extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libglib-2.0.so\n"
           "leak:libgobject-2.0.so\n"
           "leak:libgio-2.0.so\n"
           "leak:libgstreamer-1.0.so\n"
           "leak:libgstrtsp-1.0.so\n"
           "leak:libgstsdp-1.0.so\n"
           "leak:libgstrtp-1.0.so\n"
           "leak:libgstbase-1.0.so\n"
           "leak:libupnp.so\n"
           "leak:libixml.so\n";
}

#endif
