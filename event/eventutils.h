// Files and folders of the recordings.
#ifndef EKVANE_EVENT_EVENTUTILS_H
#define EKVANE_EVENT_EVENTUTILS_H

#include <string>

// Removes a folder tree with "rm -rf" in a background process and returns at
// once: 0, or -1 when no process could be started.
int RemoveDirUnblock(std::string folder);

#endif
