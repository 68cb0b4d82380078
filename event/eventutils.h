// Files and folders of the recordings: names, paths, the service and scratch
// folders, removal of one event file and of whole folder trees, sizes.
#ifndef EKVANE_EVENT_EVENTUTILS_H
#define EKVANE_EVENT_EVENTUTILS_H

#include <list>
#include <string>

class Camera;
class Event;
struct KYVOSERVICEINFO;

// The period folder ("%Y%m%d%p") and the file path relative to the camera
// folder ("<period>/<prefix>%Y%m%d-%H%M%S<extension>") of a start time.
void GetFileName(std::string prefix, long startTime, std::string extension,
                 std::string& periodFolder, std::string& filePath);
std::string GetFullPath(std::string folder, std::string name);
// The text after the last "/" (all of it without one).
std::string LastPathComponent(const std::string& folder);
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

int GetEkServiceDir(std::string& folder);
// Names the recorder scratch folder ("<volume>/@tmp/ekvane") and the service
// folder, then makes the scratch folders when missing.
int CheckAndMakeTempDir(std::string& tempDir, std::string& serviceDir);
int CheckAndMakeCameraDir(std::string folder);
int SetFileOwnerToAdmin(std::string path);
// True when the folder holds nothing but "@eaDir".
bool IsDirEmpty(std::string folder);

// Removes a folder tree with "rm -rf" in a background process and returns at
// once: 0, or -1 when no process could be started.
int RemoveDirUnblock(std::string folder);

// Removes the file's level logs, then the file: 0 or -1.
int RemoveEventFile(const char* path);
// Removes an event file: true when it is gone afterwards (a missing file is
// gone too), false when it stays. streams false: the caller knows that the
// file's folder holds no level logs, only the file goes.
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

// Checks, before anything is changed, that a camera's recording folder may
// be moved away whole: it lies inside the service volume and is neither the
// service folder, one that holds it, nor the scratch folder or a folder in
// it. 0 with the folder's real path in folder (empty when it does not
// exist); EK_FOLDER_OUTSIDE_VOLUME when it lies outside the service volume
// and must be left in place; -1 when it holds other recordings (both logged).
enum { EK_FOLDER_OUTSIDE_VOLUME = 1 };
int CheckCameraFolderToMove(const std::string& storagePath, const KYVOSERVICEINFO& service,
                            int cameraId, std::string& folder);
// A free name in the scratch folder for a folder on its way out: its own
// name, or with ".1", ".2", ... when an earlier one is still being removed.
std::string FreeScratchName(const std::string& scratch, const std::string& folder);

#endif
