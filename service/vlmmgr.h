// The media server manager: where the VLC media server listens, which of its
// control interfaces is used, which live-view ports are taken, and the
// media server's broadcast elements and process.
#ifndef EKVANE_SERVICE_VLMMGR_H
#define EKVANE_SERVICE_VLMMGR_H

#include "foundation/eksocket.h"

#include <pthread.h>
#include <string>

// 0 telnet; every other value is the HTTP interface.
enum VLM_INTERFACE {
    VLM_INTERFACE_TELNET = 0,
    VLM_INTERFACE_HTTP = 1,
};

// Shared by every VlmMgr of the process; recursive.
extern pthread_mutex_t gVlmMutex;

class VlmMgr {
public:
    explicit VlmMgr(VLM_INTERFACE kind);
    // Ends an open telnet session with "exit".
    ~VlmMgr();
    VlmMgr(const VlmMgr&) = delete;
    VlmMgr& operator=(const VlmMgr&) = delete;

    // Reserves the lowest free live-view port by its marker file; 0 when none
    // is free.
    int VlmObtainPort();
    // Removes the port's marker; always 0.
    int VlmReleasePort(int port);

    int GetCtrlPort() const { return m_CtrlPort; }
    int GetFirstLivePort() const { return m_FirstLivePort; }
    int GetLastLivePort() const { return m_LastLivePort; }

private:
    // Removes every live-view marker, also those outside the range; 0, or -1
    // when the marker folder cannot be read. Callers hold gVlmMutex.
    int VlmReleaseAllPorts();

    int m_CtrlPort;
    int m_FirstLivePort;
    int m_LastLivePort;
    VLM_INTERFACE m_Interface;
    std::string m_BaseUrl;
    EKSocket m_Telnet;
};

#endif
