#include "support/leaksuppressions.h"
#include "support/tsansuppressions.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>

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
