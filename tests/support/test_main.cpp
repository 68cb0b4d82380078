#include "support/leaksuppressions.h"

#include <gtest/gtest.h>

#include <csignal>

int main(int argc, char** argv)
{
    // Tests talk to servers that close connections under them.
    signal(SIGPIPE, SIG_IGN);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
