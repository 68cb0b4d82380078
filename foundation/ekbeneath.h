// Work on names inside a folder without following a link on the way: the
// folder is opened as the caller names it, every folder below it and the
// last name are taken as they are, as openat2's RESOLVE_BENEATH would.
#ifndef EKVANE_FOUNDATION_EKBENEATH_H
#define EKVANE_FOUNDATION_EKBENEATH_H

#include "platform/ekabi.h"

#include <string>

// Splits a relative path into its folder part and its last name; false
// when it is absolute, empty, climbs with "..", or ends in no name ("a/",
// "a/."). Empty and "." components are dropped.
bool EKSplitRelative(const std::string& relative, std::string& folderPart, std::string& name);

// A descriptor of the folder relative below folder (all of it, "" for the
// folder itself), walked one component at a time with O_NOFOLLOW: -1 with
// errno ELOOP or ENOTDIR when a component is a link or no folder.
int EKOpenFolderBeneath(const std::string& folder, const std::string& relative);

// Renames the entry from to the name to inside the folder; to must not
// exist (no replace, whatever it is). 0, or -1 with errno (EEXIST when to is
// taken).
int EKRenameNoReplace(const std::string& folder, const std::string& from, const std::string& to);

#endif
