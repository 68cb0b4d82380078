// Control of the recorder's daemons: each camera's recording daemon, the
// recorder as a whole, and the two auxiliary daemons.
#ifndef EKVANE_SERVICE_SERVICES_H
#define EKVANE_SERVICE_SERVICES_H

#include "platform/ekabi.h"

#include <cstdint>

// The command of EkdCtrl::Action.
enum EKD_CMD {
    EKD_CMD_RUN = 1,
    EKD_CMD_KILL = 2,
    EKD_CMD_RESTART = 3,
};

// One camera's recording daemon, seen through its row of table camerastatus
// (written only by the daemon) and the camera's stream-out port.
class EkdCtrl {
public:
    explicit EkdCtrl(int cameraId);

    // Reads the camera's status row; 0, or -1 when the query fails or there
    // is no row.
    int Load();
    // The daemon's status: 0 without a row, 4 for a row saying 2 whose
    // process is gone, else the row's status.
    int GetStatus();
    // Reserves a live-view port, writes it as the camera's stream-out port,
    // deletes the status row, starts the daemon and waits up to 30 s for it
    // to report running; 0 or -1.
    int Run();
    // Sends SIGINT and waits up to 30 s for the daemon to report stopped; the
    // port is released once it has (or when there is no row). 0 or -1.
    int Kill();
    int Restart();
    // For an existing, enabled camera only: -1 otherwise; 1 for an unknown
    // command.
    int Action(EKD_CMD command);

private:
    // 1 with the row read into the object, 0 without a row, -1 when the
    // query failed.
    int ReadRow();
    // The stream-out port of the camera's record when no other camera's
    // record names it; 0 otherwise, -1 when the query fails.
    int OwnReservedPort();

    int32_t m_cameraId;
    int32_t m_pid;
    int32_t m_status;
    int32_t m_updateTime;
};

// Thread bodies; the argument is the camera id carried in the pointer value.
void* StartEkdThreadFunc(void* cameraId);
void* StopEkdThreadFunc(void* cameraId);

// The command of EKCtrl::Action.
enum EKCTL_CMD {
    EKCTL_CMD_RUN = 1,
    EKCTL_CMD_KILL = 2,
    EKCTL_CMD_RESTART = 3,
};

// The recorder as a whole: media server, auxiliary daemons, every enabled
// camera's recording daemon.
class EKCtrl {
public:
    // Starts everything; -1 only when the media server cannot be started or
    // does not answer.
    int Run();
    // Stops everything; the result of StopAllEkd. The port markers of
    // daemons that still run are kept.
    int Kill();
    int Restart();
    // 1 for an unknown command.
    int Action(EKCTL_CMD command);
    // One thread per enabled camera, all joined. StartAllEkd gives 0;
    // StopAllEkd gives -1 when any camera's stop failed, else 0.
    int StartAllEkd();
    int StopAllEkd();

private:
    // The number of cameras whose thread failed to start or gave non-null.
    int ForEachEnabledCamera(void* (*body)(void*));
};

// The decoder appliance control daemon, known by its pid file.
class PqCtrldCtrl {
public:
    // The signal to the pid of the pid file; 0, or -1 without a usable pid
    // or when it cannot be sent.
    int Signal(int signo);
    int IsRunning();
    int Run();
    int Kill();
};

// The MPEG-4 live-view daemon, known by its pid file.
class Mp4LivedCtrl {
public:
    int Signal(int signo);
    int IsRunning();
    int Run();
    int Kill();
    int StopLive();    // SIGUSR1
    int StartLive();   // SIGUSR2
    int KeepAlive();   // SIGHUP
};

#endif
