#include "service/recordingclose.h"

#include "foundation/ekbeneath.h"
#include "foundation/ekdb.h"
#include "foundation/ekdiag.h"
#include "foundation/ekfile.h"
#include "foundation/ekutils.h"
#include "platform/ekclock.h"
#include "platform/kyvodb.h"
#include "platform/syspaths.h"
#include "stream/mjpegaviwriter.h"

#include <cerrno>
#include <fcntl.h>
#include <algorithm>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

struct OpenRow {
    int id;
    int cameraId;
    long long start;
    std::string path;
};

struct Closing {
    long long size = 0;
    uint32_t frames = 0;
    long long stop = 0;
};

// 1 with closing filled when the row may be closed, 0 when it is left (a
// writer holds the file, it is no plain file, it cannot be looked at).
int ReadClosing(const OpenRow& row, const std::string& folder, long long now, Closing& closing)
{
    closing.stop = row.start;
    std::string folderPart;
    std::string name;
    if (folder.empty() || !EKSplitRelative(row.path, folderPart, name))
        return 0;
    // Without the camera folder (a volume not mounted) nothing tells that
    // the file is gone.
    EKFd top(EKOpenFolderBeneath(folder, ""));
    if (top.get() < 0)
        return 0;
    EKFd dir(EKOpenFolderBeneath(folder, folderPart));
    int fd = dir.get() < 0 ? -1
                           : openat(dir.get(), name.c_str(),
                                    O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT ? 1 : 0;
    EKFd file(fd);
    struct stat st;
    // A hard link would cut another name's file.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1)
        return 0;
    // Taken before the cut, which moves it.
    long long modified = static_cast<long long>(st.st_mtime);
    uint64_t size = 0;
    if (MJE_RecoverFile(fd, &closing.frames, &size) != MJE_OK)
        return 0;
    closing.size = static_cast<long long>(size);
    // The last write, whatever rate the camera gave: its setting says
    // nothing of what it streamed. A clock set wrong when the file was
    // written cannot put the stop before the start or into the future.
    closing.stop = std::max(row.start, std::min(modified, now));
    return 1;
}

} // namespace

bool EKIsRecordingName(const std::string& name)
{
    return name.size() > 4 && strcasecmp(name.c_str() + name.size() - 4, ".avi") == 0;
}

std::string OpenRecordingsFromSql(int cameraId, long long now)
{
    return std::string(" FROM ") + gszTableEvent + " e JOIN " + gszTableCamera +
           " c ON c.id = e.camera_id WHERE e.recording = true AND e.camera_id > 0 AND "
           "e.start_time < " + itos(now - EK_WRITER_GRACE_SECONDS) +
           (cameraId > 0 ? " AND e.camera_id = " + itos(cameraId) : std::string());
}

int CloseAbandonedRecordings(int cameraId)
{
    struct Open {
        OpenRow row;
        std::string folder;
    };
    std::vector<Open> rows;
    long long now = static_cast<long long>(EKTimeNow());
    // One statement for every camera, with the folder of each row's camera.
    // A row of no camera has no folder to look in and stays.
    std::string sql = "SELECT e.id, e.camera_id, e.start_time, e.path, c.recording_path" +
                      OpenRecordingsFromSql(cameraId, now) + " ORDER BY e.id";
    if (EKDBForEachRow(sql, [&rows](__tag_DBResult* result, int row) {
            rows.push_back({{EKDBFieldInt(result, row, "id"), EKDBFieldInt(result, row, "camera_id"),
                             EKDBFieldInt64(result, row, "start_time"),
                             EKDBFieldText(result, row, "path")},
                            EKDBFieldText(result, row, "recording_path")});
        }) != 0)
        return -1;
    int closed = 0;
    for (const Open& open : rows) {
        const OpenRow& row = open.row;
        if (!EKIsRecordingName(row.path))
            continue;
        Closing closing;
        if (ReadClosing(row, open.folder, now, closing) != 1)
            continue;
        std::string update;
        __tag_DBResult* raw = nullptr;
        if (EKDBFormat(update,
                       "UPDATE %s SET filesize = %lld, framecount = %u, stop_time = %lld, "
                       "recording = false WHERE id = %d AND recording = true RETURNING id",
                       gszTableEvent, closing.size, closing.frames, closing.stop, row.id) != 0 ||
            EKDBExecute(update, &raw) != 0) {
            EKLOGERR("Failed to close recording %d of camera %d", row.id, row.cameraId);
            continue;
        }
        EKDBResultPtr result(raw);
        if (KYVODBNumRows(result.get()) != 1)
            continue;  // closed meanwhile
        // The metadata file its writer kept (the event's name for it).
        unlink((std::string(EKSysPath(EK_PATH_EVENT_TEMP_PREFIX)) + itos(row.id)).c_str());
        EKLOGERR("Closed recording %d of camera %d whose writer is gone: [%s], %u frames, %lld "
                 "bytes",
                 row.id, row.cameraId, row.path.c_str(), closing.frames, closing.size);
        ++closed;
    }
    return closed;
}
