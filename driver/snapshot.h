// One JPEG picture from a camera: through a driver into a heap buffer, or of
// a configured camera into its snapshot file. The driver tells how
// (GetShotPathPort): SHOT_METHOD 1 is one HTTP GET of a JPEG, 2 the first
// part of the MJPEG multipart stream.
#ifndef EKVANE_DRIVER_SNAPSHOT_H
#define EKVANE_DRIVER_SNAPSHOT_H

#include "platform/ekabi.h"

#include <string>

class CameraAPI;
class Camera;

// The largest snapshot taken, the fetcher's frame limit.
const int SNAPSHOT_MAX_BYTES = 2 * 1024 * 1024;

// 0 with a malloc'ed JPEG in *buffer (free it with SnapshotFree) and its
// length in *length; -1 otherwise (*buffer null once the outputs were reset).
// Host, user and password are these; the driver gives path, port and method.
int SnapshotGet(std::string host, int port, std::string user, std::string password,
                CameraAPI& driver, std::string resolution, unsigned char** buffer, int* length);

// One GET of path answered by 200 and "image/jpeg": 0 with the body, or -1.
// A body over SNAPSHOT_MAX_BYTES, or shorter than its Content-Length, fails.
int SnapshotHttpJpeg(std::string host, int port, std::string user, std::string password,
                     std::string path, unsigned char** buffer, int* length);

// Takes a snapshot of the camera (its live resolution) and replaces its
// snapshot file under an exclusive lock: 0 when the whole picture was
// written, else -1 (the file is untouched when the snapshot failed, and left
// empty when the write failed part way). A file with a second name, or of
// another owner, is refused; so is a lock that readers hold for 5 seconds.
int SnapshotFileGet(Camera& camera);

// The snapshot file of a camera: prefix, id, ".jpg".
std::string SnapshotFilePath(int cameraId);

void SnapshotFree(unsigned char* buffer);

// Removes the camera's snapshot file; always 0.
int SnapshotFileDelete(int cameraId);

#endif
