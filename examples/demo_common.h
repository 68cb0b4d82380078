// What every example host program shares: its command line
// (--db-host SOCKET_FOLDER --root FOLDER) and a way to report steps.
#ifndef EKVANE_EXAMPLES_DEMO_COMMON_H
#define EKVANE_EXAMPLES_DEMO_COMMON_H

#include <string>

struct DemoArgs {
    std::string dbHost;   // socket folder of the database server; empty: the default
    std::string root;     // folder that holds the system's fixed paths; empty: the defaults
};

// Reads the command line and applies it (database settings, path root).
// false after printing the usage.
bool DemoSetUp(int argc, char** argv, DemoArgs& args);

// Prints one step's outcome; returns ok so a caller can chain checks.
bool DemoStep(const std::string& what, bool ok);

#endif
