// Files and folders of the recordings: names, paths, the service and scratch
// folders, removal of one event file and of whole folder trees, sizes.
#ifndef EKVANE_EVENT_EVENTUTILS_H
#define EKVANE_EVENT_EVENTUTILS_H

#include "platform/ekabi.h"

#include "foundation/folderremoval.h"

#include <list>
#include <string>

class Camera;
class Event;

// The period folder ("%Y%m%d%p") and the file path relative to the camera
// folder ("<period>/<prefix>%Y%m%d-%H%M%S<extension>") of a start time. In
// the hour that the end of summer time repeats, the second pass of a wall
// time gets "-2" after the seconds, so the two recordings never share a name.
void GetFileName(std::string prefix, long startTime, std::string extension,
                 std::string& periodFolder, std::string& filePath);
std::string GetFullPath(std::string folder, std::string name);
// The full path of the event's file, also for a mounted archive; 0, or -1
// with an empty path when camera and event do not belong together or the
// event's path is absolute or climbs out with "..".
int EventFullPath(Camera& camera, Event& event, std::string& path);
// Whether an event's relative path stays inside its camera folder: not
// absolute, no ".." component, not empty.
bool IsEventPathInside(const std::string& path);
// The full path of a saved event of table event; empty when the event or its
// camera is not saved, or the event's path leads outside the camera folder.
std::string GetEventFilePath(Event& event);
// The camera folder of that path (empty in the same cases).
std::string GetEventCameraFolder(Event& event);
// The same, telling a failed read apart: 0 with the folder (empty when the
// event is unsaved, its path leaves the folder or its camera is gone), -1
// when the camera could not be read (logged).
int ReadEventCameraFolder(const Event& event, std::string& folder);

int GetEkServiceDir(std::string& folder);
// Names the recorder scratch folder ("<volume>/@tmp/ekvane") and the service
// folder, then makes the scratch folders when missing.
int CheckAndMakeTempDir(std::string& tempDir, std::string& serviceDir);
int CheckAndMakeCameraDir(std::string folder);
int SetFileOwnerToAdmin(std::string path);
// True when the folder holds nothing but "@eaDir".
bool IsDirEmpty(std::string folder);

// Removes the file's level logs, then the file: 0 or -1. The folder part of
// the path is taken as given, the file name as it is (a link is removed
// itself).
int RemoveEventFile(const char* path);
// The same for an event's path relative to its camera folder, walked from
// the camera folder one folder at a time: a link (or a file) where a period
// folder should be is never followed, the file stays and the refusal is
// logged. A folder at the file's name is not removed. 0, or -1 with errno.
// streams false: the caller knows that the file's folder holds no level
// logs, only the file goes.
int RemoveEventFile(const std::string& cameraFolder, const std::string& relative,
                    bool streams = true);
// The folder of an event file (folderPart of relative, "" for the camera
// folder) opened as RemoveEventFile walks to it, the refusal of a link
// logged: a descriptor, or -1 with errno.
int OpenEventFolder(const std::string& cameraFolder, const std::string& folderPart,
                    const std::string& relative);
// RemoveEventFile of the file name inside the open folder dir.
int RemoveEventFileAt(int dir, const std::string& name, bool streams);
// Removes an event file: true when it is gone afterwards (a missing file is
// gone too), false when it stays.
bool RemoveEventFileGone(const std::string& cameraFolder, const std::string& relative,
                         bool streams = true);
bool RemoveEventFileGone(const std::string& path, bool streams = true);

// The folder part of a path, as dirname gives it (of a copy cut to 4095
// characters).
std::string FolderOfPath(const std::string& path);
// Removes each folder that IsDirEmpty finds empty; failures are ignored.
void RemoveEmptyFolders(const std::list<std::string>& folders);

long long GetFileSize(std::string path);
int UpdateFileSize(std::string path, Event* event);
double TransByteToMB(long long bytes);
long long GetTotalSizeOfEventInByte(int cameraId);

#endif
