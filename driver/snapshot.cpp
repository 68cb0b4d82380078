/*
 * Fetches one picture over HTTP into a malloc'ed buffer and can store it in a per-camera file. The
 * driver is told the resolution and then names path, port and method, which selects a plain GET or
 * the first part of a multipart stream. The picture is complete in memory before the file is
 * opened, so a failed fetch never touches the file. The file is emptied and rewritten only under
 * an exclusive flock, which works only with readers that take a lock as well. Buffers pass to the
 * caller by release() on success and are freed on each failure path.
 */
#include "driver/snapshot.h"

#include "camera/camera.h"
#include "driver/camapifactory.h"
#include "driver/cameraapi.h"
#include "foundation/ekdiag.h"
#include "foundation/ekfile.h"
#include "foundation/ekhttpclient.h"
#include "platform/ekclock.h"
#include "platform/syspaths.h"
#include "stream/multipartfetch.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const int kSnapshotTimeout = 30;          // seconds per wait of the HTTP client
const int kFirstBuffer = 128 * 1024;      // a reply without Content-Length starts here
const int kTypeBuffer = 100;
// A reader holds its shared lock while it copies one picture.
const long long kLockWaitMicros = 5 * 1000000LL;
// At 20 ms a try, a wait of 5 seconds makes about 250 attempts.
const long long kLockPollMicros = 20000;

// The buffers come from malloc and realloc, so they must go back through free; the default deleter
// would use delete.
struct FreeDeleter {
    void operator()(unsigned char* p) const { free(p); }
};
typedef std::unique_ptr<unsigned char, FreeDeleter> MallocBuffer;

// A positive decimal number and nothing else; -1 otherwise.
long long PositiveNumber(const std::string& text)
{
    // Eighteen digits always fit a long long, so the loop below cannot overflow; a longer text is
    // refused even if it only has leading zeros.
    if (text.empty() || text.size() > 18)
        return -1;
    long long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return -1;
        // "120" runs through 1, 12 and 120.
        value = value * 10 + (c - '0');
    }
    // Zero counts as no usable length, the same as text that is not a number.
    return value > 0 ? value : -1;
}

int ReadWithLength(EKHttpClient& client, long long declared, unsigned char** buffer, int* length)
{
    // Checked before the cast and the malloc, so a huge declared length neither wraps the int nor
    // allocates memory.
    if (declared > SNAPSHOT_MAX_BYTES)
        return -1;
    int size = static_cast<int>(declared);
    MallocBuffer body(static_cast<unsigned char*>(malloc(size)));
    if (!body)
        return -1;
    int got = client.ReadData(reinterpret_cast<char*>(body.get()), size);
    // A body that ends before its declared length is a broken picture.
    if (got != size)
        return -1;
    *length = got;
    *buffer = body.release();
    return 0;
}

// Reads a body of unknown length until ReadData gives 0, doubling the buffer when it is full. The
// outputs are set only at the end, so a failure part way leaves them as the caller reset them.
int ReadToEnd(EKHttpClient& client, unsigned char** buffer, int* length)
{
    int size = kFirstBuffer;
    MallocBuffer body(static_cast<unsigned char*>(malloc(size)));
    if (!body)
        return -1;
    int used = 0;
    for (;;) {
        if (used == size) {
            // Four doublings take 128 KiB to exactly 2 MiB, so the buffer never grows past the
            // limit. Changing either constant needs a look at this step.
            if (size >= SNAPSHOT_MAX_BYTES) {
                // Full at the limit: any further byte makes it too large.
                char probe;
                int more = client.ReadData(&probe, 1);
                // A further byte means the picture is too large and a negative count means the
                // read failed; only a clean end is accepted.
                if (more != 0)
                    return -1;
                break;
            }
            int bigger = size * 2;
            // When realloc fails the old block is still valid and body frees it. When it succeeds
            // the old pointer is dead, so body must let go of it before taking the new one, or it
            // would be freed twice.
            unsigned char* grown = static_cast<unsigned char*>(realloc(body.get(), bigger));
            if (grown == nullptr)
                return -1;
            body.release();
            body.reset(grown);
            size = bigger;
        }
        int got = client.ReadData(reinterpret_cast<char*>(body.get()) + used, size - used);
        if (got < 0)
            return -1;
        if (got == 0)
            break;
        used += got;
    }
    *length = used;
    *buffer = body.release();
    return 0;
}

// The first part of the MJPEG stream, whatever its content type.
int SnapshotMultipart(const std::string& host, int port, const std::string& user,
                      const std::string& password, const std::string& path,
                      unsigned char** buffer, int* length)
{
    *length = 0;
    *buffer = nullptr;
    MultipartFetch fetch(host.c_str(), port, path.c_str(), user.c_str(), password.c_str());
    unsigned int partLength = 0;
    char type[kTypeBuffer];
    if (fetch.NextPartInfo(partLength, type, sizeof type) != 0)
        return -1;
    // The upper bound also keeps the later cast to int within range.
    if (partLength == 0 || partLength > static_cast<unsigned int>(SNAPSHOT_MAX_BYTES))
        return -1;
    MallocBuffer body(static_cast<unsigned char*>(malloc(partLength)));
    if (!body)
        return -1;
    if (fetch.FetchContent(body.get(), partLength) != 0)
        return -1;
    *length = static_cast<int>(partLength);
    *buffer = body.release();
    return 0;
}

} // namespace

int SnapshotHttpJpeg(std::string host, int port, std::string user, std::string password,
                     std::string path, unsigned char** buffer, int* length)
{
    if (buffer == nullptr || length == nullptr)
        return -1;
    *length = 0;
    *buffer = nullptr;
    EKHttpClient client(host, port, path, user, password, kSnapshotTimeout);
    if (client.SendRequest(EK_HTTP_GET) != 0)
        return -1;
    int status = 0;
    if (client.CheckResponse(status) != 0 || status != 200)
        return -1;
    std::string type;
    if (client.GetHttpContent(HTTP_CONTENT_TYPE, type) != 0 || type != "image/jpeg")
        return -1;
    std::string declared;
    // A Content-Length that is present but unusable fails the snapshot; reading to the end is only
    // for replies without one.
    if (client.GetHttpContent(HTTP_CONTENT_LENGTH, declared) == 0) {
        long long size = PositiveNumber(declared);
        if (size <= 0)
            return -1;
        return ReadWithLength(client, size, buffer, length);
    }
    return ReadToEnd(client, buffer, length);
}

int SnapshotGet(std::string host, int port, std::string user, std::string password,
                CameraAPI& driver, std::string resolution, unsigned char** buffer, int* length)
{
    if (buffer == nullptr || length == nullptr)
        return -1;
    // Set before the path is asked for, so that a driver whose path depends on the resolution can
    // answer with the right one.
    if (driver.SetShotReso(resolution) != 0)
        return -1;
    std::string path;
    // Starts as the camera's port, which stays in force if the driver leaves it alone; likewise a
    // method left at SHOT_METHOD_NONE ends in the default case.
    int shotPort = port;
    SHOT_METHOD method = SHOT_METHOD_NONE;
    if (driver.GetShotPathPort(path, shotPort, method) != 0)
        return -1;
    switch (method) {
    case SHOT_METHOD_HTTP_GET:
        return SnapshotHttpJpeg(host, shotPort, user, password, path, buffer, length);
    case SHOT_METHOD_MJPEG:
        return SnapshotMultipart(host, shotPort, user, password, path, buffer, length);
    default:
        return -1;
    }
}

std::string SnapshotFilePath(int cameraId)
{
    return std::string(EKSysPath(EK_PATH_SNAPSHOT_PREFIX)) + std::to_string(cameraId) + ".jpg";
}

// Takes the exclusive lock, waiting for readers at most the given time.
static bool LockWithin(int fd, long long micros)
{
    // The monotonic clock keeps the wait correct when the system time is changed.
    long long deadline = EKMonotonicMicros() + micros;
    for (;;) {
        // LOCK_NB is needed because a blocking flock would have no time limit. The deadline is
        // tested after the try, so at least one attempt is made.
        if (flock(fd, LOCK_EX | LOCK_NB) == 0)
            return true;
        // Only a lock held elsewhere or an interrupting signal is worth another try; other errors
        // would not pass by waiting.
        if (errno != EWOULDBLOCK && errno != EINTR)
            return false;
        if (EKMonotonicMicros() >= deadline)
            return false;
        EKSleepMicros(kLockPollMicros);
    }
}

// Opens without O_TRUNC on purpose: truncating at open would empty the picture under a reader that
// still holds its lock. The file is cut to zero only once the exclusive lock is held.
static int WriteSnapshotFile(const std::string& file, const unsigned char* data, int size)
{
    // The folder is shared with everyone: only a plain file of ours, one
    // planted under the name is replaced, never written into. The picture is
    // for the mail sender of this process alone.
    int fd = EKOpenOwned(file, O_WRONLY | O_CREAT, 0600);
    struct stat info;
    // Any group or other permission bit counts: 0640 & 077 gives 040 and the file is replaced,
    // 0600 gives 0 and it is kept.
    if (fd >= 0 && (fstat(fd, &info) != 0 || (info.st_mode & 077) != 0)) {
        // A file kept from an earlier write that others could read: one of
        // them may hold it open and would read every later picture, so a
        // fresh file takes the name.
        close(fd);
        fd = -1;
        // ENOENT means the name is already gone, which serves as well as removing it here.
        if (unlink(file.c_str()) == 0 || errno == ENOENT)
            fd = EKOpenOwned(file, O_WRONLY | O_CREAT, 0600);
    }
    if (fd < 0) {
        EKLOGERR("Failed to open %s: %m", file.c_str());
        return -1;
    }
    int result = -1;
    if (!LockWithin(fd, kLockWaitMicros)) {
        EKLOGERR("Failed to lock %s within %lld s", file.c_str(), kLockWaitMicros / 1000000);
    } else {
        if (ftruncate(fd, 0) == 0) {
            int done = 0;
            // write may take fewer bytes than asked, so each round goes on from done; a signal
            // before any byte was taken just repeats the call.
            while (done < size) {
                ssize_t wrote = write(fd, data + done, static_cast<size_t>(size - done));
                if (wrote < 0 && errno == EINTR)
                    continue;
                if (wrote <= 0)
                    break;
                done += static_cast<int>(wrote);
            }
            // Success needs every byte written and the data flushed to the device.
            if (done == size && fdatasync(fd) == 0)
                result = 0;
        }
        if (result != 0) {
            EKLOGERR("Failed to write %s: %m", file.c_str());
            // No reader may take the part that was written for a picture.
            if (ftruncate(fd, 0) != 0)
                EKLOGERR("Failed to empty %s: %m", file.c_str());
        }
        // Released only after a failed write has been emptied, so a waiting reader does not see
        // the partial picture.
        flock(fd, LOCK_UN);
    }
    close(fd);
    return result;
}

int SnapshotFileGet(Camera& camera)
{
    std::string file = SnapshotFilePath(camera.GetId());
    CameraAPI* driver = newCameraAPI(camera.GetHost(), camera.GetPort(), camera.GetUsername(),
                                     camera.GetPassword(), camera.GetVendor(), camera.GetModel(),
                                     camera.GetCH());
    // Without a driver for the vendor and model, the camera's own configured path is used through
    // a user-defined driver.
    if (driver == nullptr)
        driver = newUserDefinedAPI(camera.GetHost(), camera.GetPort(), camera.GetUsername(),
                                   camera.GetPassword(), camera.GetPath(), "1");
    if (driver == nullptr)
        return -1;
    // Hands the driver to releaseCameraAPI on every return below.
    std::unique_ptr<CameraAPI, void (*)(CameraAPI*)> owner(driver, releaseCameraAPI);

    unsigned char* picture = nullptr;
    int size = 0;
    if (SnapshotGet(camera.GetHost(), camera.GetPort(), camera.GetUsername(), camera.GetPassword(),
                    *driver, camera.GetLiveReso(), &picture, &size) != 0)
        return -1;
    // Frees the picture whether or not the file write succeeds.
    MallocBuffer held(picture);
    return WriteSnapshotFile(file, picture, size);
}

void SnapshotFree(unsigned char* buffer)
{
    if (buffer != nullptr)
        free(buffer);
}

int SnapshotFileDelete(int cameraId)
{
    std::string file = SnapshotFilePath(cameraId);
    struct stat info;
    // lstat looks at the name itself, so a link whose target is missing still counts as present
    // and is unlinked.
    if (lstat(file.c_str(), &info) != 0 && errno == ENOENT)
        return 0;
    unlink(file.c_str());
    return 0;
}
