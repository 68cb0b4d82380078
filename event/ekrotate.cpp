#include "event/ekrotate.h"

#include "event/event.h"
#include "event/eventutils.h"
#include "service/recordingclose.h"
#include "foundation/ekdb.h"
#include "foundation/ekdiag.h"
#include "foundation/eklog.h"
#include "foundation/ekmsgsender.h"
#include "foundation/ekutils.h"
#include "platform/ekclock.h"
#include "platform/kyvoea.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <list>
#include <sys/stat.h>
#include <unistd.h>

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
    int count = 0;
    bool stop = false;
    // Rows left recording by a writer that is gone count and go like any
    // other, of whichever camera; their cameras' own rotations may not run.
    CloseAbandonedRecordings(0);
    DropRowsOfGoneFiles();
    if (sizeLimit_ > 0) {
        double total = GetTotalSizeOfFilesByDB();
        if (total <= 0.0 || CheckBreakPoint()) {
            stop = true;
        } else {
            double excess = total - static_cast<double>(sizeLimit_);
            int n = 0;
            if (excess > 0.0) {
                if (RemoveFilesFromDBBySize(excess, n) != 0)
                    stop = true;
                else
                    count = n;
            }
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

void EKRotate::DropRowsOfGoneFiles()
{
    // Without the camera folder (a volume not mounted) every file looks gone.
    struct stat top;
    if (!MayWork() || folder_.empty() || stat(folder_.c_str(), &top) != 0 || !S_ISDIR(top.st_mode))
        return;
    std::vector<int> gone;
    long long firstStop = 0;
    long long lastStop = 0;
    bool walking = true;
    if (EKDBForEachRow("SELECT id,stop_time,path FROM " + std::string(gszTableEvent) +
                           BuildRotateWhereClause(0, cameraId_, 0, 0, 0, 0) +
                           " order by stop_time,id limit " + itos(kBatch),
                       [&](__tag_DBResult* result, int row) {
                           std::string relative = EKDBFieldText(result, row, "path");
                           struct stat st;
                           // The first file that is there (or may be) ends the walk.
                           walking = walking && IsEventPathInside(relative) &&
                                     lstat((folder_ + "/" + relative).c_str(), &st) != 0 &&
                                     errno == ENOENT;
                           if (!walking)
                               return;
                           lastStop = EKDBFieldInt64(result, row, "stop_time");
                           if (gone.empty())
                               firstStop = lastStop;
                           gone.push_back(EKDBFieldInt(result, row, "id"));
                       }) != 0 ||
        gone.empty())
        return;
    if (DeleteRowsByIds(cameraId_, gone, firstStop, lastStop))
        EKLOGERR("Rotation of camera [%s] dropped %d rows whose files were gone",
                 runCamera_.GetName().c_str(), static_cast<int>(gone.size()));
}

double EKRotate::GetTotalSizeOfFilesByDB()
{
    if (!MayWork())
        return 0.0;
    __tag_DBResult* raw = nullptr;
    long long bytes = 0;
    // The schema keeps each camera's sum of filesize over event in eventsize:
    // the read is one row however many events the camera has.
    if (EKDBExecute(std::string("SELECT filesize AS sum FROM eventsize") +
                        BuildRotateWhereClause(0, cameraId_, 0, 0, -1, -1),
                    &raw) == 0) {
        EKDBResultPtr result(raw);
        int row = 0;
        if (result && KYVODBFetchRow(result.get(), &row) == 0)
            bytes = EKDBFieldInt64(result.get(), row, "sum");
    }
    return bytes > 0 ? TransformFromByteToMB(static_cast<unsigned long long>(bytes)) : 0.0;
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
    std::vector<int> gone;
    long long firstStop = 0;
    int row = 0;
    for (int i = 0; i < rows && (needed == 0 || freed < needed) &&
                    KYVODBFetchRow(result, &row) == 0;
         ++i) {
        std::string relative = EKDBFieldText(result, row, "path");
        int id = EKDBFieldInt(result, row, "id");
        long long size = EKDBFieldInt64(result, row, "filesize");
        lastStop_ = EKDBFieldInt64(result, row, "stop_time");
        lastId_ = id;
        if (!IsEventPathInside(relative)) {
            // Not a file of this camera's folder: the row goes, nothing else.
            EKLOGERR("Event %d names no file of its camera folder: [%s]", id, relative.c_str());
        } else {
            std::string path = folder_ + "/" + relative;
            std::string folder = FolderOfPath(path);
            // Whether the folder holds level logs is looked at once per
            // folder; without them only the file goes.
            auto seen = seen_.find(folder);
            if (seen == seen_.end())
                seen = seen_.emplace(folder, Folder{KYVOEAFolderExists(folder.c_str()), false})
                           .first;
            if (!RemoveEventFileGone(folder_, relative, seen->second.streams)) {
                EKLOGERR("Cannot delete file [%s]: %m", path.c_str());
                ++kept_;
                continue;
            }
            if (!seen->second.listed) {
                folders_.push_back(folder);
                seen->second.listed = true;
            }
        }
        if (gone.empty())
            firstStop = lastStop_;
        gone.push_back(id);
        if (size > 0)
            freed += static_cast<unsigned long long>(size);
        ++removed;
    }
    if (!DeleteRowsByIds(cameraId_, gone, firstStop, lastStop_)) {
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
