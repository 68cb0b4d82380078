// Files written whole: a reader, a kill or a power cut finds the old file or
// the new one, never an empty or half one.
#ifndef EKVANE_PLATFORM_EKWHOLEFILE_H
#define EKVANE_PLATFORM_EKWHOLEFILE_H

#include "platform/ekabi.h"

#include <string>
#include <sys/types.h>

// How far a whole file must last: through a power cut (the file and its
// folder synced), or only through a kill of the writer, for a file in a
// folder that a reboot wipes anyway (a rename alone is whole to a reader).
enum EKWholeFileLasts { EK_WHOLE_FILE_POWER_CUT, EK_WHOLE_FILE_KILL };

// What the mode given means: that of a new file, less the process's umask
// as open(2) applies it; or the mode exactly, for a file replaced keeping
// the mode it had.
enum EKWholeFileMode { EK_WHOLE_FILE_UMASK, EK_WHOLE_FILE_EXACT };

// Replaces the file at path by content with the given mode: a temporary file
// beside it (made with O_EXCL, never more open than the mode, private until
// filled for an exact mode) is filled, synced and renamed over the name,
// then the folder is synced. Whatever stood at the name (a link too) is
// replaced, never written through. 0, or -1 with errno, the old file kept
// and no temporary file left. A kill between the making of the temporary
// file and the rename leaves it behind, named "<path>.XXXXXX".
int EKWriteFileWhole(const std::string& path, const std::string& content, mode_t mode,
                     EKWholeFileLasts lasts = EK_WHOLE_FILE_POWER_CUT,
                     EKWholeFileMode modeUse = EK_WHOLE_FILE_UMASK);

#endif
