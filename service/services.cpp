#include "service/services.h"

#include "camera/camera.h"
#include "service/recordingclose.h"
#include "foundation/ekdb.h"
#include "foundation/ekdiag.h"
#include "foundation/eksignalprogram.h"
#include "foundation/ekutils.h"
#include "platform/ekclock.h"
#include "platform/kyvodb.h"
#include "platform/syspaths.h"
#include "platform/zumtexec.h"
#include "platform/zumtpid.h"
#include "service/vlmmgr.h"
#include "view/pqctrlapi.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <list>
#include <pthread.h>
#include <set>
#include <string>
#include <vector>

namespace {

const int kStatusNone = 0;
const int kStatusRunning = 2;
const int kStatusStopped = 4;
const int kStatusRetrying = 5;
// One poll right away and one a second for 30 s.
const int kEkdPolls = 31;
// A start command gets as long as the status polling.
const long long kStartWaitMicros = 30 * 1000000LL;

// Runs a daemon's start command with the bound: its exit status, -1 when it
// could not be started, -2 (logged) when it did not return in time; it is
// then left to run.
int RunStartCommand(const std::vector<std::string>& argv)
{
    int pid = -1;
    int status = ZUMTExecvWithin(argv, kStartWaitMicros, &pid);
    if (status == -2)
        EKLOGERR("Start command [%s] (pid %d) did not return within %lld s; left running.",
                 argv[0].c_str(), pid, kStartWaitMicros / 1000000);
    return status;
}

bool ReadInt(__tag_DBResult* result, int row, const char* column, int32_t* value)
{
    const char* text = KYVODBFetchField(result, row, column);
    if (!text)
        return false;
    *value = static_cast<int32_t>(strtol(text, nullptr, 10));
    return true;
}

} // namespace

EkdCtrl::EkdCtrl(int cameraId)
    : m_cameraId(cameraId), m_pid(-1), m_status(kStatusStopped),
      m_updateTime(static_cast<int32_t>(EKTimeNow()))
{
}

int EkdCtrl::ReadRow()
{
    std::string sql =
        std::string("SELECT * FROM ") + gszTableStatus + " WHERE cameraid = " + itos(m_cameraId);
    __tag_DBResult* raw = nullptr;
    if (EKDBExecute(sql, &raw) != 0) {
        EKLOGERR("Unable to query camera[%d] ekd status.", m_cameraId);
        return -1;
    }
    EKDBResultPtr result(raw);
    int row = 0;
    if (!result || KYVODBNumRows(result.get()) < 1 || KYVODBFetchRow(result.get(), &row) != 0)
        return 0;
    ReadInt(result.get(), row, "pid", &m_pid);
    ReadInt(result.get(), row, "status", &m_status);
    ReadInt(result.get(), row, "cameraid", &m_cameraId);
    ReadInt(result.get(), row, "updatetime", &m_updateTime);
    return 1;
}

int EkdCtrl::Load()
{
    return ReadRow() == 1 ? 0 : -1;
}

int EkdCtrl::GetStatus()
{
    if (Load() != 0)
        return kStatusNone;
    if (m_status != kStatusRunning)
        return m_status;
    if (!IsProcessAlive(m_pid)) {
        EKLOGERR("Indeed, the process[%d] isn't existed.", m_pid);
        return kStatusStopped;
    }
    return kStatusRunning;
}

int EkdCtrl::OwnReservedPort()
{
    // The camera's port when no other camera's record names it too.
    std::string sql = std::string("SELECT c.stmout_port FROM ") + gszTableCamera +
                      " c WHERE c.id = " + itos(m_cameraId) +
                      " AND c.stmout_port > 0 AND NOT EXISTS (SELECT 1 FROM " + gszTableCamera +
                      " o WHERE o.stmout_port = c.stmout_port AND o.id <> c.id)";
    __tag_DBResult* raw = nullptr;
    if (EKDBExecute(sql, &raw) != 0)
        return -1;
    EKDBResultPtr result(raw);
    int row = 0;
    int port = 0;
    if (result && KYVODBNumRows(result.get()) == 1 && KYVODBFetchRow(result.get(), &row) == 0)
        ReadInt(result.get(), row, "stmout_port", &port);
    return port;
}

int EkdCtrl::Run()
{
    int status = GetStatus();
    if (status == kStatusRunning || status == kStatusRetrying) {
        EKLOGERR("Camera[%d] ekd has been running. %d", m_cameraId, status);
        return -1;
    }
    // What the camera's last daemon left recording is closed before the next
    // one records.
    CloseAbandonedRecordings(m_cameraId);

    // Unread, the camera's port would be left reserved for good when a new
    // one is saved over it.
    int own = OwnReservedPort();
    if (own < 0) {
        EKLOGERR("Unable to read the port of camera[%d].", m_cameraId);
        return -1;
    }
    int port = 0;
    bool obtained = false;
    {
        VlmMgr vlm(VLM_INTERFACE_TELNET);
        // A start that failed, or a host that ended while the media server
        // went on, left the camera's port reserved: it is taken again, so a
        // camera never holds more than one.
        port = vlm.VlmReclaimPort(own);
        if (port == 0) {
            port = vlm.VlmObtainPort();
            obtained = port != 0;
        }
    }
    if (port == 0) {
        EKLOGERR("Failed to get available port.");
        return -1;
    }
    // Only the port column: the rest of the record may be being edited.
    std::string update = std::string("UPDATE ") + gszTableCamera + " SET stmout_port = " +
                         itos(port) + " WHERE id = " + itos(m_cameraId) + " RETURNING id";
    __tag_DBResult* raw = nullptr;
    if (EKDBExecute(update, &raw) != 0) {
        EKLOGERR("Unable to save port %d for camera[%d].", port, m_cameraId);
        // No record names a port this call reserved, so nothing would ever
        // release it; one the record named before stays the camera's.
        if (obtained) {
            VlmMgr vlm(VLM_INTERFACE_TELNET);
            vlm.VlmReleasePort(port);
        }
        return -1;
    }
    EKDBResultPtr updated(raw);
    if (!updated || KYVODBNumRows(updated.get()) != 1) {
        // No camera record to serve the port: the daemon would have none either.
        EKLOGERR("Camera[%d] not found.", m_cameraId);
        VlmMgr vlm(VLM_INTERFACE_TELNET);
        vlm.VlmReleasePort(port);
        return -1;
    }
    EKLOGERR("Port %d for camera[%d]", port, m_cameraId);

    EKLOGERR("Delete camera[%d] status from table.", m_cameraId);
    if (EKDBExecute(std::string("DELETE FROM ") + gszTableStatus +
                    " WHERE cameraid = " + itos(m_cameraId)) != 0) {
        EKLOGERR("Unable to delete from cam[%d] status table.", m_cameraId);
        return -1;
    }

    std::vector<std::string> argv{EKSysPath(EK_PATH_EKD_PROGRAM), "-c", itos(m_cameraId)};
    int exitStatus = RunStartCommand(argv);
    if (exitStatus == -2)
        return -1;
    if (exitStatus < 0) {
        EKLOGERR("Forking daemon failed: [%s -c %d].", argv[0].c_str(), m_cameraId);
        return -1;
    }
    if (exitStatus != 0) {
        EKLOGERR("Returned abnormal status [%d].", exitStatus);
        return -1;
    }

    for (int poll = 1; poll <= kEkdPolls; ++poll) {
        if (poll > 1)
            EKSleepSeconds(1);
        switch (GetStatus()) {
        case kStatusRunning:
            EKLOGERR("Camera[%d]: Run ekd done.", m_cameraId);
            return 0;
        case kStatusRetrying:
            EKLOGERR("Camera[%d]: Retry ekd.", m_cameraId);
            return -1;
        case kStatusStopped:
            EKLOGERR("Camera[%d]: Run ekd failed.", m_cameraId);
            return -1;
        default:
            break;
        }
    }
    EKLOGERR("Camera[%d]: Run ekd timeout.", m_cameraId);
    return -1;
}

int EkdCtrl::Kill()
{
    Camera camera;
    int port = camera.Load(m_cameraId, 0) == 0 ? camera.GetStmOutPort() : 0;
    auto releasePort = [port] {
        VlmMgr vlm(VLM_INTERFACE_TELNET);
        vlm.VlmReleasePort(port);
        EKLOGERR("Release Port %d", port);
    };

    int row = ReadRow();
    if (row < 0)
        return -1;
    if (row == 0) {
        releasePort();
        EKLOGERR("Camera[%d] ekd already stopped.", m_cameraId);
        return 0;
    }
    if (GetStatus() == kStatusStopped) {
        releasePort();
        EKLOGERR("Camera[%d] ekd already stopped.", m_cameraId);
        return 0;
    }
    // A row without a usable pid: nothing runs that could be signalled, so
    // its port is free again.
    if (m_pid < 1) {
        releasePort();
        EKLOGERR("Camera[%d] ekd has no process to stop.", m_cameraId);
        return 0;
    }
    // A row left by a daemon that died may name any process by now.
    if (EKSignalProgram(m_pid, EKSysPath(EK_PATH_EKD_PROGRAM), SIGINT) != EK_SIGNAL_SENT) {
        EKLOGERR("Failed to kill ekd. pid is %d", m_pid);
        return -1;
    }

    for (int poll = 1; poll <= kEkdPolls; ++poll) {
        if (poll > 1)
            EKSleepSeconds(1);
        row = ReadRow();
        if (row == 0 || (row == 1 && GetStatus() == kStatusStopped)) {
            releasePort();
            EKLOGERR("Camera[%d]: Kill ekd done", m_cameraId);
            return 0;
        }
    }
    EKLOGERR("Camera[%d]: Kill ekd timeout", m_cameraId);
    return -1;
}

int EkdCtrl::Restart()
{
    if (Kill() != 0)
        return -1;
    return Run();
}

int EkdCtrl::Action(EKD_CMD command)
{
    if (m_cameraId <= 0)
        return -1;
    Camera camera;
    if (camera.Load(m_cameraId, 0) != 0 || !camera.IsEnabled())
        return -1;
    switch (command) {
    case EKD_CMD_RUN:
        return Run();
    case EKD_CMD_KILL:
        return Kill();
    case EKD_CMD_RESTART:
        return Restart();
    }
    return 1;
}

void* StartEkdThreadFunc(void* cameraId)
{
    int id = static_cast<int>(reinterpret_cast<intptr_t>(cameraId));
    EkdCtrl ctrl(id);
    if (ctrl.Action(EKD_CMD_RUN) != 0)
        EKLOGERR("Camera[%d]: Failed to run", id);
    return nullptr;
}

void* StopEkdThreadFunc(void* cameraId)
{
    int id = static_cast<int>(reinterpret_cast<intptr_t>(cameraId));
    EkdCtrl ctrl(id);
    if (ctrl.Action(EKD_CMD_KILL) != 0) {
        EKLOGERR("Camera[%d]: Failed to kill", id);
        return cameraId;
    }
    return nullptr;
}

// ---------------------------------------------------------------------------
// The recorder as a whole

namespace {

const int kVlmStartTries = 11;
const int kVlmWaitProbes = 11;
const int kAuxStopChecks = 6;

int SignalPidFile(EK_SYS_PATH pidFile, int signo)
{
    int pid = ZUMTReadPidFile(EKSysPath(pidFile));
    if (pid < 1)
        return -1;
    // A stale file may name any process by now: only the daemon's program
    // counts. Signal 0 asks whether it runs: one that has ended and waits to
    // be reaped does not.
    EK_SYS_PATH program =
        pidFile == EK_PATH_PQCTRLD_PID ? EK_PATH_PQCTRLD_PROGRAM : EK_PATH_MPEG4LIVED_PROGRAM;
    return EKSignalProgram(pid, EKSysPath(program), signo) == EK_SIGNAL_SENT ? 0 : -1;
}

// Starts a daemon program that forks itself and waits for the start command.
int RunDaemonProgram(EK_SYS_PATH program)
{
    const char* path = EKSysPath(program);
    int status = RunStartCommand({path});
    if (status == -2)
        return -1;
    if (status < 0) {
        EKLOGERR("Forking daemon failed: [%s]", path);
        return -1;
    }
    if (status != 0) {
        EKLOGERR("Returned abnormal status [%d]", status);
        return -1;
    }
    return 0;
}

// SIGINT, then up to six checks a second apart; true when the daemon ended.
bool StopGently(EK_SYS_PATH pidFile)
{
    for (int check = 1; check <= kAuxStopChecks; ++check) {
        if (check > 1)
            EKSleepSeconds(1);
        if (SignalPidFile(pidFile, 0) != 0)
            return true;
    }
    return false;
}

} // namespace

int EKCtrl::Run()
{
    VlmMgr vlm(VLM_INTERFACE_TELNET);
    if (!vlm.IsVlmEnabled()) {
        bool started = false;
        for (int tries = 1; tries <= kVlmStartTries; ++tries) {
            if (tries > 1)
                EKSleepSeconds(1);
            if (vlm.VlmStart() == 0) {
                started = true;
                break;
            }
        }
        if (!started) {
            EKLOGERR("Failed to start vlm.");
            return -1;
        }
        bool answering = false;
        for (int probe = 1; probe <= kVlmWaitProbes; ++probe) {
            if (probe > 1)
                EKSleepSeconds(1);
            if (vlm.IsVlmEnabled()) {
                answering = true;
                break;
            }
        }
        if (!answering) {
            EKLOGERR("Failed to wait vlm enabled.");
            return -1;
        }
    }
    Mp4LivedCtrl mp4;
    if (!mp4.IsRunning())
        mp4.Run();
    if (IsPqFuncEnabled()) {
        PqCtrldCtrl pq;
        pq.Run();
    }
    return StartAllEkd();
}

int EKCtrl::Kill()
{
    int result = StopAllEkd();
    // The ports of daemons that still run stay marked, so that no other
    // camera is given one of them.
    std::set<int> keep;
    if (result != 0) {
        for (const Camera& camera : CameraGetAll(0, std::list<int>())) {
            int status = EkdCtrl(camera.GetId()).GetStatus();
            if ((status == kStatusRunning || status == kStatusRetrying) &&
                camera.GetStmOutPort() > 0)
                keep.insert(camera.GetStmOutPort());
        }
    }
    Mp4LivedCtrl().Kill();
    PqCtrldCtrl().Kill();
    VlmMgr vlm(VLM_INTERFACE_TELNET);
    vlm.VlmStop(keep);
    return result;
}

int EKCtrl::Restart()
{
    if (Kill() != 0)
        return -1;
    return Run();
}

int EKCtrl::Action(EKCTL_CMD command)
{
    switch (command) {
    case EKCTL_CMD_RUN:
        return Run();
    case EKCTL_CMD_KILL:
        return Kill();
    case EKCTL_CMD_RESTART:
        return Restart();
    }
    return 1;
}

int EKCtrl::ForEachEnabledCamera(void* (*body)(void*))
{
    int failed = 0;
    std::vector<pthread_t> threads;
    for (const Camera& camera : CameraGetAll(0, std::list<int>())) {
        if (!camera.IsEnabled())
            continue;
        pthread_t thread;
        void* argument = reinterpret_cast<void*>(static_cast<intptr_t>(camera.GetId()));
        if (pthread_create(&thread, nullptr, body, argument) != 0) {
            EKLOGERR("Create thread failed");
            ++failed;
            continue;
        }
        threads.push_back(thread);
    }
    for (pthread_t thread : threads) {
        void* outcome = nullptr;
        int rc = pthread_join(thread, &outcome);
        if (rc != 0) {
            EKLOGERR("Join thread %lu failed. (errno=%d)", static_cast<unsigned long>(thread), rc);
            ++failed;
        } else if (outcome) {
            ++failed;
        }
    }
    return failed;
}

int EKCtrl::StartAllEkd()
{
    // A camera that does not start does not fail the others' start.
    ForEachEnabledCamera(StartEkdThreadFunc);
    return 0;
}

int EKCtrl::StopAllEkd()
{
    return ForEachEnabledCamera(StopEkdThreadFunc) == 0 ? 0 : -1;
}

// ---------------------------------------------------------------------------
// Auxiliary daemons

int PqCtrldCtrl::Signal(int signo)
{
    return SignalPidFile(EK_PATH_PQCTRLD_PID, signo);
}

int PqCtrldCtrl::IsRunning()
{
    return Signal(0) == 0 ? 1 : 0;
}

int PqCtrldCtrl::Run()
{
    if (IsRunning()) {
        EKLOGERR("pqctrld is already running.");
        return 0;
    }
    return RunDaemonProgram(EK_PATH_PQCTRLD_PROGRAM);
}

int PqCtrldCtrl::Kill()
{
    if (!IsRunning()) {
        EKLOGERR("pqctrld is not running.");
        return 0;
    }
    int pid = ZUMTReadPidFile(EKSysPath(EK_PATH_PQCTRLD_PID));
    if (Signal(SIGINT) != 0) {
        EKLOGERR("Failed to send SIGINT signal to daemon");
        return -1;
    }
    if (!StopGently(EK_PATH_PQCTRLD_PID)) {
        EKLOGERR("Force to kill pqctrld!");
        // Only the process we signalled, never others of that name.
        if (pid >= 1)
            kill(pid, SIGKILL);
        EKSleepSeconds(1);
    }
    unlink(EKSysPath(EK_PATH_PQCTRLD_PID));
    return 0;
}

int Mp4LivedCtrl::Signal(int signo)
{
    return SignalPidFile(EK_PATH_MPEG4LIVEVIEWD_PID, signo);
}

int Mp4LivedCtrl::IsRunning()
{
    return Signal(0) == 0 ? 1 : 0;
}

int Mp4LivedCtrl::Run()
{
    if (IsRunning())
        return 0;
    return RunDaemonProgram(EK_PATH_MPEG4LIVED_PROGRAM);
}

int Mp4LivedCtrl::Kill()
{
    if (!IsRunning())
        return 0;
    int pid = ZUMTReadPidFile(EKSysPath(EK_PATH_MPEG4LIVEVIEWD_PID));
    if (Signal(SIGINT) != 0) {
        EKLOGERR("Failed to send SIGINT signal to daemon");
        return -1;
    }
    if (!StopGently(EK_PATH_MPEG4LIVEVIEWD_PID)) {
        if (pid >= 1)
            kill(pid, SIGKILL);
        EKSleepSeconds(1);
    }
    return 0;
}

int Mp4LivedCtrl::StopLive()
{
    return Signal(SIGUSR1);
}

int Mp4LivedCtrl::StartLive()
{
    return Signal(SIGUSR2);
}

int Mp4LivedCtrl::KeepAlive()
{
    return Signal(SIGHUP);
}
