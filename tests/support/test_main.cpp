#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>

// Leak checking in the sanitizer build: GLib and GStreamer (and libupnp)
// allocate registries and buffers once per process, some in library
// constructors, and keep them to the end.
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

int main(int argc, char** argv)
{
    // Tests talk to servers that close connections under them.
    signal(SIGPIPE, SIG_IGN);
    // Files the tests write stand for the library's own: writable by
    // nobody else, whatever mask the shell left.
    umask(022);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
