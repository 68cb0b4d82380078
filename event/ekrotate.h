// One camera's rotation: removes its oldest unlocked, finished events until
// the recordings fit a size limit, then those that ended before local
// midnight a given number of days back. Each run goes on a thread of its own.
#ifndef EKVANE_EVENT_EKROTATE_H
#define EKVANE_EVENT_EKROTATE_H

#include "platform/ekabi.h"

#include "camera/camera.h"

#include <cstdint>
#include <list>
#include <map>
#include <mutex>
#include <pthread.h>
#include <string>
#include <sys/types.h>
#include <unordered_map>
#include <vector>

class EKRotate {
public:
    explicit EKRotate(Camera* camera);
    ~EKRotate();
    EKRotate(const EKRotate&) = delete;
    EKRotate& operator=(const EKRotate&) = delete;

    // 0 started; 1 no thread; 2 refused (both limits off, no camera, an id
    // below 1 or a camera of a mounted archive); 3 a run is in progress.
    int Start(int sizeLimitMB, int ageLimitDays);
    // 0 a run was stopped and joined; 4 none was in progress.
    int Stop();
    bool IsRotateStarted();
    void SetRotateStatus(bool started);
    bool CheckBreakPoint();
    bool WaitDoRotate();
    bool StartDoRotate();
    static void* Runner(void* self);
    void DoRotate();

    // The recording files a folder of the camera held when it was last read,
    // by its name relative to the camera folder.
    struct FolderCount {
        ino_t ino;
        long long seconds;
        long nanos;
        long long files;
    };
    typedef std::map<std::string, FolderCount> FolderCounts;

    // The passes and batches work on the camera as Start copied it; called
    // without a run that may work (no camera, an id below 1, a camera of a
    // mounted archive) they refuse: -1, 0.0 or 0.
    double GetTotalSizeOfFilesByDB();
    int RemoveFilesFromDBBySize(double excessMB, int& removed);
    double RemoveFileBySizeWithUpperbound(double excessMB, int limit, int& removed);
    int RemoveFilesFromDBByDate(int ageDays, int& removed);
    int RemoveFileByDateWithUpperbound(long cutoff, int limit, int& removed);

private:
    bool MayWork() const;
    // What one statement tells a run before its passes: the camera's total
    // (MB), its rows, whether any camera has a row left recording past the
    // writers' grace, and the path of the camera's oldest unlocked, finished
    // row. False when it failed (as on a database without eventsize).
    struct Survey {
        double totalMB = 0.0;
        long long rows = -1;
        bool open = false;
        std::string oldest;
    };
    bool ReadSurvey(Survey& survey);
    bool HasCameraFolder() const;
    // An event path inside the camera folder at which nothing is.
    bool IsGoneFile(const std::string& relative) const;
    // A run killed between removing a batch's files and deleting their rows
    // left rows that count against the size limit until a size pass needs
    // them: the oldest rows whose files are gone go first, up to the first
    // file that is there. The rows dropped.
    int DropRowsOfGoneFiles();
    // Recording files of the camera's folders that no row names (a database
    // restored from before them, a removal that failed, a copy) get rows
    // made from the files, finished, as a dead writer's row is closed.
    // Not looked at while the files are no more than rows (rows -1: not
    // known); a file a writer holds or may be about to lock, a link, a file
    // of another owner and what a delete-all in progress is to remove are
    // left. The rows made.
    int AdoptFilesOfNoRow(long long rows);
    bool ReadFileOfNoRow(int dir, const std::string& name, long long now, long long& start,
                         long long& stop, uint32_t& frames, uint64_t& size);
    // The database has no eventsize: the run's totals are sums over the
    // rows, said once a run.
    void NoteTotalsFromRows();
    bool sumRows_ = false;
    // Kept from run to run: a folder unchanged since is not read again.
    FolderCounts folderCounts_;
    // Copies the camera's id, name and folder for the run.
    void TakeCamera();
    void Notify();
    // Removes the rows' files; the ids of the rows whose files went.
    std::vector<int> RemoveRows(__tag_DBResult* result, int rows, unsigned long long needed,
                                unsigned long long& freed, int& removed);

    std::mutex statusMutex_;
    std::mutex runMutex_;
    Camera* camera_;
    bool threadCreated_;
    pthread_t thread_;
    bool started_;
    bool notified_;
    int cameraId_;
    int ageLimit_;
    int sizeLimit_;
    // Where a pass has got to in (stop time, id) order, so that a batch
    // starts after the rows handled before it (rows deleted by earlier
    // batches are not stepped over again, a row kept for its file is not
    // taken again in the same pass). An id of 0: from the start.
    std::string AfterLastRow() const;
    long long lastStop_ = 0;  // seconds as the database holds them (bigint)
    int lastId_ = 0;
    // Within a pass the folders its batches touched are cleaned once, when
    // the pass ends; a batch called on its own cleans its own.
    void BeginPass();
    void EndPass();
    bool inPass_ = false;
    std::list<std::string> folders_;
    // The folders met in the pass: whether they hold level logs, and
    // whether they are in folders_.
    struct Folder {
        bool streams;
        bool listed;
    };
    std::unordered_map<std::string, Folder> seen_;
    // The folder (relative to the camera's) as seen_ knows it.
    Folder& FolderOfRow(const std::string& relative);
    // Rows of the pass whose files could not be removed.
    int kept_ = 0;
    // A batch's DELETE failed: the pass ends with -1.
    bool deleteFailed_ = false;
    // The last size batch selected as many rows as its limit.
    bool batchFull_ = false;
    // What a run works on, copied at Start.
    Camera runCamera_;
    std::string folder_;
};

long long DayToSecond(int days);
double TransformFromByteToMB(unsigned long long bytes);
// archived and recording: -1 leaves the column out.
std::string BuildRotateWhereClause(int idUpper, int cameraId, int startLower, long stopUpper,
                                   int archived, int recording);
int DeleteEventRows(int cameraId, long stopUpper, int idUpper);

// One hourly rotation loop for a camera, on the caller's thread.
class RotateClient {
public:
    RotateClient();
    ~RotateClient();
    RotateClient(const RotateClient&) = delete;
    RotateClient& operator=(const RotateClient&) = delete;

    int Terminate();
    // 0 ended by Terminate; 1 the wait failed; 2 refused; 3 already running.
    int DoRotate(Camera* camera, int sizeLimitMB, int ageLimitDays);

private:
    // Waits through the clock seam until the wall time reaches the second or
    // the loop is terminated (true), or the wall clock is set back (false);
    // called and returning with the mutex held.
    bool WaitUntil(std::unique_lock<std::mutex>& lock, long long second);

    std::mutex mutex_;
    bool running_;
    int dueHour_;
};

#endif
