// The media server manager: where the VLC media server listens, which of its
// control interfaces is used, which live-view ports are taken, and the
// media server's broadcast elements and process.
#ifndef EKVANE_SERVICE_VLMMGR_H
#define EKVANE_SERVICE_VLMMGR_H

#include "platform/ekabi.h"

#include "foundation/eksocket.h"
#include "service/vlmelement.h"

#include <pthread.h>
#include <set>
#include <string>

// The telnet control connection, with its descriptor for bounded waits.
class VlmTelnetSocket : public EKSocket {
public:
    int Fd() const { return m_socket; }
};

// 0 telnet; every other value is the HTTP interface.
enum VLM_INTERFACE {
    VLM_INTERFACE_TELNET = 0,
    VLM_INTERFACE_HTTP = 1,
};

// Shared by every VlmMgr of the process; recursive.
extern pthread_mutex_t gVlmMutex;

// The VLM command words and the words that may follow an element's name;
// -1 is "none".
enum VLM_ID_CMD {
    VLM_CMD_NONE = -1,
    VLM_CMD_SHOW = 0,
    VLM_CMD_NEW = 1,
    VLM_CMD_DEL = 2,
    VLM_CMD_SETUP = 3,
    VLM_CMD_CONTROL = 4,
};
enum VLM_ID_CMD_OPTION {
    VLM_OPT_NONE = -1,
    VLM_OPT_INPUT = 0,
    VLM_OPT_OUTPUT = 1,
    VLM_OPT_OPTION = 2,
    VLM_OPT_PLAY = 3,
    VLM_OPT_RECORD = 4,
    VLM_OPT_NORECORD = 5,
    VLM_OPT_STOP = 6,
    VLM_OPT_LOOP = 7,
    VLM_OPT_UNLOOP = 8,
    VLM_OPT_BROADCAST_ENABLED = 9,
};

struct VLM_WORD_ROW {
    int id;
    char name[32];
    int length;
};
extern const VLM_WORD_ROW grgSetVlmCmd[5];
extern const VLM_WORD_ROW grgSetVlmCmdOption[10];

// The outcome of reading a vlm.xml reply.
enum __tag_XML_RESPONSE_STATUS : int {
    XML_RESPONSE_OK = 0,       // read (also when no element was given)
    XML_RESPONSE_ABSENT = 1,   // empty, or no broadcast element of that name
    XML_RESPONSE_NO_TEXT = 3,  // no reply text, or an HTTP status other than 200
};
typedef __tag_XML_RESPONSE_STATUS XML_RESPONSE_STATUS;

// Finds key in the text at *cursor: its start, with the cursor moved just
// past it; null (cursor unchanged) when an argument is null or empty or the
// key is absent.
char* FindValueRightBound(char** cursor, const char* key);
// Blanks off both ends, then one pair of enclosing double quotes; always 0.
int StripQuotes(std::string& text);
// The value of the attribute named key in a tag's attribute text, tokens cut
// at single blanks and split at the first separator character; 0 with the
// value, -1 when absent or separators is null.
int GetAttributeValue(const std::string& attributes, const std::string& key, std::string& value,
                      const char* separators);

class VlmMgr {
public:
    explicit VlmMgr(VLM_INTERFACE kind);
    // Ends an open telnet session with "exit".
    ~VlmMgr();
    VlmMgr(const VlmMgr&) = delete;
    VlmMgr& operator=(const VlmMgr&) = delete;

    // Reserves the lowest free live-view port by its marker file; 0 when none
    // is free. A marker of another user reserves nothing: it is removed.
    int VlmObtainPort();
    // The port again when its marker still reserves it for us (a plain file
    // of root or ours, in the range); else 0 and nothing changes.
    int VlmReclaimPort(int port);
    // Removes the port's marker; always 0.
    int VlmReleasePort(int port);

    // The media server process: start (0 once it answers; 1 when it could
    // not be launched or never answered, and then the one it started is
    // stopped), stop (0, or 1 when it outlived the forced stop) and probe
    // (1 when it answers on its control interface).
    int VlmStart();
    // Removes every live-view marker but those of keepPorts (the ports of
    // daemons that still run) and stops the server.
    int VlmStop(const std::set<int>& keepPorts = std::set<int>());
    int IsVlmEnabled();

    // Broadcast elements. 0 done; 1 a command or request failed; 3 the
    // element is unknown to the server (VlmGetElement); 4 a name, input,
    // output or option that cannot be sent; 5 the telnet log-in failed.
    int VlmAddElement(VlmElement element, bool loop);
    int VlmAddLiveviewElement(VlmElement element);
    int VlmSetElementOption(VlmElement element);
    int VlmPlayElement(std::string name);
    int VlmRecordElement(std::string name, bool record);
    int VlmStopElement(std::string name);
    int VlmDelElement(std::string name);
    int VlmGetElement(VlmElement& element);

    // The telnet and HTTP mechanics, public for their tests only. Callers
    // hold gVlmMutex.
    int IntfTelnet_FindVlmCmdIdx(VLM_ID_CMD command);
    int IntfTelnet_FindVlmOptionIdx(VLM_ID_CMD_OPTION option);
    // Bytes received up to and including the prompt "> "; -1 for a bad
    // buffer; -2 (disconnected) when no prompt came within 10 reads and 5 s.
    int IntfTelnet_GetVlmPrompt(char* buffer, int size);
    // 1 when connected and logged in, else 0: also when the server refuses
    // the password or gives no prompt within 5 s.
    int IntfTelnet_ConnectToVlm();
    int IntfTelnet_ExecCmd(VlmElement* element, VLM_ID_CMD command, VLM_ID_CMD_OPTION option);
    // 0 parsed; 1 the element's name is not in the reply; -1 bad arguments or
    // a required part missing.
    int IntfTelnet_ParseResToEle(char* reply, int length, VlmElement* element);
    // The libcurl code of the first failing step (0 when the transfer worked),
    // or 2 for a null base URL or no handle.
    int CurlExec(const char* baseUrl, const char* request, __tag_XML_RESPONSE_STATUS* status,
                 VlmElement* element);
    XML_RESPONSE_STATUS ParseVlmResponse(char* text, VlmElement* element);

    const std::string& GetBaseUrl() const { return m_BaseUrl; }
    int GetCtrlPort() const { return m_CtrlPort; }
    int GetFirstLivePort() const { return m_FirstLivePort; }
    int GetLastLivePort() const { return m_LastLivePort; }

private:
    // The argument that names our control port on the media server's
    // command line.
    std::string PortArgument() const;
    // Whether pid still runs the media server on our control port.
    bool RunsOurServer(int pid) const;
    // Whether whatever listens for 127.0.0.1 on the control port is the
    // server of the pid file or this process itself; a stranger is logged.
    bool ServerIsOurs();
    // Whether pid listens on the control port, on loopback addresses only.
    bool ListensOnLoopbackOnly(int pid);
    // Stops pid when it runs our server: politely, then by force.
    void EndServer(int pid);
    // One HTTP command to the server; 0, or 1 when the transfer failed or
    // the answer was not 200.
    int HttpCommand(const std::string& url);
    // One command for the element of that name over either interface: 0, 1
    // (3 cannot come), 4 a name that cannot be sent, 5 no log-in.
    int NamedCommand(const std::string& name, VLM_ID_CMD command, VLM_ID_CMD_OPTION option,
                     const std::string& httpUrl);
    // Reads a reply up to the prompt "> " within one deadline of 5 s on the
    // clock seam: the bytes, or -2 (disconnected) when no prompt came in
    // time. loggingIn: a reply that asks for the password again, or says
    // it was wrong, is a refused log-in (-2 at once).
    int ReadToPrompt(char* buffer, int size, bool loggingIn);
    // Whether the control connection has bytes to read before deadline
    // (monotonic microseconds of the seam).
    bool TelnetReadable(long long deadline);
    // The steps of an add; *removed tells that the element was made and,
    // after a failed step, deleted again.
    int AddElement(VlmElement& element, bool loop, bool* removed);

    // Removes every live-view marker but those of keep, also those outside
    // the range; 0, or -1 when the marker folder cannot be read. Callers
    // hold gVlmMutex.
    int VlmReleaseAllPorts(const std::set<int>& keep);

    int m_CtrlPort;
    int m_FirstLivePort;
    int m_LastLivePort;
    VLM_INTERFACE m_Interface;
    std::string m_BaseUrl;
    VlmTelnetSocket m_Telnet;
};

#endif
