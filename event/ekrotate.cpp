#include "event/ekrotate.h"

#include "event/event.h"
#include "event/eventdelete.h"
#include "event/eventutils.h"
#include "service/recordingclose.h"
#include "stream/mjpegaviwriter.h"
#include "foundation/ekbeneath.h"
#include "foundation/ekdb.h"
#include "foundation/ekdiag.h"
#include "foundation/ekfile.h"
#include "foundation/eklog.h"
#include "foundation/ekmsgsender.h"
#include "foundation/ekutils.h"
#include "platform/ekclock.h"
#include "platform/kyvoea.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <list>
#include <map>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>

namespace {

const int kBatch = 1000;
const double kBytesPerMB = 1048576.0;



// Deletes exactly the rows whose files went. The stop times of the batch
// bound the statement so that it reads the batch's index range instead of
// the whole table. False when the statement failed: the rows stay.
bool DeleteRowsByIds(int cameraId, const std::vector<int>& ids, long long firstStop,
                     long long lastStop)
{
    if (ids.empty())
        return true;
    std::string list;
    for (int id : ids) {
        if (!list.empty())
            list += ",";
        list += itos(id);
    }
    return EKDBExecute("DELETE FROM " + std::string(gszTableEvent) +
                       BuildRotateWhereClause(0, cameraId, 0, 0, 0, 0) + " AND stop_time>=" +
                       itos(firstStop) + " AND stop_time<=" + itos(lastStop) + " AND id IN (" +
                       list + ")") == 0;
}

// The start time that a recording's name carries ("<prefix>%Y%m%d-%H%M%S",
// "-2" for the second pass of a repeated hour, then ".avi"), in local time as
// it was named; false when the name carries none.
bool StartOfName(const std::string& name, long long& start)
{
    std::string stem = name.substr(0, name.size() - 4);
    bool second = stem.size() > 2 && stem.compare(stem.size() - 2, 2, "-2") == 0;
    if (second)
        stem.resize(stem.size() - 2);
    if (stem.size() < 15)
        return false;
    std::string text = stem.substr(stem.size() - 15);
    for (size_t i = 0; i < text.size(); ++i)
        if (i == 8 ? text[i] != '-' : (text[i] < '0' || text[i] > '9'))
            return false;
    struct tm local = {};
    if (!strptime(text.c_str(), "%Y%m%d-%H%M%S", &local))
        return false;
    // The second pass of an hour that repeats is the one after summer time.
    local.tm_isdst = second ? 0 : -1;
    struct tm asked = local;
    time_t when = mktime(&local);
    // A time that does not exist (a month 13) comes back moved.
    if (when == static_cast<time_t>(-1) || local.tm_mday != asked.tm_mday ||
        local.tm_mon != asked.tm_mon || local.tm_year != asked.tm_year ||
        local.tm_min != asked.tm_min || local.tm_sec != asked.tm_sec)
        return false;
    start = static_cast<long long>(when);
    return true;
}

// The recording files (".avi", no links) of a camera folder, by the folder
// relative to it that holds them ("" for the camera folder itself, else a
// period folder); "@eaDir" is the platform's. The count of files. With
// files null they are only counted, and a period folder that counts knows
// unchanged (same folder, same modification) is not read again; counts
// learns the folders read.
long long ListRecordingFiles(const std::string& camera,
                             std::map<std::string, std::vector<std::string>>* files,
                             EKRotate::FolderCounts& counts)
{
    long long count = 0;
    std::vector<std::string> folders{""};
    EKRotate::FolderCounts seen;
    for (size_t i = 0; i < folders.size(); ++i) {
        int fd = EKOpenFolderBeneath(camera, folders[i]);
        struct stat st;
        if (fd >= 0 && fstat(fd, &st) != 0) {
            close(fd);
            fd = -1;
        }
        if (fd < 0)
            continue;
        // Taken before the read: a file made meanwhile changes it again.
        EKRotate::FolderCount known{st.st_ino, st.st_mtim.tv_sec, st.st_mtim.tv_nsec, 0};
        auto cached = counts.find(folders[i]);
        if (!files && i > 0 && cached != counts.end() && cached->second.ino == known.ino &&
            cached->second.seconds == known.seconds && cached->second.nanos == known.nanos) {
            close(fd);
            count += cached->second.files;
            seen.insert(*cached);
            continue;
        }
        DIR* dir = fdopendir(fd);
        if (!dir) {
            close(fd);
            continue;
        }
        while (struct dirent* entry = readdir(dir)) {
            const char* name = entry->d_name;
            unsigned char type = entry->d_type;
            if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0)
                continue;
            if (type == DT_UNKNOWN) {
                if (fstatat(dirfd(dir), name, &st, AT_SYMLINK_NOFOLLOW) != 0)
                    continue;
                type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_LNK;
            }
            if (type == DT_DIR && i == 0 && strcmp(name, "@eaDir") != 0) {
                folders.push_back(name);
            } else if (type == DT_REG && EKIsRecordingName(name)) {
                if (files)
                    (*files)[folders[i]].push_back(name);
                ++known.files;
            }
        }
        closedir(dir);
        count += known.files;
        seen[folders[i]] = known;
    }
    // Folders that went are forgotten.
    counts.swap(seen);
    return count;
}

} // namespace

long long DayToSecond(int days)
{
    return static_cast<long long>(days) * 86400LL;
}

double TransformFromByteToMB(unsigned long long bytes)
{
    return static_cast<double>(bytes >> 20) +
           static_cast<double>(bytes & 0xFFFFFULL) / kBytesPerMB;
}

std::string BuildRotateWhereClause(int idUpper, int cameraId, int startLower, long stopUpper,
                                   int archived, int recording)
{
    if (cameraId == 0 && startLower == 0 && stopUpper == 0)
        return std::string();
    std::list<std::string> clauses;
    if (idUpper != 0)
        clauses.push_back(" id<=" + itos(idUpper));
    if (cameraId != 0)
        clauses.push_back(" camera_id=" + itos(cameraId));
    if (startLower != 0)
        clauses.push_back(" start_time>=" + itos(startLower));
    if (stopUpper != 0)
        clauses.push_back(" stop_time<=" + itos(stopUpper));
    if (archived >= 0)
        clauses.push_back(std::string(" archived=") + (archived == 1 ? "true" : "false"));
    if (recording >= 0)
        clauses.push_back(std::string(" recording=") + (recording == 1 ? "true" : "false"));
    return JoinWhereClauses(clauses);
}

int DeleteEventRows(int cameraId, long stopUpper, int idUpper)
{
    std::string sql = std::string("DELETE FROM ") + gszTableEvent +
                      BuildRotateWhereClause(idUpper, cameraId, 0, stopUpper, 0, 0);
    return EKDBExecute(sql) == 0 ? 0 : -1;
}

EKRotate::EKRotate(Camera* camera)
    : camera_(camera), threadCreated_(false), thread_(), started_(false), notified_(false),
      cameraId_(camera ? camera->GetId() : -1), ageLimit_(0), sizeLimit_(0)
{
}

EKRotate::~EKRotate()
{
    Stop();
}

int EKRotate::Start(int sizeLimitMB, int ageLimitDays)
{
    std::lock_guard<std::mutex> run(runMutex_);
    if ((sizeLimitMB <= 0 && ageLimitDays <= 0) || !camera_ || camera_->GetId() < 1 ||
        camera_->GetMountId() > 0)
        return 2;
    if (IsRotateStarted())
        return 3;
    WaitDoRotate();
    TakeCamera();
    ageLimit_ = ageLimitDays;
    sizeLimit_ = sizeLimitMB;
    SetRotateStatus(true);
    if (StartDoRotate())
        return 0;
    SetRotateStatus(false);
    return 1;
}

void EKRotate::TakeCamera()
{
    runCamera_ = *camera_;
    cameraId_ = runCamera_.GetId();
    folder_ = runCamera_.GetStoragePath();
}

int EKRotate::Stop()
{
    std::lock_guard<std::mutex> run(runMutex_);
    if (IsRotateStarted()) {
        SetRotateStatus(false);
        WaitDoRotate();
        return 0;
    }
    WaitDoRotate();
    return 4;
}

bool EKRotate::IsRotateStarted()
{
    std::lock_guard<std::mutex> status(statusMutex_);
    return started_;
}

void EKRotate::SetRotateStatus(bool started)
{
    std::lock_guard<std::mutex> status(statusMutex_);
    started_ = started;
}

bool EKRotate::CheckBreakPoint()
{
    EKYield();
    return !IsRotateStarted();
}

bool EKRotate::WaitDoRotate()
{
    if (!threadCreated_)
        return true;
    if (pthread_join(thread_, nullptr) != 0)
        return false;
    threadCreated_ = false;
    return true;
}

bool EKRotate::StartDoRotate()
{
    threadCreated_ = pthread_create(&thread_, nullptr, &EKRotate::Runner, this) == 0;
    return threadCreated_;
}

void* EKRotate::Runner(void* self)
{
    static_cast<EKRotate*>(self)->DoRotate();
    return nullptr;
}

void EKRotate::BeginPass()
{
    lastId_ = 0;
    folders_.clear();
    seen_.clear();
    inPass_ = true;
    kept_ = 0;
    deleteFailed_ = false;
}

void EKRotate::EndPass()
{
    RemoveEmptyFolders(folders_);
    folders_.clear();
    seen_.clear();
    inPass_ = false;
    lastId_ = 0;
}

std::string EKRotate::AfterLastRow() const
{
    if (lastId_ == 0)
        return std::string();
    return " AND (stop_time,id)>(" + itos(lastStop_) + "," + itos(lastId_) + ")";
}

bool EKRotate::MayWork() const
{
    return camera_ && cameraId_ >= 1 && runCamera_.GetId() == cameraId_ &&
           runCamera_.GetMountId() <= 0;
}

void EKRotate::Notify()
{
    if (notified_)
        return;
    EKMsgSender sender;
    sender.SendByThread(EK_NOTIFY_ROTATION_LIMIT_REACHED, &runCamera_, nullptr, nullptr);
    notified_ = true;
}

void EKRotate::DoRotate()
{
    notified_ = false;
    sumRows_ = false;
    int count = 0;
    bool stop = false;
    // The steps before the passes cost what they find: one statement tells
    // whether any is needed, and the total is read again only after one
    // changed the rows. Rows left recording by a writer that is gone count
    // and go like any other, of whichever camera; their cameras' own
    // rotations may not run.
    Survey survey;
    double total = -1.0;
    if (MayWork() && ReadSurvey(survey)) {
        int changed = 0;
        if (survey.open)
            changed += std::max(CloseAbandonedRecordings(0), 0);
        // The rows dropped no longer stand for files.
        int dropped = IsGoneFile(survey.oldest) ? DropRowsOfGoneFiles() : 0;
        changed += dropped;
        changed += AdoptFilesOfNoRow(survey.rows - dropped);
        total = changed > 0 ? GetTotalSizeOfFilesByDB() : survey.totalMB;
    } else if (MayWork()) {
        // A database of an earlier form (or one that failed the survey):
        // every step on its own.
        if (EKDBSchemaLacks("eventsize"))
            NoteTotalsFromRows();
        CloseAbandonedRecordings(0);
        DropRowsOfGoneFiles();
        AdoptFilesOfNoRow(-1);
        total = GetTotalSizeOfFilesByDB();
    }
    if (sizeLimit_ > 0 && !CheckBreakPoint()) {
        // A total that could not be read skips the size pass only.
        double excess = total - static_cast<double>(sizeLimit_);
        int n = 0;
        if (total > 0.0 && excess > 0.0) {
            if (RemoveFilesFromDBBySize(excess, n) != 0)
                stop = true;
            else
                count = n;
        }
    }
    if (!stop && CheckBreakPoint())
        stop = true;
    if (!stop && ageLimit_ > 0) {
        int n = 0;
        if (RemoveFilesFromDBByDate(ageLimit_, n) != 0)
            stop = true;
        else
            count += n;
    }
    if (!stop && count > 0)
        EKDBVacuumDatabase(false);
    SetRotateStatus(false);
}

bool EKRotate::ReadSurvey(Survey& survey)
{
    std::string camera = itos(cameraId_);
    __tag_DBResult* raw = nullptr;
    if (EKDBExecute("SELECT (SELECT filesize FROM eventsize WHERE camera_id=" + camera +
                        ") AS sum, (SELECT count(*) FROM " + gszTableEvent +
                        " WHERE camera_id=" + camera + ") AS rows, EXISTS (SELECT" +
                        OpenRecordingsFromSql(0, static_cast<long long>(EKTimeNow())) +
                        ") AS open, (SELECT path FROM " + gszTableEvent +
                        BuildRotateWhereClause(0, cameraId_, 0, 0, 0, 0) +
                        " order by stop_time,id limit 1) AS oldest",
                    &raw) != 0)
        return false;
    EKDBResultPtr result(raw);
    int row = 0;
    if (!result || KYVODBFetchRow(result.get(), &row) != 0)
        return false;
    long long bytes = EKDBFieldInt64(result.get(), row, "sum");
    survey.totalMB = bytes > 0 ? TransformFromByteToMB(static_cast<unsigned long long>(bytes)) : 0.0;
    survey.rows = EKDBFieldInt64(result.get(), row, "rows");
    survey.open = EKDBFieldBool(result.get(), row, "open");
    survey.oldest = EKDBFieldText(result.get(), row, "oldest");
    return true;
}

bool EKRotate::IsGoneFile(const std::string& relative) const
{
    struct stat st;
    return !relative.empty() && IsEventPathInside(relative) &&
           lstat((folder_ + "/" + relative).c_str(), &st) != 0 && errno == ENOENT;
}

bool EKRotate::HasCameraFolder() const
{
    // Without the camera folder (a volume not mounted) every file looks gone.
    struct stat top;
    return MayWork() && !folder_.empty() && stat(folder_.c_str(), &top) == 0 &&
           S_ISDIR(top.st_mode);
}

int EKRotate::DropRowsOfGoneFiles()
{
    if (!HasCameraFolder())
        return 0;
    std::vector<int> gone;
    long long firstStop = 0;
    long long lastStop = 0;
    bool walking = true;
    if (EKDBForEachRow("SELECT id,stop_time,path FROM " + std::string(gszTableEvent) +
                           BuildRotateWhereClause(0, cameraId_, 0, 0, 0, 0) +
                           " order by stop_time,id limit " + itos(kBatch),
                       [&](__tag_DBResult* result, int row) {
                           // The first file that is there (or may be) ends the walk.
                           walking = walking && IsGoneFile(EKDBFieldText(result, row, "path"));
                           if (!walking)
                               return;
                           lastStop = EKDBFieldInt64(result, row, "stop_time");
                           if (gone.empty())
                               firstStop = lastStop;
                           gone.push_back(EKDBFieldInt(result, row, "id"));
                       }) != 0 ||
        gone.empty())
        return 0;
    if (!DeleteRowsByIds(cameraId_, gone, firstStop, lastStop))
        return 0;
    EKLOGERR("Rotation of camera [%s] dropped %d rows whose files were gone",
             runCamera_.GetName().c_str(), static_cast<int>(gone.size()));
    return static_cast<int>(gone.size());
}

int EKRotate::AdoptFilesOfNoRow(long long rows)
{
    if (!HasCameraFolder())
        return 0;
    // Each file named by a row: no more files than rows, nothing to look at.
    long long count = ListRecordingFiles(folder_, nullptr, folderCounts_);
    if (count == 0 || (rows >= 0 && count <= rows))
        return 0;
    // The files of the rows a delete-all just deleted are its program's.
    if (DeleteAllInProgress())
        return 0;
    std::map<std::string, std::vector<std::string>> files;
    ListRecordingFiles(folder_, &files, folderCounts_);
    std::unordered_set<std::string> named;
    if (EKDBForEachRow("SELECT path FROM " + std::string(gszTableEvent) +
                           " WHERE camera_id=" + itos(cameraId_),
                       [&named](__tag_DBResult* result, int row) {
                           named.insert(EKDBFieldText(result, row, "path"));
                       }) != 0)
        return 0;
    long long now = static_cast<long long>(EKTimeNow());
    std::string values;
    for (const auto& folder : files) {
        std::vector<std::string> unnamed;
        for (const std::string& name : folder.second)
            if (named.count(folder.first.empty() ? name : folder.first + "/" + name) == 0)
                unnamed.push_back(name);
        if (unnamed.empty())
            continue;
        EKFd dir(EKOpenFolderBeneath(folder_, folder.first));
        for (const std::string& name : unnamed) {
            long long start = 0;
            long long stop = 0;
            uint32_t frames = 0;
            uint64_t size = 0;
            std::string path;
            if (dir.get() < 0 || !ReadFileOfNoRow(dir.get(), name, now, start, stop, frames, size) ||
                EKDBEscapeString(folder.first.empty() ? name : folder.first + "/" + name, path) != 0)
                continue;
            values += std::string(values.empty() ? "" : ",") + "(" + itos(start) + "," +
                      itos(stop) + "," + itos(frames) + ",'" + path + "'," +
                      itos(static_cast<long long>(size)) + ")";
        }
    }
    if (values.empty())
        return 0;
    // A row its writer or a second run made meanwhile is not made twice.
    __tag_DBResult* raw = nullptr;
    if (EKDBExecute("INSERT INTO " + std::string(gszTableEvent) +
                        " (camera_id, start_time, stop_time, framecount, path, filesize, "
                        "recording) SELECT " + itos(cameraId_) +
                        ", v.s, v.t, v.f, v.p, v.z, false FROM (VALUES " + values +
                        ") AS v(s, t, f, p, z) WHERE NOT EXISTS (SELECT FROM " + gszTableEvent +
                        " e WHERE e.camera_id=" + itos(cameraId_) +
                        " AND e.path=v.p) RETURNING id",
                    &raw) != 0) {
        EKLOGERR("Rotation of camera [%s] failed to index its files that no row names",
                 runCamera_.GetName().c_str());
        return 0;
    }
    EKDBResultPtr result(raw);
    int made = result ? KYVODBNumRows(result.get()) : 0;
    if (made > 0)
        EKLOGERR("Rotation of camera [%s] indexed %d recordings that no row named",
                 runCamera_.GetName().c_str(), made);
    return made;
}

bool EKRotate::ReadFileOfNoRow(int dir, const std::string& name, long long now, long long& start,
                               long long& stop, uint32_t& frames, uint64_t& size)
{
    int fd = openat(dir, name.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return false;
    EKFd file(fd);
    struct stat st;
    // Only a plain file of ours; one a writer may be about to lock is left.
    if (fstat(fd, &st) != 0 || !EKFileTrusted(st) || st.st_nlink != 1 ||
        static_cast<long long>(st.st_mtime) > now - EK_WRITER_GRACE_SECONDS)
        return false;
    // Taken before the recovery, which may cut the file.
    long long modified = static_cast<long long>(st.st_mtime);
    // A writer holds its file locked; a file without frames is no recording.
    if (MJE_RecoverFile(fd, &frames, &size) != MJE_OK || frames == 0)
        return false;
    if (!StartOfName(name, start))
        start = modified;
    start = std::min(start, now);
    stop = std::min(std::max(modified, start), now);
    return true;
}

double EKRotate::GetTotalSizeOfFilesByDB()
{
    if (!MayWork())
        return 0.0;
    long long bytes = 0;
    __tag_DBResult* raw = nullptr;
    // The schema keeps each camera's sum of filesize over event in eventsize:
    // the read is one row however many events the camera has.
    if (!sumRows_ && EKDBExecute(std::string("SELECT filesize AS sum FROM eventsize") +
                                     BuildRotateWhereClause(0, cameraId_, 0, 0, -1, -1),
                                 &raw) == 0) {
        EKDBResultPtr result(raw);
        int row = 0;
        if (result && KYVODBFetchRow(result.get(), &row) == 0)
            bytes = EKDBFieldInt64(result.get(), row, "sum");
    } else {
        if (!sumRows_ && EKDBSchemaLacks("eventsize"))
            NoteTotalsFromRows();
        // A database without the totals: the sum over the rows.
        bytes = sumRows_ ? GetTotalSizeOfEventInByte(cameraId_) : -1;
        if (bytes < 0) {
            EKLOGERR("Rotation of camera [%s] cannot read the size of its recordings: no size "
                     "limit this run",
                     runCamera_.GetName().c_str());
            return -1.0;
        }
    }
    return bytes > 0 ? TransformFromByteToMB(static_cast<unsigned long long>(bytes)) : 0.0;
}

void EKRotate::NoteTotalsFromRows()
{
    if (sumRows_)
        return;
    sumRows_ = true;
    EKDBLogNeedsUpgrade("table eventsize", ("rotation of camera [" + runCamera_.GetName() +
                                            "] sums the sizes of its events")
                                               .c_str());
}

int EKRotate::RemoveFilesFromDBBySize(double excessMB, int& removed)
{
    if (excessMB <= 0.0 || !MayWork())
        return -1;
    removed = 0;
    int count = 0;
    BeginPass();
    // Rows whose files stay are stepped over: only a batch shorter than its
    // limit ends the pass.
    do {
        int n = 0;
        double freed = RemoveFileBySizeWithUpperbound(excessMB, kBatch, n);
        count += n;
        if (deleteFailed_ || CheckBreakPoint()) {
            EndPass();
            return -1;
        }
        excessMB -= freed;
    } while (excessMB > 0.0 && batchFull_);
    int kept = kept_;
    EndPass();
    Notify();
    removed = count;
    if (count > 0)
        EKLog(EK_LOG_ROTATE_BY_SIZE, runCamera_.GetName().c_str(), itos(count).c_str(), "", "");
    // Less than a byte left over is the rounding of the batches' sums.
    if (static_cast<unsigned long long>(excessMB * kBytesPerMB) > 0)
        EKLOGERR("Rotation of camera [%s] could not free %.1f MB (%d files cannot be removed)",
                 runCamera_.GetName().c_str(), excessMB, kept);
    return 0;
}

std::vector<int> EKRotate::RemoveRows(__tag_DBResult* result, int rows, unsigned long long needed,
                                      unsigned long long& freed, int& removed)
{
    struct Row {
        int id;
        long long stop;
        long long size;
        std::string folder;
        std::string name;
        bool inside;
    };
    std::vector<Row> batch;
    int at = 0;
    for (int i = 0; i < rows && KYVODBFetchRow(result, &at) == 0; ++i) {
        Row row{EKDBFieldInt(result, at, "id"), EKDBFieldInt64(result, at, "stop_time"),
                EKDBFieldInt64(result, at, "filesize"), std::string(), std::string(), false};
        row.inside = EKSplitRelative(EKDBFieldText(result, at, "path"), row.folder, row.name) &&
                     IsEventPathInside(EKDBFieldText(result, at, "path"));
        if (!row.inside)
            row.folder = EKDBFieldText(result, at, "path");
        batch.push_back(std::move(row));
    }
    std::vector<int> gone;
    long long firstStop = 0;
    long long lastStop = 0;
    // The rows are taken in their order up to the first with which the
    // freed bytes would reach what is needed; their files go folder by
    // folder, one descriptor for each. Files that stayed free nothing, so
    // the next rows are taken for what is still missing: the rows handled
    // are those the order alone would have handled.
    size_t taken = 0;
    while (taken < batch.size() && (needed == 0 || freed < needed)) {
        size_t end = taken;
        unsigned long long pending = 0;
        while (end < batch.size() && (needed == 0 || freed + pending < needed)) {
            if (batch[end].size > 0)
                pending += static_cast<unsigned long long>(batch[end].size);
            ++end;
        }
        std::vector<size_t> order;
        for (size_t i = taken; i < end; ++i)
            order.push_back(i);
        std::stable_sort(order.begin(), order.end(), [&batch](size_t a, size_t b) {
            return batch[a].folder < batch[b].folder;
        });
        int dir = -1;
        int openError = 0;
        const std::string* open = nullptr;
        bool streams = false;
        for (size_t k : order) {
            const Row& row = batch[k];
            if (!row.inside) {
                // Not a file of this camera's folder: the row goes, nothing else.
                EKLOGERR("Event %d names no file of its camera folder: [%s]", row.id,
                         row.folder.c_str());
            } else {
                if (!open || *open != row.folder) {
                    if (dir >= 0)
                        close(dir);
                    open = &row.folder;
                    std::string relative = row.folder.empty() ? row.name : row.folder + "/" + row.name;
                    dir = OpenEventFolder(folder_, row.folder, relative);
                    openError = errno;
                    streams = FolderOfRow(row.folder).streams;
                }
                // A folder that is not there (on its way out) holds no file.
                bool fileGone = dir < 0 ? openError == ENOENT
                                        : RemoveEventFileAt(dir, row.name, streams) == 0 ||
                                              errno == ENOENT;
                if (!fileGone) {
                    if (dir < 0)
                        errno = openError;
                    EKLOGERR("Cannot delete file [%s/%s]: %m", folder_.c_str(),
                             (row.folder.empty() ? row.name : row.folder + "/" + row.name).c_str());
                    ++kept_;
                    continue;
                }
                Folder& seen = FolderOfRow(row.folder);
                if (!seen.listed) {
                    folders_.push_back(row.folder.empty() ? folder_ : folder_ + "/" + row.folder);
                    seen.listed = true;
                }
            }
            if (gone.empty() || row.stop < firstStop)
                firstStop = row.stop;
            if (gone.empty() || row.stop > lastStop)
                lastStop = row.stop;
            gone.push_back(row.id);
            if (row.size > 0)
                freed += static_cast<unsigned long long>(row.size);
            ++removed;
        }
        if (dir >= 0)
            close(dir);
        if (end > taken) {
            lastStop_ = batch[end - 1].stop;
            lastId_ = batch[end - 1].id;
        }
        taken = end;
    }
    if (!DeleteRowsByIds(cameraId_, gone, firstStop, lastStop)) {
        // The files are gone; their rows are taken again by the next run,
        // where a missing file counts as removed.
        EKLOGERR("Rotation of camera [%s] failed to delete %d rows",
                 runCamera_.GetName().c_str(), static_cast<int>(gone.size()));
        deleteFailed_ = true;
        removed = 0;
        gone.clear();
    }
    if (!inPass_) {
        RemoveEmptyFolders(folders_);
        folders_.clear();
        seen_.clear();
    }
    return gone;
}

EKRotate::Folder& EKRotate::FolderOfRow(const std::string& relative)
{
    // Whether the folder holds level logs is looked at once per folder;
    // without them only the file goes.
    auto seen = seen_.find(relative);
    if (seen == seen_.end()) {
        std::string path = relative.empty() ? folder_ : folder_ + "/" + relative;
        seen = seen_.emplace(relative, Folder{KYVOEAFolderExists(path.c_str()), false}).first;
    }
    return seen->second;
}

double EKRotate::RemoveFileBySizeWithUpperbound(double excessMB, int limit, int& removed)
{
    batchFull_ = false;
    if (excessMB <= 0.0 || limit <= 0 || !MayWork())
        return 0.0;
    removed = 0;
    if (folder_.empty()) {
        EKLOGERR("Failed to get camera folder");
        return 0.0;
    }
    unsigned long long needed = static_cast<unsigned long long>(excessMB * kBytesPerMB);
    if (needed == 0)
        return 0.0;
    __tag_DBResult* raw = nullptr;
    if (EKDBExecute("SELECT id,stop_time,path,filesize FROM " + std::string(gszTableEvent) +
                        BuildRotateWhereClause(0, cameraId_, 0, 0, 0, 0) + AfterLastRow() +
                        " order by stop_time,id limit " + itos(limit),
                    &raw) != 0)
        return 0.0;
    EKDBResultPtr result(raw);
    unsigned long long freed = 0;
    int rows = result ? KYVODBNumRows(result.get()) : 0;
    batchFull_ = rows == limit;
    RemoveRows(result.get(), rows, needed, freed, removed);
    return TransformFromByteToMB(freed);
}

int EKRotate::RemoveFilesFromDBByDate(int ageDays, int& removed)
{
    if (ageDays < 1 || !MayWork())
        return -1;
    removed = 0;
    long long back = static_cast<long long>(EKTimeNow()) - DayToSecond(ageDays);
    time_t when = static_cast<time_t>(back);
    struct tm local;
    long cutoff = 0;
    if (back > 0 && localtime_r(&when, &local)) {
        local.tm_hour = 0;
        local.tm_min = 0;
        local.tm_sec = 0;
        time_t midnight = mktime(&local);
        cutoff = midnight > 0 ? static_cast<long>(midnight) : 0;
    }
    int count = 0;
    int more = 0;
    BeginPass();
    do {
        int n = 0;
        more = RemoveFileByDateWithUpperbound(cutoff, kBatch, n);
        if (deleteFailed_ || CheckBreakPoint()) {
            EndPass();
            return -1;
        }
        count += n;
    } while (more > 0);
    int kept = kept_;
    EndPass();
    removed = count;
    if (kept > 0) {
        EKLOGERR("Rotation of camera [%s] kept %d events past the age limit: their files cannot "
                 "be removed",
                 runCamera_.GetName().c_str(), kept);
        Notify();
    }
    if (count == 0)
        return 0;
    Notify();
    EKLog(EK_LOG_ROTATE_BY_DATE, runCamera_.GetName().c_str(), itos(count).c_str(), "", "");
    return 0;
}

int EKRotate::RemoveFileByDateWithUpperbound(long cutoff, int limit, int& removed)
{
    if (cutoff <= 0 || limit <= 0 || !MayWork())
        return 0;
    if (folder_.empty()) {
        EKLOGERR("Failed to get camera folder");
        return 0;
    }
    removed = 0;
    __tag_DBResult* raw = nullptr;
    if (EKDBExecute("SELECT id,stop_time,path,filesize FROM " + std::string(gszTableEvent) +
                        BuildRotateWhereClause(0, cameraId_, 0, cutoff, 0, 0) + AfterLastRow() +
                        " order by stop_time,id limit " + itos(limit),
                    &raw) != 0)
        return 0;
    EKDBResultPtr result(raw);
    int rows = result ? KYVODBNumRows(result.get()) : 0;
    unsigned long long freed = 0;
    RemoveRows(result.get(), rows, 0, freed, removed);
    // A full batch: more may remain, also after rows whose files stayed.
    return rows == limit && !deleteFailed_ ? 1 : 0;
}

RotateClient::RotateClient() : running_(false), dueHour_(-1) {}

RotateClient::~RotateClient()
{
    Terminate();
}

int RotateClient::Terminate()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        running_ = false;
    }
    return 0;
}

bool RotateClient::WaitUntil(std::unique_lock<std::mutex>& lock, long long second)
{
    // Short slices through the clock seam, so that Terminate ends the wait
    // within one slice and a test clock runs the hour at once.
    const long long kSlice = 250000;
    long long last = -1;
    while (running_) {
        timeval now;
        EKGetTimeOfDay(&now);
        long long wall = now.tv_sec * 1000000LL + now.tv_usec;
        // A clock set back would hold the wait for as long as it went back
        // (a week back: no rotation for a week while the volume fills).
        if (last >= 0 && wall < last)
            return false;
        last = wall;
        long long left = second * 1000000LL - wall;
        if (left <= 0)
            return true;
        lock.unlock();
        EKSleepMicros(left < kSlice ? left : kSlice);
        lock.lock();
    }
    return true;
}

int RotateClient::DoRotate(Camera* camera, int sizeLimitMB, int ageLimitDays)
{
    if (!camera || sizeLimitMB < 0 || ageLimitDays < 0)
        return 2;
    std::unique_lock<std::mutex> lock(mutex_);
    if (running_)
        return 3;
    running_ = true;
    EKRotate rotate(camera);
    while (true) {
        if (!running_) {
            lock.unlock();
            rotate.Stop();
            return 0;
        }
        int hour = static_cast<int>(EKTimeNow() / 3600);
        if (hour != dueHour_) {
            dueHour_ = hour + 1;
            // A clock set back ends the wait: the next run is then due at the
            // next whole hour of the clock as it now is.
            if (!WaitUntil(lock, static_cast<long long>(hour + 1) * 3600)) {
                dueHour_ = -1;
                continue;
            }
            if (!running_)
                continue;
        }
        lock.unlock();
        camera->Reload();
        if (camera->GetExporting() != 0) {
            // Looked at again every 10 s until the export ends.
            lock.lock();
            WaitUntil(lock, static_cast<long long>(EKTimeNow()) + 10);
            continue;
        }
        if (EKTimeNow() / 3600 == dueHour_) {
            ++dueHour_;
            rotate.Start(sizeLimitMB, ageLimitDays);
        }
        lock.lock();
    }
}
