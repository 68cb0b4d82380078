// Rows of recordings whose writer is gone (a daemon killed, a power cut):
// the row still says recording, with the size, frames and stop time of its
// start, and its live values were only in the metadata file that a reboot
// wipes. Rotation selects no such row, so its file would stay for ever.
#ifndef EKVANE_SERVICE_RECORDINGCLOSE_H
#define EKVANE_SERVICE_RECORDINGCLOSE_H

#include "platform/ekabi.h"

#include <string>

// A writer opens and locks its file within this time of its row's start
// (and of its file's making): younger rows and files are left to it.
const long long EK_WRITER_GRACE_SECONDS = 60;

// Whether a file name is a recording's, as the AVI writer names them (".avi"
// in any case).
bool EKIsRecordingName(const std::string& name);

// The rows CloseAbandonedRecordings looks at, of the camera or of every
// camera for 0, as " FROM ... WHERE ..." over table event as e and table
// camera as c: those saying recording, of a camera of the recorder's own
// table, started before the writers' grace.
std::string OpenRecordingsFromSql(int cameraId, long long now);

// Closes from the file every row of table event that says recording (of
// the camera, or of every camera for 0) whose AVI file no writer holds: its
// size, the frames that lie whole and, as the stop time, the file's last
// modification (never before the start, never after the closing); the file
// is cut back to its last whole frame, counted in memory that does not grow
// with the file. A row without a file is closed empty. A row that started less than a minute ago is left: its
// writer may not hold its file yet. One log line per row closed. The number
// of rows closed, or -1 when the rows could not be read.
int CloseAbandonedRecordings(int cameraId);

#endif
