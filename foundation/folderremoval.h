// Folders on their way out: a camera's recording folder checked before it
// is moved aside, a free name for it in the scratch folder, and the removal
// of a whole tree in the background. Shared by the removal of a camera and
// the deletion of all its events.
#ifndef EKVANE_FOUNDATION_FOLDERREMOVAL_H
#define EKVANE_FOUNDATION_FOLDERREMOVAL_H

#include "platform/ekabi.h"

#include <string>

struct KYVOSERVICEINFO;

// The text after the last "/" (all of it without one).
std::string LastPathComponent(const std::string& folder);

// The real path of an existing folder (links and "//" resolved); empty
// when it does not exist, cannot be resolved or is no folder.
std::string RealFolder(const std::string& folder);
// Whether path lies below folder (both real paths): never the folder itself.
bool IsPathInside(const std::string& path, const std::string& folder);

// Removes a folder tree with "rm -rf" in a background process and returns at
// once: 0, or -1 when no process could be started.
int RemoveDirUnblock(std::string folder);

// Checks, before anything is changed, that a camera's recording folder may
// be moved away whole: it lies inside the service volume and is neither the
// service folder, one that holds it, nor the scratch folder or a folder in
// it. 0 with the folder's real path in folder (empty when it does not
// exist); EK_FOLDER_OUTSIDE_VOLUME when it lies outside the service volume
// and must be left in place; -1 when it holds other recordings (both logged).
enum { EK_FOLDER_OUTSIDE_VOLUME = 1 };
int CheckCameraFolderToMove(const std::string& storagePath, const KYVOSERVICEINFO& service,
                            int cameraId, std::string& folder);
// The library's scratch folder on a volume, "<volume>/@tmp/ekvane", made
// with its parent when missing (mode 0755): the folder, or empty (logged).
// Neither is reached through a link. "@tmp" is trusted when root or we own
// it and nobody else may write it (or only with the sticky bit); "ekvane"
// when root or we own it and nobody else may write it. A link or file
// planted at "ekvane" is removed and the folder made in its place.
// Folders on their way out are moved there, so what a remover killed midway
// leaves goes with the next clean-up of obsolete folders, which removes the
// scratch folder whole.
std::string MakeRemovalScratch(const std::string& volumePath);
// A free name in the scratch folder for a folder on its way out: its own
// name, or with ".1", ".2", ... when an earlier one is still being removed.
std::string FreeScratchName(const std::string& scratch, const std::string& folder);

#endif
