/*
 * Reads motion messages from a camera's control connection and polls its digital inputs over HTTP.
 * On the motion side EventDetecor connects and logs in when there is no connection, then each turn
 * reads at most one message with DoMD, publishes the outcome and lets SendLiveReq decide whether a
 * keep-alive is due. A null m_connection is the state they share: DoMD and SendLiveReq drop the
 * connection on failure, and the next turn builds a new one. The input side keeps no connection
 * and judges each HTTP answer by its low bits.
 */
#include "detect/actidetector.h"

#include "camera/camera.h"
#include "detect/eventrequest.h"
#include "foundation/ekdiag.h"
#include "foundation/ekutils.h"
#include "platform/ekclock.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

// Lays the bytes out lowest first and reads them back as an int, so the same call converts in both
// directions. 0x00010039 lies in memory as 39 00 01 00 on any host.
unsigned int ChangeEndianInt(unsigned int value)
{
    unsigned char bytes[4] = {static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
                              static_cast<unsigned char>(value >> 16),
                              static_cast<unsigned char>(value >> 24)};
    unsigned int out;
    std::memcpy(&out, bytes, 4);
    return out;
}

ACTiSocket::ACTiSocket(const std::string& host, int port, int timeout, bool buffered)
    : EKSocket(host, port, timeout, buffered)
{
}

ACTiSocket::~ACTiSocket() {}

int ACTiSocket::BuildConnectWithKeepAlive(int idle, int interval, int count)
{
    if (m_port < 1 || m_port > 65535) {
        errno = EINVAL;
        return -1;
    }
    int result = BuildConnect();
    if (result != 0)
        return result;
    int on = 1;
    if (setsockopt(m_socket, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof(on)) != 0 ||
        setsockopt(m_socket, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof(idle)) != 0 ||
        setsockopt(m_socket, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof(interval)) != 0 ||
        setsockopt(m_socket, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof(count)) != 0)
        return -1;
    return 0;
}

int ACTiSocket::ReadWhole(char* buffer, int length)
{
    int got = 0;
    while (got < length) {
        // A stale EAGAIN from an earlier call would make a real failure look like a quiet wait.
        errno = 0;
        int n = ReadData(buffer + got, length - got);
        // Only a time-out before the first byte is harmless. After 5 of 12 bytes, returning 0
        // would lose those 5, and the next read would start in the middle of a message.
        if (n < 0 && errno == EAGAIN && got == 0)
            return 0;
        if (n <= 0)
            return -1;
        got += n;
    }
    return got;
}

void BuildACTiLogin(const std::string& user, const std::string& password, unsigned char out[128])
{
    // The zero fill also ends both strings: the caps of 31 and 63 leave bytes 31 and 127 at zero.
    std::memset(out, 0, 128);
    std::memcpy(out, user.data(), user.size() < 31 ? user.size() : 31);
    unsigned int one = ChangeEndianInt(1);
    std::memcpy(out + 32, &one, 4);
    std::memcpy(out + 64, password.data(), password.size() < 63 ? password.size() : 63);
}

int GetControlPort(Camera* camera, int& port)
{
    if (camera == nullptr)
        return -1;
    std::string value;
    if (SendHttpReqAndGetResp(camera, "/cgi-bin/cmd/system?PORT_CONTROL", "PORT_CONTROL", value) != 0)
        return -1;
    // The number is not judged here; BuildConnectWithKeepAlive refuses one outside the port range
    // before it connects.
    port = StrToInt32(value.c_str(), 10);
    return 0;
}

int ControlConnectAuth(Camera* camera, ACTiSocket* connection)
{
    if (camera == nullptr || connection == nullptr)
        return -1;
    // Probes start after 5 idle seconds and repeat every 5; with 3 unanswered the connection
    // fails. A camera that vanishes without closing is thus noticed after about 5 + 3 * 5 = 20
    // seconds.
    if (connection->BuildConnectWithKeepAlive(5, 5, 3) != 0) {
        EKLOGERR("Socket connection failed! ");
        return -1;
    }
    unsigned char login[128];
    BuildACTiLogin(camera->GetUsername(), camera->GetPassword(), login);
    if (connection->WriteData(reinterpret_cast<char*>(login), sizeof(login)) == -1)
        return -1;
    char reply[128];
    std::memset(reply, 0, sizeof(reply));
    // At least one byte must have come, because the zeroed buffer would otherwise read as a
    // successful log-in.
    if (connection->ReadData(reply, sizeof(reply)) <= 0)
        return -1;
    return reply[0] == 0 ? 0 : -1;
}

// Both codes are kept in wire order, so DoMD compares the raw header word and SendLiveReq copies
// its code without converting each time.
ACTiMD::ACTiMD(Camera* camera)
    : m_camera(camera), m_controlPort(0), m_motionCode(ChangeEndianInt(kMotionCode)),
      m_keepAliveCode(ChangeEndianInt(kKeepAliveCode)), m_connection(nullptr)
{
    m_lastKeepAlive.tv_sec = 0;
    m_lastKeepAlive.tv_usec = 0;
}

ACTiMD::~ACTiMD()
{
    if (IsStarted())
        Stop();
    // A thread that ran has closed its connection; an adopted one that
    // never saw a thread is closed here.
    CloseConnection();
}

void ACTiMD::AdoptConnection(ACTiSocket* connection)
{
    CloseConnection();
    m_connection = connection;
    ResetLiveReqTimeout();
}

// Clearing the pointer makes a second call harmless and tells EventDetecor to connect again.
void ACTiMD::CloseConnection()
{
    delete m_connection;
    m_connection = nullptr;
}

int ACTiMD::DoMD(bool& triggered, unsigned int& level)
{
    triggered = false;
    level = 0;
    if (m_connection == nullptr)
        return -1;
    char header[12];
    std::memset(header, 0, sizeof(header));
    // A header begun within the wait is completed, so the stream stays at
    // message boundaries; one left incomplete closes the connection.
    int got = m_connection->ReadWhole(header, sizeof(header));
    // A quiet wait is no error: the connection stays, and EventDetecor goes on to the keep-alive
    // check.
    if (got == 0)
        return 0;
    if (got != 12) {
        CloseConnection();
        return -1;
    }
    unsigned int code, rawLength;
    std::memcpy(&code, header + 4, 4);
    std::memcpy(&rawLength, header + 8, 4);
    // The length is signed, so 0xFFFFFFFF becomes -1 and counts as no body.
    int length = static_cast<int>(ChangeEndianInt(rawLength));
    if (length > 0) {
        char body[256];
        std::memset(body, 0, sizeof(body));
        // The body's content is not used, but it must be read for the next header to start at the
        // right byte. Of 600 bytes, 256 are read here and the other 344 below as 256 and 88.
        int kept = length < 256 ? length : 256;
        if (m_connection->ReadWhole(body, kept) != kept) {
            CloseConnection();
            return -1;
        }
        // A longer body is read out and dropped; Stop still ends the wait
        // for one announced as gigabytes.
        for (int left = length - kept; left > 0;) {
            int piece = left < 256 ? left : 256;
            if (!IsStarted() || m_connection->ReadWhole(body, piece) != piece) {
                CloseConnection();
                return -1;
            }
            left -= piece;
        }
    }
    if (code == m_motionCode) {
        level = 100;
        triggered = true;
    }
    return 0;
}

void ACTiMD::ResetLiveReqTimeout()
{
    EKGetTimeOfDay(&m_lastKeepAlive);
}

// Returns 1 when a keep-alive is due and restarts the interval itself, so a second call straight
// after returns 0. At 19999999 microseconds it is not yet due, at 20000000 it is.
int ACTiMD::CheckLiveReqTimeout()
{
    timeval now;
    EKGetTimeOfDay(&now);
    long long diff = (static_cast<long long>(now.tv_sec) - m_lastKeepAlive.tv_sec) * 1000000LL +
                     (static_cast<long long>(now.tv_usec) - m_lastKeepAlive.tv_usec);
    // A clock that went back counts as due.
    if (diff >= 0 && diff <= 19999999)
        return 0;
    m_lastKeepAlive = now;
    return 1;
}

int ACTiMD::SendLiveReq()
{
    if (m_connection == nullptr)
        return -1;
    // Asked only once a connection exists, since a due answer uses up the interval.
    if (CheckLiveReqTimeout() == 0)
        return 0;
    unsigned char message[12];
    std::memcpy(message, "ACTi", 4);
    std::memcpy(message + 4, &m_keepAliveCode, 4);
    std::memset(message + 8, 0, 4);
    if (m_connection->WriteData(reinterpret_cast<char*>(message), sizeof(message)) > 0)
        return 0;
    CloseConnection();
    return -1;
}

int ACTiMD::EventDetecor()
{
    if (m_camera == nullptr || StatusBuf() == nullptr) {
        EKLOGERR("No configure file or status buffer\n");
        return 0;
    }
    while (IsStarted()) {
        bool triggered = false;
        unsigned int level = 0;
        if (m_connection == nullptr) {
            if (GetControlPort(m_camera, m_controlPort) != 0) {
                // The pause keeps an unreachable camera from being asked in a tight loop.
                EKSleepSeconds(1);
                continue;
            }
            // The short time-out brings the loop back to IsStarted and the keep-alive check even
            // when the camera sends nothing.
            m_connection = new ACTiSocket(m_camera->GetHost(), m_controlPort, 1, false);
            // Stop ends a message read under way, however slowly it comes.
            m_connection->SetCancel([this] { return !IsStarted(); });
            if (ControlConnectAuth(m_camera, m_connection) != 0) {
                CloseConnection();
                EKSleepSeconds(1);
                continue;
            }
            ResetLiveReqTimeout();
        }
        // Each failure of DoMD leaves m_connection null, so the next turn reconnects. Publishing
        // no motion first keeps an earlier detection from standing meanwhile.
        if (DoMD(triggered, level) != 0) {
            Publish(false, 0);
            continue;
        }
        Publish(triggered, static_cast<int>(level));
        SendLiveReq();
    }
    Publish(false, 0);
    CloseConnection();
    return 0;
}

ACTiEID::ACTiEID(Camera* camera, int inputCount) : m_camera(camera), m_inputCount(inputCount) {}

ACTiEID::~ACTiEID()
{
    if (IsStarted())
        Stop();
}

// Reads the value as hexadecimal and tests bit 0 for the first input and bit 1 for the second. "2"
// with one input gives no trigger, because only bit 0 is tested; with two inputs it triggers.
// Inputs beyond the second are ignored, and a count of 0 never triggers.
int ACTiEID::DecideDIStatus(const std::string& value, int inputCount, bool& triggered)
{
    triggered = false;
    int number = StrToInt32(value.c_str(), 16);
    if (number == INT_MAX || number == INT_MIN)
        return -1;
    int mask = number & 3;
    for (int i = 0; i < inputCount && i < 2; ++i) {
        if (mask & (1 << i)) {
            triggered = true;
            break;
        }
    }
    return 0;
}

int ACTiEID::CheckDIStatusByCGI(bool& triggered)
{
    triggered = false;
    if (m_camera == nullptr)
        return -1;
    std::string value;
    if (SendHttpReqAndGetResp(m_camera, "/cgi-bin/cmd/mpeg4?DIO_STATUS", "DIO_STATUS", value) != 0)
        return -1;
    return DecideDIStatus(value, m_inputCount, triggered);
}

int ACTiEID::DoEID(bool& triggered)
{
    triggered = false;
    return CheckDIStatusByCGI(triggered) == 0 ? 0 : -1;
}

int ACTiEID::EventDetecor()
{
    if (m_camera == nullptr || StatusBuf() == nullptr)
        return 0;
    // The reported value is a constant 1; only the flag carries the state of the inputs.
    RunCycles(1000000, [this](bool& triggered, int& value) {
        value = 1;
        return DoEID(triggered);
    });
    return 0;
}
