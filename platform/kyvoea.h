// Stand-in for the platform's extended-attribute streams of a file: each
// named stream is a sidecar file in the "@eaDir" folder beside the file,
// named after the file and the stream. The folder goes with its last sidecar.
#ifndef EKVANE_PLATFORM_KYVOEA_H
#define EKVANE_PLATFORM_KYVOEA_H

#include "platform/ekabi.h"

#include <string>

// Opens the named stream of an existing file with open(2) flags (O_CREAT
// makes the stream, mode 0644); never through a link. A descriptor, or -1.
int KYVOEAOpen(const char* path, const char* stream, int flags);

// Removes every stream of the file; 0, also for a file without streams, or
// -1 when a stream stays.
int KYVOEARemove(const char* path);
// The same for the file name inside the folder of the descriptor; a link
// where the "@eaDir" folder should be is never followed (-1).
int KYVOEARemoveAt(int folder, const char* name);

// Whether the folder holds a streams folder (or cannot be looked at):
// without one no file in it has streams.
bool KYVOEAFolderExists(const char* folder);

// The sidecar that holds a stream (for tests and tools); empty for a path
// without a file name.
std::string KYVOEAStreamPath(const std::string& path, const std::string& stream);

#endif
