// ACTi cameras' own detection. ACTiMD keeps one connection to the camera's
// control port (learnt over HTTP before every connection), logs in with the
// camera's credentials and reads the event messages; a message with the
// motion code is motion. It sends a keep-alive at most every 20 seconds and
// has TCP keep-alive probing on. ACTiEID asks once a second for the digital
// inputs ("DIO_STATUS").
//
// Control-port wire format: 32-bit little-endian integers. Log-in: 128
// bytes (user name at 0, cut to 31 characters; the number 1 at 32; password
// at 64, cut to 63). Reply: its first byte 0 means logged in. Messages: a
// 12-byte header (tag "ACTi", code, signed body length) and the body.
#ifndef EKVANE_DETECT_ACTIDETECTOR_H
#define EKVANE_DETECT_ACTIDETECTOR_H

#include "platform/ekabi.h"

#include "detect/eventdetector.h"
#include "foundation/eksocket.h"

#include <cstdint>
#include <string>
#include <sys/time.h>

class Camera;

// The value in the wire's little-endian order (unchanged on such a host).
unsigned int ChangeEndianInt(unsigned int value);

class ACTiSocket : public EKSocket {
public:
    ACTiSocket(const std::string& host, int port, int timeout, bool buffered);
    ~ACTiSocket() override;
    // Connects (a port outside 1..65535 fails like a refused one), then sets
    // SO_KEEPALIVE, TCP_KEEPIDLE, TCP_KEEPINTVL and TCP_KEEPCNT; -1 as soon
    // as one cannot be set (the connection stays open).
    int BuildConnectWithKeepAlive(int idle, int interval, int count);
    int Descriptor() const { return m_socket; }
    // Reads exactly length bytes, each wait bounded by the socket's time-out:
    // length, 0 when nothing came within the first wait (EAGAIN), or -1
    // (closed, failed, or cut short).
    int ReadWhole(char* buffer, int length);
};

// 0 with the port, or -1 with port unchanged.
int GetControlPort(Camera* camera, int& port);
// 0 when connected and logged in; -1 otherwise (the caller deletes the connection).
int ControlConnectAuth(Camera* camera, ACTiSocket* connection);
// The 128-byte log-in request.
void BuildACTiLogin(const std::string& user, const std::string& password, unsigned char out[128]);

class ACTiMD : public DetectorBase {
public:
    static const unsigned int kMotionCode = 0x00010039;
    static const unsigned int kKeepAliveCode = 0x30;

    explicit ACTiMD(Camera* camera);
    ~ACTiMD() override;
    int DoMD(bool& triggered, unsigned int& level);
    void ResetLiveReqTimeout();
    int CheckLiveReqTimeout();
    int SendLiveReq();
    int EventDetecor() override;
    // Takes over a connection made and logged in elsewhere (the thread's
    // own is made by the thread); the detector owns it from here.
    void AdoptConnection(ACTiSocket* connection);

private:
    void CloseConnection();

    Camera* m_camera;
    int m_controlPort;
    unsigned int m_motionCode;
    unsigned int m_keepAliveCode;
    ACTiSocket* m_connection;
    timeval m_lastKeepAlive;
};

class ACTiEID : public DetectorBase {
public:
    ACTiEID(Camera* camera, int inputCount);
    ~ACTiEID() override;
    int CheckDIStatusByCGI(bool& triggered);
    int DoEID(bool& triggered);
    int EventDetecor() override;
    // The decision on a DIO_STATUS value: 0 with triggered, or -1.
    static int DecideDIStatus(const std::string& value, int inputCount, bool& triggered);

private:
    Camera* m_camera;
    int m_inputCount;
};

#endif
