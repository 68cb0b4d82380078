// The command channel of a running recording daemon: a local stream socket
// per camera that carries one request and one 4-byte reply per connection.
// Request: command byte, data length byte (0 to 255), the data. Reply: a
// 32-bit signed integer in the machine's own byte order. Both ends accept
// only a peer running as root or as their own user. Only a server that cannot
// start logs.
#ifndef EKVANE_SERVICE_EKCMD_H
#define EKVANE_SERVICE_EKCMD_H

#include "platform/ekabi.h"

#include <cstddef>
#include <cstdint>
#include <pthread.h>

// The command code; its low 8 bits go on the wire. Code 0 asks the daemon
// for its state; the other codes are the daemon's.
enum _tag_EK_COMMAND : int32_t {
    EK_COMMAND_STATE = 0,
};

// The camera's connection status and recording status; their values are the
// recording daemon's, so any 32-bit value is one of them.
enum __tag_CAM_CONN_STATUS : int32_t {
    CAM_CONN_STATUS_DEFAULT = 1,
};
enum _tag_EK_REC_STATUS : int32_t {
    EK_REC_STATUS_DEFAULT = 0,
};

// A command as the server reads it.
struct _tag_CMD_COMM {
    uint32_t code;            // the command byte, zero-extended
    uint32_t length;          // the data length byte
    unsigned char data[256];  // the data (up to 255 bytes)
};
static_assert(offsetof(_tag_CMD_COMM, length) == 4 && offsetof(_tag_CMD_COMM, data) == 8,
              "command fields in order");

class EKCmdServer {
public:
    EKCmdServer(int cameraId, int backlog);
    // Closes both sockets and removes the socket path.
    ~EKCmdServer();
    EKCmdServer(const EKCmdServer&) = delete;
    EKCmdServer& operator=(const EKCmdServer&) = delete;

    // Creates, binds and listens (a stale socket at the path is replaced);
    // 0, or -1 (logged, naming the owner of a file at the path that cannot
    // be removed).
    int Init();
    // Waits for one client (blocking) and reads its whole command within 5 s
    // on the clock seam; 0 or -1 (a short or late command closes the client).
    int Watch(_tag_CMD_COMM& command);
    // Writes the reply to the client of the last Watch and closes it; 0 or -1.
    int Response(int value);

private:
    int m_cameraId;
    int m_backlog;
    int m_listenSocket;   // -1 while closed
    int m_acceptSocket;   // -1 while closed
};

// The client end (the name is spelled so).
class EKCmdClinet {
public:
    explicit EKCmdClinet(int cameraId);
    ~EKCmdClinet();
    EKCmdClinet(const EKCmdClinet&) = delete;
    EKCmdClinet& operator=(const EKCmdClinet&) = delete;

    // Connects and sends the command with length bytes of data (0 to 255;
    // data may be null only for 0); 0 or -1 with the socket closed.
    int SendCmd(_tag_EK_COMMAND command, int length, unsigned char* data);
    // Reads the 4-byte reply within a bounded wait and closes; 0 or -1.
    int Receive(int& value);

private:
    int m_cameraId;
    int m_socket;   // -1 while closed
};

// Five command flags shared between the daemon's threads.
class EKCommand {
public:
    EKCommand();
    ~EKCommand();
    EKCommand(const EKCommand&) = delete;
    EKCommand& operator=(const EKCommand&) = delete;

    int SetStartMulRecCmd(bool on);
    int SetStopMulRecCmd(bool on);
    int SetTruncRecCmd(bool on);
    int SetStartLiveCmd(bool on);
    int SetStopLiveCmd(bool on);
    bool GetStartMulRecCmd();
    bool GetStopMulRecCmd();
    bool GetTruncRecCmd();
    bool GetStartLiveCmd();
    bool GetStopLiveCmd();

private:
    int Set(bool& flag, bool on);
    bool Get(const bool& flag);

    bool m_startMulRec;
    bool m_stopMulRec;
    bool m_truncRec;
    bool m_startLive;
    bool m_stopLive;
    pthread_mutex_t m_mutex;
};

// A camera's connection and recording status shared between threads.
class EKStatus {
public:
    EKStatus();
    ~EKStatus();
    EKStatus(const EKStatus&) = delete;
    EKStatus& operator=(const EKStatus&) = delete;

    int SetConnStatus(__tag_CAM_CONN_STATUS status);
    int SetRecStatus(_tag_EK_REC_STATUS status);
    __tag_CAM_CONN_STATUS GetConnStatus();
    _tag_EK_REC_STATUS GetRecStatus();

private:
    __tag_CAM_CONN_STATUS m_connStatus;
    _tag_EK_REC_STATUS m_recStatus;
    pthread_mutex_t m_mutex;
};

#endif
