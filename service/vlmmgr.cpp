/*
 * Starts, stops and commands a VLC media server on this machine, and hands out live-view ports
 * through marker files. An element operation checks the texts it will send, then goes by the
 * interface kind: telnet logs in if needed, sends a command line and reads up to the prompt, while
 * HTTP requests an XML page. Before a log-in or a request to the control port, /proc must show
 * that the listener there is the server of the pid file or this process itself. The operations
 * share one recursive mutex, so they can call each other while holding it.
 */
#include "service/vlmmgr.h"

#include "foundation/ekdiag.h"
#include "foundation/ekutils.h"
#include "platform/kyvoekvconf.h"
#include "platform/syspaths.h"

#include "platform/ekclock.h"
#include "platform/kyvocurl.h"
#include "platform/zumtexec.h"
#include "platform/zumtpid.h"

#include <arpa/inet.h>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <curl/curl.h>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <memory>
#include <sstream>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

// Recursive because operations nest: VlmAddLiveviewElement calls VlmDelElement, and VlmStart calls
// VlmReleaseAllPorts and IsVlmEnabled, while already holding it. A plain mutex would block the
// thread on itself.
pthread_mutex_t gVlmMutex = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;

namespace {

// Used both as the address to connect to and as the host the server is told to listen on, so the
// two stay in step.
const char kLoopback[] = "127.0.0.1";
// Given to the sockets, and also the limit for one whole greeting or one whole reply, however many
// reads it takes.
const int kTelnetTimeoutSeconds = 5;

// Holds the mutex for a scope, so that every early return releases it. Copying is deleted because
// a copy would unlock a second time.
class VlmLock {
public:
    VlmLock() { pthread_mutex_lock(&gVlmMutex); }
    ~VlmLock() { pthread_mutex_unlock(&gVlmMutex); }
    VlmLock(const VlmLock&) = delete;
    VlmLock& operator=(const VlmLock&) = delete;
};

// The media server's debug log, in a folder that only we may change, never
// through a link (the folder sits in /tmp, where anyone may plant one).
int OpenDebugLog()
{
    std::string path = EKSysPath(EK_PATH_VLC_LOG);
    size_t slash = path.rfind('/');
    // A path without a folder part, or directly under the root, is refused: the folder text below
    // would be missing or empty.
    if (slash == std::string::npos || slash == 0)
        return -1;
    std::string folder = path.substr(0, slash);
    // The result is not looked at: the folder usually exists already, and the open and the checks
    // that follow decide whether it will do.
    mkdir(folder.c_str(), 0755);
    // The folder is held as a descriptor, so the ownership check and the openat below concern the
    // same folder even if its path is exchanged in between.
    int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir < 0)
        return -1;
    struct stat st;
    int fd = -1;
    // The folder must be our own and not writable by group or others. The log is opened without
    // O_TRUNC, since it is emptied only after its own checks, and with O_NONBLOCK, so that a FIFO
    // of that name cannot hang the open.
    if (fstat(dir, &st) == 0 && st.st_uid == geteuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0)
        fd = openat(dir, path.c_str() + slash + 1,
                    O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    close(dir);
    // The log shows camera addresses with their passwords: private before it
    // is emptied, also when an earlier run left it open to others.
    if (fd >= 0 && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() ||
                    fchmod(fd, 0600) != 0 || ftruncate(fd, 0) != 0)) {
        close(fd);
        fd = -1;
    }
    return fd;
}

// The decimal port follows the prefix directly, the form that VlmReleaseAllPorts parses back.
std::string MarkerPath(int port)
{
    return std::string(EKSysPath(EK_PATH_LIVEVIEW_PORT_PREFIX)) + itos(port);
}

// A marker reserves its port only when root or we made it: anyone may
// create files in /tmp.
bool MarkerIsOurs(const struct stat& st)
{
    return st.st_uid == 0 || st.st_uid == geteuid();
}

// A TCP socket listening on a port, from /proc/net/tcp and tcp6.
struct Listener {
    // Ties the row to a process: the same number stands in the "socket:[N]" links that SocketsOf
    // reads.
    unsigned long inode;
    bool loopback;     // 127.0.0.1, ::1 or ::ffff:127.0.0.1
    bool reachesLoopback;  // also the wildcard addresses
};

// Gives the listeners of both address families. A table that cannot be opened counts as empty, so
// the caller then sees no listener at all.
std::vector<Listener> ListenersOn(int port)
{
    std::vector<Listener> found;
    for (int v6 = 0; v6 < 2; ++v6) {
        // Read whole through a close-on-exec stream, then taken line by line.
        std::string table;
        if (FILE* file = fopen(v6 ? "/proc/net/tcp6" : "/proc/net/tcp", "re")) {
            char chunk[4096];
            size_t got;
            while ((got = fread(chunk, 1, sizeof(chunk), file)) > 0)
                table.append(chunk, got);
            fclose(file);
        }
        std::istringstream in(table);
        std::string line;
        // The first line holds the column titles.
        std::getline(in, line);
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state, queues, timer, retransmit, uid, timeout;
            unsigned long inode = 0;
            // The columns are read in order because the inode is the tenth. State 0A is the
            // kernel's number for a listening socket, so established connections on the same port
            // are passed over.
            if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmit >>
                  uid >> timeout >> inode) ||
                state != "0A")
                continue;
            size_t colon = local.find(':');
            if (colon == std::string::npos ||
                strtol(local.c_str() + colon + 1, nullptr, 16) != port)
                continue;
            std::string address = local.substr(0, colon);
            // The kernel prints each 32-bit word of the address as it lies in
            // memory: compared with the same words of the address wanted.
            uint32_t words[4] = {};
            size_t count = address.size() / 8;
            // Eight hex digits make one word, so an IPv4 address has one word and an IPv6 address
            // four. A row of another length is skipped, which also keeps the loop below within the
            // array.
            if (count != (v6 ? 4u : 1u))
                continue;
            for (size_t i = 0; i < count; ++i)
                words[i] = static_cast<uint32_t>(strtoul(address.substr(i * 8, 8).c_str(),
                                                         nullptr, 16));
            // Network order gives the same bytes in memory as the kernel holds: on a little-endian
            // machine this is 0x0100007F, just what the printed "0100007F" parses to.
            const uint32_t loop4 = htonl(INADDR_LOOPBACK);
            Listener listener{inode, false, false};
            if (!v6) {
                listener.loopback = words[0] == loop4;
                listener.reachesLoopback = listener.loopback || words[0] == 0;
            } else {
                // An IPv4 address mapped into IPv6 has two zero words, then the word for FFFF,
                // then the IPv4 address. ::1 has three zero words and then 1.
                bool zeroHigh = words[0] == 0 && words[1] == 0;
                listener.loopback = zeroHigh && ((words[2] == 0 && words[3] == htonl(1)) ||
                                                 (words[2] == htonl(0xFFFF) && words[3] == loop4));
                listener.reachesLoopback =
                    listener.loopback || (zeroHigh && words[2] == 0 && words[3] == 0) ||
                    (zeroHigh && words[2] == htonl(0xFFFF) && words[3] == 0);
            }
            found.push_back(listener);
        }
    }
    return found;
}

// The socket inodes that the process holds.
std::set<unsigned long> SocketsOf(int pid)
{
    // A pid of 0 or less means this process. When the folder cannot be read the set is empty, and
    // the callers then treat the process as holding no socket.
    std::set<unsigned long> sockets;
    std::string folder = pid > 0 ? "/proc/" + itos(pid) + "/fd" : "/proc/self/fd";
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return sockets;
    while (dirent* entry = readdir(dir)) {
        char target[64];
        // readlinkat adds no terminator, hence the spare byte and the explicit zero below. The
        // entries "." and ".." are not links, so they fail here and are skipped.
        ssize_t n = readlinkat(dirfd(dir), entry->d_name, target, sizeof(target) - 1);
        if (n <= 0)
            continue;
        target[n] = '\0';
        unsigned long inode = 0;
        // Only socket links have this form; files, pipes and devices do not match and are left
        // out.
        if (sscanf(target, "socket:[%lu]", &inode) == 1)
            sockets.insert(inode);
    }
    closedir(dir);
    return sockets;
}

} // namespace

VlmMgr::VlmMgr(VLM_INTERFACE kind)
    : m_CtrlPort(0), m_FirstLivePort(0), m_LastLivePort(0), m_Interface(kind)
{
    VlmLock lock;
    int first = 0;
    int last = 0;
    // Without a range all three ports stay 0: no port can be reserved and
    // every probe fails.
    if (KYVOConfEkvPortGet(&first, &last) != 0) {
        EKLOGERR("Failed to get ekvane port range.");
    } else {
        // The first port of the range is for control and the rest for live view: a range of 9000
        // to 9010 gives control port 9000 and live ports 9001 to 9010.
        m_CtrlPort = first;
        m_FirstLivePort = first + 1;
        m_LastLivePort = last;
    }
    // Only the address is set here; the connection is made by the first command that needs it. The
    // HTTP base is also the prefix by which CurlExec recognises requests to our own control port.
    if (m_Interface == VLM_INTERFACE_TELNET)
        m_Telnet.SetSocketInfo(kLoopback, m_CtrlPort, kTelnetTimeoutSeconds, false);
    else
        m_BaseUrl = std::string("http://") + kLoopback + ":" + itos(m_CtrlPort) + "/requests/";
}

VlmMgr::~VlmMgr()
{
    VlmLock lock;
    // Ends the telnet session politely when one is open. The length of 6 counts the CR LF.
    if (m_Telnet.VerifyConnection()) {
        m_Telnet.WriteData("exit\r\n", 6);
        m_Telnet.DisConnect();
    }
}

// Reserves the lowest live-view port without a marker of ours and gives 0 when none is left. Only
// the markers are consulted, not the sockets, so a port counts as free until somebody marks it.
int VlmMgr::VlmObtainPort()
{
    VlmLock lock;
    // The lower bound of 1 ends the loop at once when no range was configured and both limits are
    // 0.
    for (int port = m_FirstLivePort; port >= 1 && port <= m_LastLivePort; ++port) {
        std::string marker = MarkerPath(port);
        struct stat st;
        // lstat judges the entry itself, so a link is measured by its own owner and not by that of
        // its target.
        if (lstat(marker.c_str(), &st) == 0) {
            if (MarkerIsOurs(st))
                continue;
            EKLOGERR("Marker of port %d planted by uid %d removed", port,
                     static_cast<int>(st.st_uid));
            unlink(marker.c_str());
        }
        // O_EXCL makes creating the file the reservation: of two processes trying the same port
        // just one succeeds. The mutex covers only the threads of this process.
        int fd = open(marker.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd >= 0) {
            close(fd);
            return port;
        }
        // Another process marked it between the check and the create.
        if (errno == EEXIST)
            continue;
        EKLOGERR("Cannot create file[%s%d]", EKSysPath(EK_PATH_LIVEVIEW_PORT_PREFIX), port);
        return port;
    }
    return 0;
}

// Confirms a reservation made earlier: the port itself when it lies in the live range and has a
// marker made by root or us, else 0. Nothing is created or changed.
int VlmMgr::VlmReclaimPort(int port)
{
    VlmLock lock;
    if (port < m_FirstLivePort || port > m_LastLivePort || port < 1)
        return 0;
    struct stat st;
    return lstat(MarkerPath(port).c_str(), &st) == 0 && MarkerIsOurs(st) ? port : 0;
}

// A marker that is already gone counts as released. Other failures are only logged, so the result
// is 0 in every case.
int VlmMgr::VlmReleasePort(int port)
{
    VlmLock lock;
    if (unlink(MarkerPath(port).c_str()) != 0 && errno != ENOENT)
        EKLOGERR("Cannot delete file[%s%d]", EKSysPath(EK_PATH_LIVEVIEW_PORT_PREFIX), port);
    return 0;
}

// Deletes every marker except those of the ports in keep. It goes by file name and not by the port
// range, so markers left from a different range go too. Gives -1 when the folder cannot be read or
// a delete failed.
int VlmMgr::VlmReleaseAllPorts(const std::set<int>& keep)
{
    std::string prefix = EKSysPath(EK_PATH_LIVEVIEW_PORT_PREFIX);
    size_t slash = prefix.rfind('/');
    // A prefix without a slash stands for the current folder.
    std::string folder = slash == std::string::npos ? "." : prefix.substr(0, slash);
    std::string namePrefix = slash == std::string::npos ? prefix : prefix.substr(slash + 1);
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return -1;
    int result = 0;
    while (dirent* entry = readdir(dir)) {
        if (strncmp(entry->d_name, namePrefix.c_str(), namePrefix.size()) != 0)
            continue;
        const char* digits = entry->d_name + namePrefix.size();
        char* end = nullptr;
        long port = strtol(digits, &end, 10);
        // The whole rest of the name must be a number for keep to apply: with 9001 in keep, the
        // ending "9001" stays while "9001x" is deleted.
        if (*digits && end && !*end && keep.count(static_cast<int>(port)))
            continue;
        // One failed delete does not end the sweep; the remaining markers are still tried and the
        // failure shows in the result.
        if (unlinkat(dirfd(dir), entry->d_name, 0) != 0 && errno != ENOENT)
            result = -1;
    }
    closedir(dir);
    return result;
}

// ---------------------------------------------------------------------------
// Word tables

const VLM_WORD_ROW grgSetVlmCmd[5] = {
    {0, "show", 4}, {1, "new", 3}, {2, "del", 3}, {3, "setup", 5}, {4, "control", 7},
};

// The text that follows the element name in a telnet command, so "broadcast enabled" completes
// "new NAME". IntfTelnet_FindVlmOptionIdx loops over exactly ten rows and the command lookup over
// five: a new row needs the array size and the loop bound changed together.
const VLM_WORD_ROW grgSetVlmCmdOption[10] = {
    {0, "input", 5}, {1, "output", 6},  {2, "option", 6},    {3, "play", 4},
    {4, "record", 6}, {5, "norecord", 8}, {6, "stop", 4},    {7, "loop", 4},
    {8, "unloop", 6}, {9, "broadcast enabled", 17},
};

namespace {

const int kLoginBufferSize = 1024;
// A show reply of many options still fits.
const int kReplyBufferSize = 65536;
// Limits the number of reads for one greeting or reply, next to the limit in time.
const int kPromptReads = 10;
const size_t kMaxUrl = 1023;
const int kLiveviewDeleteTries = 10;
const int kStartProbes = 10;
const int kStopProbes = 10;

// Control characters would end a command line early or start another one.
bool HasControl(const std::string& text)
{
    // The bytes are taken as unsigned, so those of 0x80 and above, as in UTF-8 text, pass. As
    // signed values they would fall below 0x20 and be refused.
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7F)
            return true;
    }
    return false;
}

// Whether the text holds the percent escape of a control character, a blank
// or a quote: a name that reads as such a character wherever it is decoded.
bool HasEscapedBreak(const std::string& text)
{
    // Two characters must follow the "%", so a trailing "100%" passes. The search resumes one
    // character further on: in "%%20" the first "%" is no escape, but the second one is and the
    // text is reported.
    for (size_t at = text.find('%'); at != std::string::npos && at + 2 < text.size();
         at = text.find('%', at + 1)) {
        if (!isxdigit(static_cast<unsigned char>(text[at + 1])) ||
            !isxdigit(static_cast<unsigned char>(text[at + 2])))
            continue;
        int c = static_cast<int>(strtol(text.substr(at + 1, 2).c_str(), nullptr, 16));
        if (c < 0x20 || c == 0x7F || c == ' ' || c == '"')
            return true;
    }
    return false;
}

// An element name is one word of a command line.
bool NameSendable(const std::string& name)
{
    // An empty name is refused too, because the next word of the command would be read as the
    // name.
    return !name.empty() && !HasControl(name) && name.find(' ') == std::string::npos &&
           name.find('"') == std::string::npos && !HasEscapedBreak(name);
}

bool ElementSendable(const VlmElement& element)
{
    // Input, output and options may hold blanks and quotes, since they are quoted when the command
    // is built. The name is sent bare over telnet and so has the stricter test.
    if (!NameSendable(element.GetName()) || HasControl(element.GetInput()) ||
        HasControl(element.GetOutput()))
        return false;
    for (const std::string& option : element.GetOption()) {
        if (HasControl(option))
            return false;
    }
    return true;
}

// A value as one word of a command line: as it stands when it holds no
// blank, quote or backslash, else in double quotes with quotes and
// backslashes escaped, as the server reads them.
std::string Quoted(const std::string& value, bool always = false)
{
    // The value demux=ts goes out unchanged, while my clip becomes "my clip". With always set, the
    // quotes are added in either case.
    if (!always && value.find_first_of(" \t\"'\\") == std::string::npos)
        return value;
    return QuoteBackslashed(value);
}

// The caller picks the state for a word not listed here: the telnet parser passes ERROR, the XML
// parser NONE.
VLM_ELEMENT_STATE StateOfWord(const std::string& word, VLM_ELEMENT_STATE other)
{
    if (word == "init")
        return VLM_ELEMENT_STATE_INIT;
    if (word == "playing")
        return VLM_ELEMENT_STATE_PLAYING;
    if (word == "recording")
        return VLM_ELEMENT_STATE_RECORDING;
    if (word == "disconnect")
        return VLM_ELEMENT_STATE_DISCONNECT;
    if (word == "error")
        return VLM_ELEMENT_STATE_ERROR;
    return other;
}

// The server reports a failed command as its first line "<word> : <text>".
bool ReplyReportsError(const char* reply, int length)
{
    // Only the first line is examined, because the later lines of a good show reply hold " : " as
    // well, such as "output : ...".
    std::string text(reply, static_cast<size_t>(length));
    size_t end = text.find('\n');
    std::string first = Trim(text.substr(0, end == std::string::npos ? text.size() : end), " \r\n");
    size_t colon = first.find(" : ");
    if (colon == std::string::npos || colon == 0)
        return false;
    // One word before the colon marks an error: "setup : text" is one, "two words : text" is not.
    return first.substr(0, colon).find(' ') == std::string::npos;
}

// The URL with its user information (user and password) hidden.
std::string WithoutUserInfo(const std::string& url)
{
    size_t scheme = url.find("://");
    size_t start = scheme == std::string::npos ? 0 : scheme + 3;
    // The search for "@" is confined to the part before the path, query or fragment, so an "@" in
    // a path is left alone.
    size_t end = url.find_first_of("/?#", start);
    // The last "@" is taken because a password may itself hold one: user:p@ss@cam becomes ***@cam.
    size_t at = url.rfind('@', end == std::string::npos ? url.size() : end);
    if (at == std::string::npos || at < start)
        return url;
    return url.substr(0, start) + "***" + url.substr(at);
}

// The percent-encoding of the request argument: the listed characters as
// "%XX", every other one copied (so an "%20" already there stays).
std::string EscapeRequest(const std::string& text)
{
    static const char kEscaped[] = " \"#&,/:=@{}\\";
    std::string out;
    for (unsigned char c : text) {
        // strchr also finds the terminating zero of the list, so a zero byte has to be excluded
        // first.
        if (c != '\0' && strchr(kEscaped, c)) {
            // Room for "%", two hex digits and the terminator.
            char code[4];
            snprintf(code, sizeof(code), "%%%02X", c);
            out += code;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// A value as one word of a VLM command over HTTP: the server decodes percent
// escapes once, so every byte but letters, digits and "-._~" is escaped,
// the value's own "%" too, and the server reads the value as given.
std::string HttpWord(const std::string& value)
{
    // The value "a b%" becomes "a%20b%25". EscapeRequest does not touch "%", so a word encoded
    // here can pass through it without being encoded twice.
    std::string out;
    for (unsigned char c : value) {
        if (isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            char code[4];
            snprintf(code, sizeof(code), "%%%02X", c);
            out += code;
        }
    }
    return out;
}

// A status or listing needs a few KB; a peer that sends more is not our
// server.
const size_t kMaxReply = 4 * 1024 * 1024;

// The body of one reply, grown piece by piece and freed by CurlExec. The length leaves out the
// terminating zero, and data stays null when no body arrived.
struct ReplyBlock {
    char* data = nullptr;
    size_t length = 0;
    bool tooLong = false;
};

// libcurl calls this for each piece of the body. Returning fewer bytes than were offered makes it
// abort the transfer with a write error, which is how a refusal or a lack of memory gets back to
// CurlExec.
size_t WriteMemoryCallback(void* contents, size_t size, size_t count, void* user)
{
    size_t piece = size * count;
    ReplyBlock* block = static_cast<ReplyBlock*>(user);
    // Written as a subtraction because the length never exceeds kMaxReply, whereas adding piece to
    // it could overflow.
    if (piece > kMaxReply - block->length) {
        block->tooLong = true;
        return 0;
    }
    // One byte more than the data, so that the text is zero-terminated after each piece and can be
    // searched with the string functions.
    char* grown = static_cast<char*>(realloc(block->data, block->length + piece + 1));
    if (!grown) {
        // A failed realloc leaves the old block allocated. It is freed here and the pointer
        // cleared, or CurlExec would free it again.
        free(block->data);
        block->data = nullptr;
        return 0;
    }
    block->data = grown;
    memcpy(block->data + block->length, contents, piece);
    block->length += piece;
    block->data[block->length] = '\0';
    return piece;
}

// Deleter for the smart pointer in CurlExec, so that each of its early returns releases the
// handle.
struct CurlFree {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};

// The lines of a reply that a CR LF (or a LF) ends; the text after the last
// line end (the prompt) is no line.
std::vector<std::string> EndedLines(const std::string& text)
{
    // The text "a\r\nb\r\n> " gives the two lines "a" and "b". A line cut short is left out as
    // well, which lets the parser notice an incomplete reply.
    std::vector<std::string> lines;
    size_t start = 0;
    for (;;) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            break;
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

// The value after "key" on a line that holds it, trimmed.
bool ValueAfter(const std::string& line, const char* key, std::string& value)
{
    // The key may stand anywhere in the line, so indentation does not matter: "  state : playing"
    // with the key "state :" gives "playing".
    size_t at = line.find(key);
    if (at == std::string::npos)
        return false;
    value = Trim(line.substr(at + strlen(key)), " \r\n");
    return true;
}

// The index of the first line from start that holds key, or -1.
int FindLine(const std::vector<std::string>& lines, size_t start, const char* key)
{
    for (size_t i = start; i < lines.size(); ++i) {
        if (lines[i].find(key) != std::string::npos)
            return static_cast<int>(i);
    }
    return -1;
}

// A stock media server numbers its input lines ("1 : rtsp://...").
std::string WithoutInputIndex(const std::string& line)
{
    // "1 : clip" becomes "clip". Without the exact " : " after the digits the line stays whole, so
    // a name such as "12clip" keeps its number.
    size_t digits = 0;
    while (digits < line.size() && isdigit(static_cast<unsigned char>(line[digits])))
        ++digits;
    if (digits > 0 && line.compare(digits, 3, " : ") == 0)
        return line.substr(digits + 3);
    return line;
}

time_t MicrosToSeconds(const std::string& text)
{
    // The fraction is dropped: 1500000 gives 1. Text that does not begin with a number gives 0.
    long long micros = strtoll(text.c_str(), nullptr, 10);
    return static_cast<time_t>(micros / 1000000);
}

} // namespace

// ---------------------------------------------------------------------------
// Telnet interface

int VlmMgr::IntfTelnet_FindVlmCmdIdx(VLM_ID_CMD command)
{
    // The bound is the number of rows in grgSetVlmCmd.
    for (int i = 0; i < 5; ++i) {
        if (grgSetVlmCmd[i].id == command)
            return i;
    }
    return -1;
}

int VlmMgr::IntfTelnet_FindVlmOptionIdx(VLM_ID_CMD_OPTION option)
{
    // For VLM_OPT_NONE the -1 is an ordinary answer: IntfTelnet_ExecCmd then adds no option word
    // to the line.
    if (option == VLM_OPT_NONE)
        return -1;
    for (int i = 0; i < 10; ++i) {
        if (grgSetVlmCmdOption[i].id == option)
            return i;
    }
    return -1;
}

// Waits until the telnet socket has something to read or the deadline, an absolute time of
// EKMonotonicMicros, has passed. True also when the peer hung up, since poll reports that too; the
// read that follows then finds out.
bool VlmMgr::TelnetReadable(long long deadline)
{
    int fd = m_Telnet.Fd();
    if (fd < 0)
        return false;
    // Short slices, so that the deadline is read from the seam often.
    for (;;) {
        long long left = deadline - EKMonotonicMicros();
        if (left <= 0)
            return false;
        // Rounded up to whole milliseconds: with 500 microseconds left the wait is 1 ms. Rounding
        // down would give 0 and a busy loop until the deadline.
        int sliceMs = left < 100000 ? static_cast<int>((left + 999) / 1000) : 100;
        pollfd entry = {fd, POLLIN, 0};
        int rc = poll(&entry, 1, sliceMs);
        if (rc > 0)
            return true;
        // A wait broken off by a signal is resumed with the time left worked out afresh.
        if (rc < 0 && errno != EINTR)
            return false;
    }
}

// Collects a reply until its last two bytes are "> " and gives its length. -1 means bad arguments
// and leaves the connection alone; -2 means no prompt came, and the connection is closed.
int VlmMgr::ReadToPrompt(char* buffer, int size, bool loggingIn)
{
    if (!buffer || size <= 0)
        return -1;
    long long deadline = EKMonotonicMicros() + kTelnetTimeoutSeconds * 1000000LL;
    int received = 0;
    for (int read = 0; read < kPromptReads && TelnetReadable(deadline); ++read) {
        // Each read appends to what is held. The space left is never zero here, because a full
        // buffer ends the loop below.
        int got = m_Telnet.ReadData(buffer + received, size - received);
        if (got == 0)
            break;   // the server closed: no prompt can follow
        if (got < 0)
            continue;
        received += got;
        // During log-in, being asked for the password again means it was refused. Other replies
        // are not searched, since these words could occur in the data of an element.
        if (loggingIn) {
            std::string text(buffer, static_cast<size_t>(received));
            if (text.find("Wrong password") != std::string::npos ||
                text.find("Password:") != std::string::npos) {
                EKLOGERR("The media server refused the password.");
                break;
            }
        }
        // Only the end of the received data counts, so "> " inside a value does not end the reply,
        // unless a read happens to stop right there.
        if (received >= 2 && buffer[received - 2] == '>' && buffer[received - 1] == ' ')
            return received;
        if (received >= size)
            break;
    }
    // A late rest of this reply would otherwise be taken as the answer to the next command. The
    // next operation logs in again.
    m_Telnet.DisConnect();
    return -2;
}

int VlmMgr::IntfTelnet_GetVlmPrompt(char* buffer, int size)
{
    return ReadToPrompt(buffer, size, false);
}

// Gives 1 when a session is open or the log-in succeeded, else 0. Every command path calls this
// first, so a connection dropped by an earlier failure is set up again here.
int VlmMgr::IntfTelnet_ConnectToVlm()
{
    if (m_Telnet.VerifyConnection())
        return 1;
    // The password goes to the server we started, never to a stranger that
    // took its port.
    if (!ServerIsOurs())
        return 0;
    if (m_Telnet.BuildConnect() != 0)
        return 0;
    char buffer[kLoginBufferSize];
    // This deadline covers the greeting alone; ReadToPrompt sets a new one for the answer to the
    // password.
    long long deadline = EKMonotonicMicros() + kTelnetTimeoutSeconds * 1000000LL;
    // The greeting up to its question, however the server splits it.
    std::string greeting;
    // The pieces are joined before the search, since "Password:" may arrive as "Pass" and "word:".
    for (int read = 0; read < kPromptReads && greeting.find("Password:") == std::string::npos;
         ++read) {
        int got = TelnetReadable(deadline) ? m_Telnet.ReadData(buffer, sizeof(buffer)) : -1;
        // A wait that ran out, a read error and a closed connection all end the attempt.
        if (got <= 0) {
            m_Telnet.DisConnect();
            return 0;
        }
        greeting.append(buffer, static_cast<size_t>(got));
    }
    if (greeting.find("Password:") == std::string::npos) {
        m_Telnet.DisConnect();
        return 0;
    }
    std::string password;
    if (KYVOConfVlcTelnetPasswordGet(password) != 0) {
        m_Telnet.DisConnect();
        return 0;
    }
    std::string line = password + "\r\n";
    if (m_Telnet.WriteData(line.data(), static_cast<int>(line.size())) !=
        static_cast<int>(line.size())) {
        m_Telnet.DisConnect();
        return 0;
    }
    // The greeting buffer is reused here. A refused password and a missing prompt both give 0, and
    // ReadToPrompt has then closed the connection.
    return ReadToPrompt(buffer, sizeof(buffer), true) > 0 ? 1 : 0;
}

// Builds and sends one telnet command, or one per entry for the option list. Gives 0 when done, 1
// when the server or the connection failed, 3 when a shown element does not exist, and 4 when
// there is no command or the element cannot be sent. The caller must have logged in.
int VlmMgr::IntfTelnet_ExecCmd(VlmElement* element, VLM_ID_CMD command, VLM_ID_CMD_OPTION option)
{
    if (!element || command == VLM_CMD_NONE)
        return 4;
    if (!ElementSendable(*element))
        return 4;
    int commandIdx = IntfTelnet_FindVlmCmdIdx(command);
    if (commandIdx < 0)
        return 1;
    // The parts make a line such as: setup cam1 input "my clip".
    std::string line = std::string(grgSetVlmCmd[commandIdx].name) + " " + element->GetName();
    int optionIdx = IntfTelnet_FindVlmOptionIdx(option);
    if (optionIdx >= 0)
        line += std::string(" ") + grgSetVlmCmdOption[optionIdx].name;

    std::vector<char> reply(kReplyBufferSize);
    // Sends one line and reads its reply into the shared buffer, which the next call overwrites.
    // Gives the reply's length or -1; in both failures the connection is closed, because the two
    // sides no longer agree on where a reply begins.
    auto sendAndWait = [&](const std::string& text) -> int {
        if (m_Telnet.WriteData(text.data(), static_cast<int>(text.size())) !=
            static_cast<int>(text.size())) {
            m_Telnet.DisConnect();
            return -1;
        }
        int got = IntfTelnet_GetVlmPrompt(reply.data(), static_cast<int>(reply.size()));
        if (got < 0)
            return -1;
        return got;
    };

    // The server takes one option per setup command. The first failure ends the loop, and the
    // options sent before it stay set on the server.
    if (option == VLM_OPT_OPTION) {
        for (const std::string& entry : element->GetOption()) {
            int got = sendAndWait(line + " " + Quoted(entry) + "\r\n");
            if (got < 0 || ReplyReportsError(reply.data(), got))
                return 1;
        }
        return 0;
    }
    if (option == VLM_OPT_INPUT || option == VLM_OPT_OUTPUT) {
        std::string value = option == VLM_OPT_INPUT ? element->GetInput() : element->GetOutput();
        // The server refuses an empty value; the element simply has none.
        if (value.empty())
            return 0;
        line += " " + Quoted(value);
    }
    int got = sendAndWait(line + "\r\n");
    if (got < 0 || ReplyReportsError(reply.data(), got))
        return 1;
    // For the other commands a reply without an error line is all that is needed; only show
    // returns data to read.
    if (command != VLM_CMD_SHOW)
        return 0;
    // The parser's 1 for an unlisted name becomes 3, so that callers can tell absence from
    // failure.
    int parsed = IntfTelnet_ParseResToEle(reply.data(), got, element);
    if (parsed == 1)
        return 3;
    return parsed == 0 ? 0 : 1;
}

// Reads a show reply into the element, in the order name, inputs, output, options, instances,
// state, file times, audio format. Gives 0 when read, 1 when the name is not listed, -1 when the
// reply is incomplete. Values set before a failure stay in the element.
int VlmMgr::IntfTelnet_ParseResToEle(char* reply, int length, VlmElement* element)
{
    if (!element || !reply || length < 1)
        return -1;
    // A reply from ReadToPrompt ends with the prompt's blank, so putting the terminator over the
    // last byte loses no data.
    reply[length - 1] = '\0';
    std::string text(reply, strnlen(reply, static_cast<size_t>(length)));
    std::vector<std::string> lines = EndedLines(text);

    size_t at = 0;
    const std::string name = element->GetName();
    // The name must fill the whole trimmed line, so cam1 is not mistaken for cam10.
    while (at < lines.size() && Trim(lines[at], " \r\n") != name)
        ++at;
    if (at == lines.size())
        return 1;

    int inputs = -1;
    for (size_t i = at + 1; i < lines.size(); ++i) {
        if (Trim(lines[i], " \r\n") == "inputs") {
            inputs = static_cast<int>(i);
            break;
        }
    }
    if (inputs < 0)
        return -1;
    // Each line before "output :" is taken as an input, so with several inputs the last one
    // remains. With none, the element keeps the input it came with.
    size_t i = static_cast<size_t>(inputs) + 1;
    for (;; ++i) {
        if (i >= lines.size())
            return -1;
        std::string value;
        if (ValueAfter(lines[i], "output :", value)) {
            element->SetOutput(value);
            break;
        }
        element->SetInput(WithoutInputIndex(Trim(lines[i], " \r\n")));
    }

    int options = -1;
    for (size_t k = i + 1; k < lines.size(); ++k) {
        if (Trim(lines[k], " \r\n") == "options") {
            options = static_cast<int>(k);
            break;
        }
    }
    if (options < 0)
        return -1;
    // The options run up to the "instances" line; running out of lines first means the reply was
    // cut. SetOption adds to those the element already holds and skips equal ones.
    for (i = static_cast<size_t>(options) + 1;; ++i) {
        if (i >= lines.size())
            return -1;
        if (lines[i].find("instances") != std::string::npos)
            break;
        std::string option = Trim(lines[i], " \r\n");
        if (!option.empty())
            element->SetOption(option);
    }

    // Without a state line no instance is running: the state becomes NONE and the read succeeds.
    // File times and audio format are then left as they were.
    int state = FindLine(lines, i + 1, "state :");
    if (state < 0) {
        element->SetState(VLM_ELEMENT_STATE_NONE);
        return 0;
    }
    std::string word;
    ValueAfter(lines[state], "state :", word);
    element->SetState(StateOfWord(word, VLM_ELEMENT_STATE_ERROR));

    size_t next = static_cast<size_t>(state) + 1;
    // Both file times are optional, but a start must be followed by an end, or the reply counts as
    // incomplete. They arrive in microseconds and are kept in seconds.
    int start = FindLine(lines, next, "kyvo-file-starttime :");
    if (start >= 0) {
        std::string value;
        ValueAfter(lines[start], "kyvo-file-starttime :", value);
        element->SetFileStartTime(MicrosToSeconds(value));
        int end = FindLine(lines, static_cast<size_t>(start) + 1, "kyvo-file-endtime :");
        if (end < 0)
            return -1;
        ValueAfter(lines[end], "kyvo-file-endtime :", value);
        element->SetFileEndTime(MicrosToSeconds(value));
        next = static_cast<size_t>(end) + 1;
    } else if (text.find("kyvo-file-") != std::string::npos) {
        // A file time line cut short of its line end.
        return -1;
    }

    // Searched for only after the lines already used, so the order of the reply matters.
    int audio = FindLine(lines, next, "audio-fmt :");
    if (audio < 0) {
        // The key stands in the text but in no finished line: the reply broke off within that
        // line. When the key is missing altogether, the format is cleared instead.
        if (text.find("audio-fmt :", 0) != std::string::npos &&
            FindLine(lines, 0, "audio-fmt :") < 0)
            return -1;
        element->SetAudFmt("");
        return 0;
    }
    std::string format;
    ValueAfter(lines[audio], "audio-fmt :", format);
    element->SetAudFmt(format);
    return 0;
}

// ---------------------------------------------------------------------------
// HTTP interface

char* FindValueRightBound(char** cursor, const char* key)
{
    if (!cursor || !*cursor || !key || !*key)
        return nullptr;
    // The result points at the start of the key, which is the end of the value before it, and the
    // cursor moves behind the key. When the key is not found the cursor stays where it was.
    char* found = strstr(*cursor, key);
    if (!found)
        return nullptr;
    *cursor = found + strlen(key);
    return found;
}

// Trims blanks and removes one pair of double quotes: "cam1" in quotes becomes cam1. A quote at
// one end only is kept, except that a text of a single quote becomes empty. The result is always
// 0.
int StripQuotes(std::string& text)
{
    text = Trim(text, " ");
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"')
        text = text.substr(1, text.size() - 2);
    else if (text == "\"")
        text.clear();
    return 0;
}

// Finds key among attributes divided by blanks and gives 0 with its value, or -1 with value
// untouched. For name="cam1" enabled="yes" the key enabled gives yes. The first match wins. A
// value holding a blank would be cut at it; sendable element names hold none.
int GetAttributeValue(const std::string& attributes, const std::string& key, std::string& value,
                      const char* separators)
{
    if (!separators)
        return -1;
    size_t start = 0;
    for (;;) {
        size_t blank = attributes.find(' ', start);
        std::string token = attributes.substr(start, blank == std::string::npos ? std::string::npos
                                                                                 : blank - start);
        if (!token.empty() && token.back() == '\r')
            token.pop_back();
        // The split is at the first separator, so a value may itself contain "=".
        size_t split = token.find_first_of(separators);
        if (split != std::string::npos) {
            std::string name = token.substr(0, split);
            std::string found = token.substr(split + 1);
            StripQuotes(name);
            StripQuotes(found);
            if (name == key) {
                value = found;
                return 0;
            }
        }
        if (blank == std::string::npos)
            return -1;
        start = blank + 1;
    }
}

// Searches the XML listing for the element and fills in what it finds, writing zero bytes into the
// text as it goes, so a text can be parsed only once. ABSENT means that the listing does not name
// the element.
XML_RESPONSE_STATUS VlmMgr::ParseVlmResponse(char* text, VlmElement* element)
{
    // Without an element there is nothing to look up and the body is ignored. HttpCommand relies
    // on this: for it a completed request with response 200 is enough, even with an empty body.
    if (!element)
        return XML_RESPONSE_OK;
    if (!text)
        return XML_RESPONSE_NO_TEXT;
    if (!*text)
        return XML_RESPONSE_ABSENT;
    // The closing quote belongs to the search text, so cam1 does not find cam10.
    std::string wanted = "<broadcast name=\"" + element->GetName() + "\"";
    if (wanted.size() > 1023)
        wanted.resize(1023);
    char* cursor = strstr(text, wanted.c_str());
    if (!cursor)
        return XML_RESPONSE_ABSENT;
    // The state that remains when no instance tag follows, that is, when the element is not
    // running.
    element->SetState(VLM_ELEMENT_STATE_NONE);

    // Reads the text up to the closing tag into value; false when the reply
    // ends before it.
    auto readValue = [&cursor](const char* closing, std::string& value) {
        char* begin = cursor;
        // The cursor is moved behind the closing tag before its first character is overwritten, so
        // the new terminator does not stop the scan that goes on from there.
        char* end = FindValueRightBound(&cursor, closing);
        if (!end)
            return false;
        *end = '\0';
        value = begin;
        return true;
    };

    // Goes from tag to tag, starting at the element's own broadcast tag. Tags not listed below are
    // passed over.
    while (cursor) {
        char* open = strchr(cursor, '<');
        if (!open)
            break;
        cursor = open + 1;
        char* close = strchr(cursor, '>');
        if (!close)
            continue;
        cursor = close + 1;
        std::string value;
        if (strncmp(open, "<broadcast", 10) == 0) {
            *close = '\0';
            std::string name;
            if (GetAttributeValue(open + 10, "name", name, "=") != 0)
                continue;
            // A broadcast tag with another name starts the next element. Stopping here keeps that
            // one's input, output and options out of this element.
            if (name != element->GetName())
                break;
        } else if (strncmp(open, "<input>", 7) == 0) {
            if (!readValue("</input>", value))
                break;
            element->SetInput(value);
        } else if (strncmp(open, "<output>", 8) == 0) {
            if (!readValue("</output>", value))
                break;
            element->SetOutput(value);
        } else if (strncmp(open, "<option>", 8) == 0) {
            if (!readValue("</option>", value))
                break;
            element->SetOption(value);
        } else if (strncmp(open, "<instance ", 10) == 0) {
            *close = '\0';
            // The stock server writes its instances as empty-element tags:
            // the "/" would stick to the last attribute's value.
            std::string attributes = open + 10;
            // Without this, state="playing"/ would keep its quotes, since StripQuotes needs one at
            // both ends, and the word would not be recognised.
            while (!attributes.empty() && (attributes.back() == '/' || attributes.back() == ' '))
                attributes.pop_back();
            std::string state;
            if (GetAttributeValue(attributes, "state", state, "=") == 0)
                element->SetState(StateOfWord(state, VLM_ELEMENT_STATE_NONE));
            else
                element->SetState(VLM_ELEMENT_STATE_NONE);
            std::string format;
            if (GetAttributeValue(attributes, "audio-fmt", format, "=") == 0)
                element->SetAudFmt(format);
            // Only the first instance is read, and nothing after it is needed.
            break;
        }
    }
    return XML_RESPONSE_OK;
}

// Performs one GET and gives 0 once the transfer completed, whatever the HTTP response code;
// status tells how the answer looked. Otherwise the result is 2 when it could not be prepared, or
// a libcurl code. Both status and element may be null.
int VlmMgr::CurlExec(const char* baseUrl, const char* request, __tag_XML_RESPONSE_STATUS* status,
                     VlmElement* element)
{
    if (!baseUrl)
        return 2;
    std::unique_ptr<CURL, CurlFree> curl(curl_easy_init());
    if (!curl || !KYVOCurlCloseOnExec(curl.get())) {
        EKLOGERR("failed to init curl");
        return 2;
    }
    // The base is used as it stands; only the request part goes through EscapeRequest, which would
    // otherwise encode the ":" and "/" of the address as well.
    std::string url = baseUrl;
    if (request)
        url += EscapeRequest(request);
    // Requests to our control port go to the server we started alone; a
    // request elsewhere carries no password.
    bool ours = !m_BaseUrl.empty() && url.compare(0, m_BaseUrl.size(), m_BaseUrl) == 0;
    // Checked before anything is sent, because the request below carries the server's password.
    if (ours && !ServerIsOurs())
        return CURLE_COULDNT_CONNECT;
    // A cut URL would run another command than the one asked for.
    if (url.size() > kMaxUrl) {
        EKLOGERR("url of %zu characters refused", url.size());
        return CURLE_URL_MALFORMAT;
    }

    ReplyBlock block;
    // Frees the reply on every return below. It holds a reference, so it sees the pointer as the
    // callback last left it.
    struct BlockFree {
        ReplyBlock& block;
        ~BlockFree() { free(block.data); }
    } blockFree{block};

    CURLcode rc = curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
    if (rc != CURLE_OK) {
        EKLOGERR("failed to set url=%s, return value=%d", baseUrl, rc);
        return rc;
    }
    if ((rc = curl_easy_setopt(curl.get(), CURLOPT_CONNECTTIMEOUT, 5L)) != CURLE_OK) {
        EKLOGERR("failed to set connect time-out, return value=%d", rc);
        return rc;
    }
    // This limits the whole transfer including the connect. The callers wait for it with the mutex
    // held, so it also bounds how long one request blocks the other threads.
    if ((rc = curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT, 5L)) != CURLE_OK) {
        EKLOGERR("failed to set time-out, return value=%d", rc);
        return rc;
    }
    if ((rc = curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, WriteMemoryCallback)) !=
        CURLE_OK) {
        EKLOGERR("failed to write function WriteMemoryCallback, return value=%d", rc);
        return rc;
    }
    if ((rc = curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &block)) != CURLE_OK) {
        EKLOGERR("failed to write data, return value=%d", rc);
        return rc;
    }
    // Every request carries the server's password (Basic, no user name).
    std::string password;
    // If the password cannot be read, the request still goes out, but without credentials.
    if (ours && KYVOConfVlcTelnetPasswordGet(password) == 0) {
        curl_easy_setopt(curl.get(), CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
        curl_easy_setopt(curl.get(), CURLOPT_USERNAME, "");
        curl_easy_setopt(curl.get(), CURLOPT_PASSWORD, password.c_str());
    }
    // The server is local: no proxy of the environment, no signals in threads.
    curl_easy_setopt(curl.get(), CURLOPT_PROXY, "");
    curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);

    rc = KYVOCurlPerform(curl.get());
    // The callback's refusal reaches us as a general write error; the flag tells an oversized
    // reply from the other causes.
    if (rc != CURLE_OK && block.tooLong)
        EKLOGERR("reply of more than %zu bytes refused", kMaxReply);
    if (rc != CURLE_OK)
        return rc;
    long code = 0;
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &code);
    // Only the body of a 200 response is parsed. With any other code status becomes NO_TEXT, while
    // the result below is still 0.
    if (code == 200) {
        if (status)
            *status = ParseVlmResponse(block.data, element);
    } else {
        if (status)
            *status = XML_RESPONSE_NO_TEXT;
        EKLOGERR("failed to make http connection, response=%lu", static_cast<unsigned long>(code));
    }
    return 0;
}

// Runs a command whose URL is already fully encoded, hence the null request. Gives 0 for a
// response of 200 and 1 for everything else.
int VlmMgr::HttpCommand(const std::string& url)
{
    __tag_XML_RESPONSE_STATUS status = XML_RESPONSE_NO_TEXT;
    if (CurlExec(url.c_str(), nullptr, &status, nullptr) != 0)
        return 1;
    return status == XML_RESPONSE_OK ? 0 : 1;
}

// ---------------------------------------------------------------------------
// Element operations

int VlmMgr::VlmAddElement(VlmElement element, bool loop)
{
    // The flag is needed only by VlmAddLiveviewElement and is dropped here.
    bool removed = false;
    return AddElement(element, loop, &removed);
}

// Creates the element and sets it up. The flag removed becomes true when a half-made element was
// deleted again, so that the caller need not do it. Gives 0, 4 for an element that cannot be sent,
// 5 for a failed log-in, else another code for a failed command.
int VlmMgr::AddElement(VlmElement& element, bool loop, bool* removed)
{
    VlmLock lock;
    *removed = false;
    if (!ElementSendable(element))
        return 4;
    if (m_Interface == VLM_INTERFACE_TELNET) {
        if (!IntfTelnet_ConnectToVlm())
            return 5;
        // The element must exist on the server before the setup commands below can name it.
        int rc = IntfTelnet_ExecCmd(&element, VLM_CMD_NEW, VLM_OPT_BROADCAST_ENABLED);
        if (rc != 0)
            return rc;
        // Sent in this order, one command each, with the options last. The first failure deletes
        // the element again.
        const VLM_ID_CMD_OPTION setups[] = {loop ? VLM_OPT_LOOP : VLM_OPT_UNLOOP, VLM_OPT_INPUT,
                                            VLM_OPT_OUTPUT, VLM_OPT_OPTION};
        for (VLM_ID_CMD_OPTION setup : setups) {
            if (setup == VLM_OPT_OPTION && element.GetOption().empty())
                break;
            rc = IntfTelnet_ExecCmd(&element, VLM_CMD_SETUP, setup);
            if (rc == 0)
                continue;
            if (setup == VLM_OPT_OPTION)
                EKLOGERR("Failed! Can not setup option for element[%s]", element.GetName().c_str());
            // No element without its input or output stays on the server.
            VlmElement made(element.GetName());
            // The failed command may have closed the connection, so the log-in is repeated before
            // the delete.
            if (!IntfTelnet_ConnectToVlm() ||
                IntfTelnet_ExecCmd(&made, VLM_CMD_DEL, VLM_OPT_NONE) != 0) {
                EKLOGERR("Cannot delete %s after its failed setup", element.GetName().c_str());
            } else {
                *removed = true;
            }
            // The caller gets the code of the failed setup, not that of the delete.
            return rc;
        }
        return 0;
    }

    // Over HTTP one command carries name, loop, input and output; only the options need commands
    // of their own. The separators are written as "%20" already, and EscapeRequest leaves them so.
    std::string request = "new%20" + HttpWord(element.GetName()) + "%20broadcast%20enabled";
    if (loop)
        request += "%20loop";
    // Quoted first and percent-encoded second: the server undoes the encoding first and splits the
    // command into words afterwards.
    if (!element.GetInput().empty())
        request += "%20input%20" + HttpWord(Quoted(element.GetInput(), true));
    if (!element.GetOutput().empty())
        request += "%20output%20" + HttpWord(Quoted(element.GetOutput()));
    __tag_XML_RESPONSE_STATUS status = XML_RESPONSE_NO_TEXT;
    std::string url = m_BaseUrl + "vlm_cmd.xml?command=";
    if (CurlExec(url.c_str(), request.c_str(), &status, nullptr) != 0 ||
        status != XML_RESPONSE_OK) {
        // The input may hold a camera's user and password, so it is logged with them hidden.
        EKLOGERR("Failed! element name=[%s], input=[%s], output=[%s]", element.GetName().c_str(),
                 WithoutUserInfo(element.GetInput()).c_str(), element.GetOutput().c_str());
        return 1;
    }
    if (!element.GetOption().empty()) {
        // Takes the mutex again on the same thread. On failure the element just made is deleted,
        // and the code of the failed option is returned.
        int rc = VlmSetElementOption(element);
        if (rc != 0) {
            EKLOGERR("Failed! element name=[%s]", element.GetName().c_str());
            if (HttpCommand(m_BaseUrl + "vlm_cmd.xml?command=del%20" +
                            HttpWord(element.GetName())) == 0)
                *removed = true;
        }
        return rc;
    }
    return 0;
}

// Adds a looping element that streams over HTTP on its stream-out port, replacing whatever output
// it had. With port 9001 the output ends in dst=:9001.
int VlmMgr::VlmAddLiveviewElement(VlmElement element)
{
    VlmLock lock;
    char output[64];
    snprintf(output, sizeof(output), "#std{access=http,mux=ts,dst=:%d}", element.GetStmOutPort());
    element.SetOutput(output);
    bool removed = false;
    int rc = AddElement(element, true, &removed);
    if (rc != 0) {
        EKLOGERR("Failed! Can not add element[%s]", element.GetName().c_str());
        // A name that cannot be sent was never created; an element the add
        // made is gone already.
        if (rc == 4 || removed)
            return rc;
        // The server may hold the element although the add failed, for example when only the reply
        // was lost. Up to ten deletes are tried with nine pauses of a second between them, all
        // with the mutex held. The result stays that of the add.
        for (int tries = 1; VlmDelElement(element.GetName()) != 0; ++tries) {
            if (tries >= kLiveviewDeleteTries) {
                EKLOGERR("Gave up deleting element[%s] after %d tries",
                         element.GetName().c_str(), tries);
                break;
            }
            EKSleepSeconds(1);
        }
    }
    return rc;
}

// Sends the options of an element that the server already has. Gives 0, 4 for an element that
// cannot be sent, 5 for a failed log-in, 1 for a failed command.
int VlmMgr::VlmSetElementOption(VlmElement element)
{
    VlmLock lock;
    if (!ElementSendable(element))
        return 4;
    if (m_Interface == VLM_INTERFACE_TELNET) {
        if (!IntfTelnet_ConnectToVlm())
            return 5;
        int rc = IntfTelnet_ExecCmd(&element, VLM_CMD_SETUP, VLM_OPT_OPTION);
        if (rc != 0)
            EKLOGERR("Failed! Can not setup option for element[%s]", element.GetName().c_str());
        return rc;
    }
    // One request per option. The first failure ends the loop and leaves the earlier options set;
    // an empty list sends nothing and gives 0.
    for (const std::string& entry : element.GetOption()) {
        std::string url = m_BaseUrl + "vlm_cmd.xml?command=setup%20" +
                          HttpWord(element.GetName()) + "%20option%20" +
                          HttpWord(Quoted(entry));
        if (HttpCommand(url) != 0) {
            EKLOGERR("Failed! Can not setup option[%s] for element[%s]", entry.c_str(),
                     element.GetName().c_str());
            return 1;
        }
    }
    return 0;
}

namespace {

// The HTTP form of "control NAME WORD" and "del NAME".
std::string ControlUrl(const std::string& base, const std::string& name, const char* word)
{
    return base + "vlm_cmd.xml?command=control%20" + HttpWord(name) + "%20" + word;
}

} // namespace

// The common path of play, record, stop and delete. The URL is used over HTTP only, command and
// option over telnet only, so both must describe the same action. Gives 4 for a refused name, 5
// for a failed log-in, else the result of the command.
int VlmMgr::NamedCommand(const std::string& name, VLM_ID_CMD command, VLM_ID_CMD_OPTION option,
                         const std::string& httpUrl)
{
    if (!NameSendable(name))
        return 4;
    if (m_Interface == VLM_INTERFACE_TELNET) {
        if (!IntfTelnet_ConnectToVlm())
            return 5;
        // The command needs only the name; an element made from it has no input, output or
        // options.
        VlmElement element(name);
        return IntfTelnet_ExecCmd(&element, command, option);
    }
    return HttpCommand(httpUrl);
}

namespace {

// A command that reached the server and failed (not a refused name, not a
// failed log-in, which are not logged here).
bool CommandFailed(int rc)
{
    return rc != 0 && rc != 4 && rc != 5;
}

} // namespace

int VlmMgr::VlmPlayElement(std::string name)
{
    VlmLock lock;
    int rc = NamedCommand(name, VLM_CMD_CONTROL, VLM_OPT_PLAY, ControlUrl(m_BaseUrl, name, "play"));
    if (CommandFailed(rc))
        EKLOGERR("Failed! Can not play element[%s]", name.c_str());
    return rc;
}

// With record false the word sent is "norecord", which ends the recording.
int VlmMgr::VlmRecordElement(std::string name, bool record)
{
    VlmLock lock;
    int rc = NamedCommand(name, VLM_CMD_CONTROL, record ? VLM_OPT_RECORD : VLM_OPT_NORECORD,
                          ControlUrl(m_BaseUrl, name, record ? "record" : "norecord"));
    if (CommandFailed(rc))
        EKLOGERR("Failed! Can not record element[%s]", name.c_str());
    return rc;
}

int VlmMgr::VlmStopElement(std::string name)
{
    VlmLock lock;
    int rc = NamedCommand(name, VLM_CMD_CONTROL, VLM_OPT_STOP, ControlUrl(m_BaseUrl, name, "stop"));
    if (CommandFailed(rc) && m_Interface == VLM_INTERFACE_TELNET)
        EKLOGERR("Cannot stop %s, errno: %d", name.c_str(), rc);
    else if (CommandFailed(rc))
        EKLOGERR("Failed! Can not stop element[%s]", name.c_str());
    return rc;
}

// Delete has no option word, so the telnet line is just "del NAME".
int VlmMgr::VlmDelElement(std::string name)
{
    VlmLock lock;
    int rc = NamedCommand(name, VLM_CMD_DEL, VLM_OPT_NONE,
                          m_BaseUrl + "vlm_cmd.xml?command=del%20" + HttpWord(name));
    if (CommandFailed(rc) && m_Interface == VLM_INTERFACE_TELNET)
        EKLOGERR("Cannot delete %s, errno: %d", name.c_str(), rc);
    else if (CommandFailed(rc))
        EKLOGERR("Failed! Can not delete element[%s]", name.c_str());
    return rc;
}

// Fills the element from the server's answer, found by the name it carries. Gives 0, 3 when the
// server has no such element, 4 for a name that cannot be sent, 5 for a failed log-in, 1
// otherwise. Options are added to those already held, so pass an element without any to get the
// server's list alone.
int VlmMgr::VlmGetElement(VlmElement& element)
{
    VlmLock lock;
    if (!NameSendable(element.GetName()))
        return 4;
    if (m_Interface == VLM_INTERFACE_TELNET) {
        if (!IntfTelnet_ConnectToVlm()) {
            EKLOGERR("Failed to get element %s", element.GetName().c_str());
            return 5;
        }
        int rc = IntfTelnet_ExecCmd(&element, VLM_CMD_SHOW, VLM_OPT_NONE);
        // An absent element is an ordinary answer and is not logged.
        if (rc != 0 && rc != 3)
            EKLOGERR("Failed! element name=[%s]", element.GetName().c_str());
        return rc;
    }
    __tag_XML_RESPONSE_STATUS status = XML_RESPONSE_NO_TEXT;
    // This page lists every element of the server; ParseVlmResponse picks out the one wanted.
    std::string url = m_BaseUrl + "vlm.xml";
    if (CurlExec(url.c_str(), nullptr, &status, &element) != 0)
        return 1;
    if (status == XML_RESPONSE_ABSENT)
        return 3;
    return status == XML_RESPONSE_OK ? 0 : 1;
}

// ---------------------------------------------------------------------------
// The media server process

std::string VlmMgr::PortArgument() const
{
    // VlmStart passes this very text and RunsOurServer looks for it, so both must get it from
    // here.
    if (m_Interface == VLM_INTERFACE_TELNET)
        return "--telnet-port=" + itos(m_CtrlPort);
    return "--http-port=" + itos(m_CtrlPort);
}

// A pid file can outlive its process and the number may then belong to another program. The
// process counts as ours only when its command line holds our port argument, and it is asked again
// before signals are sent.
bool VlmMgr::RunsOurServer(int pid) const
{
    if (pid < 1 || !IsProcessAlive(pid))
        return false;
    const std::string wanted = PortArgument();
    // Whole arguments are compared, so a server on port 900 is not taken for one on port 9000.
    for (const std::string& arg : ProcessArguments(pid, SIZE_MAX)) {
        if (arg == wanted)
            return true;
    }
    return false;
}

// True when something listens where a loopback connection would arrive and each such listener
// belongs to the server of the pid file or to this process. A single foreign listener makes it
// false, because the connection might reach that one.
bool VlmMgr::ServerIsOurs()
{
    std::vector<Listener> listeners = ListenersOn(m_CtrlPort);
    int pid = ZUMTReadPidFile(EKSysPath(EK_PATH_VLC_PID));
    std::set<unsigned long> server;
    // When the pid is not our server the set stays empty, and only listeners of this process can
    // pass.
    if (RunsOurServer(pid))
        server = SocketsOf(pid);
    std::set<unsigned long> own = SocketsOf(0);
    bool any = false;
    for (const Listener& listener : listeners) {
        // A listener bound to another address cannot receive a connection to the loopback.
        if (!listener.reachesLoopback)
            continue;
        if (!server.count(listener.inode) && !own.count(listener.inode)) {
            EKLOGERR("Port %d is held by a process that is not our media server: nothing sent.",
                     m_CtrlPort);
            return false;
        }
        any = true;
    }
    // Nothing listening: no connection could be made anyway.
    return any;
}

// True when the process has at least one listener on the control port and all of them are bound to
// the loopback. A wildcard address fails, and so does a process whose sockets cannot be read.
bool VlmMgr::ListensOnLoopbackOnly(int pid)
{
    std::set<unsigned long> held = SocketsOf(pid);
    bool any = false;
    for (const Listener& listener : ListenersOn(m_CtrlPort)) {
        if (!held.count(listener.inode))
            continue;
        if (!listener.loopback)
            return false;
        any = true;
    }
    return any;
}

namespace {

// The settings text on a descriptor that only the server will hold: the
// password never stands on its command line. -1 when none can be made.
int SettingsDescriptor(const std::string& text)
{
    // Close-on-exec keeps the descriptor out of other programs started meanwhile. The server gets
    // it because VlmStart names it to the spawn call.
    int fd = memfd_create("vlm-settings", MFD_CLOEXEC);
    if (fd < 0)
        return -1;
    // A memory file takes a short text whole or not at all.
    if (write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
        close(fd);
        return -1;
    }
    return fd;
}

} // namespace

// Asks with SIGTERM, waits up to about 10 seconds in steps of 100 ms, then sends SIGKILL and waits
// up to about 5 seconds more. Each check tests the pid afresh, so a number taken over by another
// program is not signalled.
void VlmMgr::EndServer(int pid)
{
    if (!RunsOurServer(pid))
        return;
    kill(pid, SIGTERM);
    for (int check = 0; check < kStopProbes * 10 && RunsOurServer(pid); ++check)
        EKSleepMicros(100000);
    if (RunsOurServer(pid)) {
        kill(pid, SIGKILL);
        for (int check = 0; check < 100 && RunsOurServer(pid); ++check)
            EKSleepMicros(50000);
    }
}

// Starts the media server and gives 0 once it answers and listens as it should, else 1. The order
// matters: an old server is ended first, the settings exist before the spawn, and the pid file is
// written before the first probe.
int VlmMgr::VlmStart()
{
    VlmLock lock;
    const char* pidPath = EKSysPath(EK_PATH_VLC_PID);
    // A server of ours that a host before us left running holds the control
    // port: a second one could not bind it, and the pid file would name the
    // one that ended.
    int before = ZUMTReadPidFile(pidPath);
    if (RunsOurServer(before)) {
        EKLOGERR("Stopping the media server %d left running.", before);
        EndServer(before);
    }
    // Every reservation is dropped, so live-view ports can be obtained only after the start.
    VlmReleaseAllPorts(std::set<int>());

    std::string password;
    if (KYVOConfVlcTelnetPasswordGet(password) != 0) {
        EKLOGERR("No media server password.");
        return 1;
    }
    // A line break in the password would begin a further line in the settings text built below.
    if (HasControl(password)) {
        EKLOGERR("The media server password cannot be passed on.");
        return 1;
    }
    // These relative paths fit the media server's own folder, which is handed to the spawn call
    // below.
    std::vector<std::string> argv{"./vlc", "--plugin-path=./modules"};
    int output = -1;
    bool debug = false;
    std::string settings;
    if (m_Interface == VLM_INTERFACE_TELNET) {
        const char* debugPath = EKSysPath(EK_PATH_VLC_DEBUG);
        // Only a plain file of root, that no one else may write, switches on
        // the debug form: its text becomes arguments of the server.
        int fd = open(debugPath, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            struct stat st;
            // The checks are made on the open descriptor, so the file examined is the file read.
            if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == 0 &&
                (st.st_mode & (S_IWGRP | S_IWOTH)) == 0) {
                debug = true;
                char first[128] = {};
                ssize_t got = read(fd, first, sizeof(first) - 1);
                std::string line(first, got > 0 ? static_cast<size_t>(got) : 0);
                // Only the first line counts, within the first 127 bytes, and its words become
                // separate arguments. A file without any gives -vvv instead.
                line = line.substr(0, line.find_first_of("\r\n"));
                std::istringstream words(line);
                std::string word;
                bool any = false;
                while (words >> word) {
                    argv.push_back(word);
                    any = true;
                }
                if (!any)
                    argv.push_back("-vvv");
            }
            close(fd);
        }
        // The stock telnet interface ignores --telnet-host: only its Lua
        // table places it, and that table must name the password too (a
        // Lua text in double quotes reads backslash escapes).
        settings = "[lua]\ntelnet-password=" + password + "\n";
        // Left out in the debug form, where --telnet-host below asks for all addresses instead of
        // the loopback.
        if (!debug)
            settings += "lua-config=telnet={host=" +
                        QuoteBackslashed(std::string(kLoopback) + ":" + itos(m_CtrlPort)) +
                        ",password=" + QuoteBackslashed(password) + "}\n";
        // The port argument is also the mark by which RunsOurServer finds this process later;
        // without it the server could neither be confirmed nor stopped.
        argv.insert(argv.end(), {"--no-stats", "-I", "telnet",
                                 std::string("--telnet-host=") + (debug ? "0.0.0.0" : kLoopback),
                                 PortArgument()});
        if (debug)
            output = OpenDebugLog();
    } else {
        // The HTTP interface refuses every request without a password.
        settings = "[lua]\nhttp-password=" + password + "\n";
        argv.insert(argv.end(), {"--no-stats", "-I", "http",
                                 std::string("--http-host=") + kLoopback, PortArgument()});
    }
    // From here on the debug log may be open too, so the error path has to close it.
    int settingsFd = SettingsDescriptor(settings);
    if (settingsFd < 0) {
        EKLOGERR("Cannot hold the media server settings.");
        if (output >= 0)
            close(output);
        return 1;
    }
    // Opening a descriptor through /proc gives a fresh read position, so the server reads the
    // settings from the start although our write left the position at the end.
    argv.push_back("--config=/proc/self/fd/" + itos(settingsFd));

    int pid = ZUMTSpawnDetached(argv, EKSysPath(EK_PATH_VLC_DIR), output, settingsFd);
    // The child has its own copies by now. Ours are closed whether or not the spawn succeeded.
    close(settingsFd);
    if (output >= 0)
        close(output);
    if (pid < 0) {
        EKLOGERR("VlmStar() failed!");
        return 1;
    }
    // Removing the old entry first lets O_EXCL create a new file, so neither a stale pid nor a
    // link is written through. Over HTTP the probes below need this file, since ServerIsOurs reads
    // the pid from it.
    unlink(pidPath);
    int pidFd = open(pidPath, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (pidFd >= 0) {
        std::string text = itos(pid) + "\n";
        if (write(pidFd, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
            EKLOGERR("Cannot write %s", pidPath);
        close(pidFd);
    }
    bool answered = false;
    // Up to ten probes, with a pause of a second after each one that fails. A probe may itself
    // take some seconds when the server accepts but does not answer.
    for (int probe = 1; probe <= kStartProbes && !answered; ++probe) {
        answered = IsVlmEnabled() != 0;
        if (!answered)
            EKSleepSeconds(1);
    }
    // The debug form is meant to listen on all addresses, so the loopback test applies to the
    // normal form only.
    if (answered && (debug || ListensOnLoopbackOnly(pid)))
        return 0;
    if (answered)
        EKLOGERR("The media server on port %d does not listen on the loopback alone.",
                 m_CtrlPort);
    else
        // A server that never answers is of no use: the one started here goes.
        EKLOGERR("The media server started on port %d never answered.", m_CtrlPort);
    // Both failures end the process and remove its pid file, so that a later start finds nothing
    // left of this one.
    EndServer(pid);
    unlink(pidPath);
    return 1;
}

// Releases the markers except those in keepPorts and ends our server. Gives 0 when it is gone or
// there was none of ours, 1 when it survives even SIGKILL.
int VlmMgr::VlmStop(const std::set<int>& keepPorts)
{
    VlmLock lock;
    VlmReleaseAllPorts(keepPorts);
    const char* pidPath = EKSysPath(EK_PATH_VLC_PID);
    int pid = ZUMTReadPidFile(pidPath);
    // Sent only to a process that carries our port argument; otherwise the probes below just watch
    // the port.
    if (RunsOurServer(pid))
        kill(pid, SIGTERM);
    // Waits up to ten seconds and more for the port to fall silent, which is the usual way out.
    for (int probe = 1; probe <= kStopProbes; ++probe) {
        if (!IsVlmEnabled()) {
            unlink(pidPath);
            return 0;
        }
        EKSleepSeconds(1);
    }
    // Noted before the kill, because afterwards a server just ended and one that never existed
    // look the same.
    bool killed = RunsOurServer(pid);
    if (killed) {
        kill(pid, SIGKILL);
        for (int check = 0; check < 100 && RunsOurServer(pid); ++check)
            EKSleepMicros(50000);
    }
    // Only a process that still runs as our server counts as a failure; the pid file then stays,
    // so that a later stop can find it.
    if (RunsOurServer(pid)) {
        EKLOGERR("VlmStop() failed!");
        return 1;
    }
    // Whatever still answers there is no server of ours: it is left alone.
    if (!killed)
        EKLOGERR("No media server of ours to stop on port %d.", m_CtrlPort);
    unlink(pidPath);
    return 0;
}

// Tells with 1 or 0 whether something answers on the control port. It is the probe of both
// VlmStart and VlmStop.
int VlmMgr::IsVlmEnabled()
{
    VlmLock lock;
    if (m_Interface == VLM_INTERFACE_TELNET) {
        if (m_CtrlPort < 1)
            return 0;
        // A separate socket leaves the session in m_Telnet alone. Connecting is enough: nothing is
        // sent, so no log-in is needed.
        EKSocket probe(kLoopback, m_CtrlPort, kTelnetTimeoutSeconds, false);
        if (probe.BuildConnect() != 0)
            return 0;
        probe.DisConnect();
        return 1;
    }
    std::string url = m_BaseUrl + "vlm.xml";
    // Any completed HTTP exchange counts, also one with an error code, because CurlExec gives 0
    // for it. With null status and element the body is not parsed.
    return CurlExec(url.c_str(), nullptr, nullptr, nullptr) == 0 ? 1 : 0;
}
