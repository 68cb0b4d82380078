// Bringing the recording storage and the event table back into step with the
// camera table.
#ifndef EKVANE_EVENT_STORAGECLEANUP_H
#define EKVANE_EVENT_STORAGECLEANUP_H

#include "platform/ekabi.h"

#include <list>
#include <string>

// Moves every entry of the service folder that no camera owns into the
// recorder scratch folder and removes that in the background. "@eaDir" and
// the e-map folder "@EKEmap" stay. -1 before anything moves when the camera
// list cannot be read.
int ClearObsoleteDir();
// The full path of every entry of the service folder.
int WalkEventDir(std::list<std::string>& entries);
// Deletes the event rows of every camera whose folder is missing.
int CheckAndDropEventDBEntry();

#endif
