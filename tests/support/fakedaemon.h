// Puts the stand-in daemon program (fakedaemon_main.cpp) at a path, with the
// script it follows beside it, and reads what it recorded.
#ifndef EKVANE_TESTS_SUPPORT_FAKEDAEMON_H
#define EKVANE_TESTS_SUPPORT_FAKEDAEMON_H

#include <string>
#include <vector>

// Links path to the stand-in (its name chooses the role) and writes
// path + ".script"; the folders are made. False on failure.
bool InstallFakeDaemon(const std::string& path, const std::string& script);
// The same with a copy of the stand-in instead of a link, for a daemon run
// as another user, who may not reach the build tree.
bool InstallFakeDaemonCopy(const std::string& path, const std::string& script);

// The lines of path + ".log"; each line's fields split at tabs.
std::vector<std::vector<std::string>> FakeDaemonLog(const std::string& path);
// The fields after the first of every line whose first field is kind.
std::vector<std::vector<std::string>> FakeDaemonLines(const std::string& path,
                                                      const std::string& kind);
// The signals recorded, in order.
std::vector<int> FakeDaemonSignals(const std::string& path);
// Waits up to timeoutMs for a line of that kind (and first value, when not
// empty).
bool WaitForFakeDaemonLine(const std::string& path, const std::string& kind,
                           const std::string& value, int timeoutMs);
// SIGKILL to every pid the daemon recorded that still runs; waits until each
// has ended.
void KillFakeDaemons(const std::string& path);

// The script keys that let a fake ekd reach this test program's database.
std::string FakeEkdDatabaseKeys();

#endif
