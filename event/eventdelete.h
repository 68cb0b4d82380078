// Deleting recorded events: their files with the level logs, a period folder
// left empty, and their rows; progress for a second process; lock tests.
#ifndef EKVANE_EVENT_EVENTDELETE_H
#define EKVANE_EVENT_EVENTDELETE_H

#include "platform/ekabi.h"

#include <list>

class Camera;

// A row goes only with its file: an event whose file cannot be removed keeps
// its row and makes the call give -1. A missing file counts as removed.
int DeleteEvent(int id);
int DeleteEvent(std::list<int>& ids);
// As the list form, writing the percentage done to the progress file of the
// number after every event.
int DeleteEventWithProgress(int number, std::list<int>& ids);

bool UpdateProgress(int number, int percentage);
// Removes the progress file of the number; with 0 every one older than 60 s.
void CheckProgressFile(int number);

// Set the flag when a listed event (or any event) is locked; never clear it.
int CheckFileLock(std::list<int>& ids, bool& locked);
int CheckWholeFileLock(bool& locked);

// Kills a running delete-all process named by its pid file and removes the file.
void CheckDeleteAllProcess();
// Whether the delete-all program named by its pid file runs (or the file
// cannot be examined): the files of the rows DeleteAllDBEvent deleted are
// then its to remove.
bool DeleteAllInProgress();
// Deletes every row of table event; the files stay.
int DeleteAllDBEvent();
// Deletes the camera's rows, then with its recording daemon stopped moves its
// folder into the scratch folder, makes a fresh one, starts the daemon again
// (on every road after the stop) and removes the old folder in the
// background. A camera of a mounted archive, or a folder that the camera
// removal would refuse, is refused before any row goes.
int DeleteAllEventOfCamera(Camera& camera);

#endif
