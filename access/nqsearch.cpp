/*
 * Searches the LAN by UDP broadcast and collects the recorders that answer. StartSearch blocks in
 * the library's server and hands it the callbacks: IsAccept filters replies, AddNasinfoToList
 * records new hosts in memory and in the result file, and IsCancelSearch reports the flag that
 * StopSearch sets. Apart from the constructor's parameter all state is static and guarded by
 * m_SearchLock, so every instance shares one search, one path and one host list.
 */
#include "access/nqsearch.h"

#include "foundation/ekdiag.h"
#include "foundation/ekfile.h"
#include "platform/syspaths.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

pthread_mutex_t NQSearch::m_SearchLock = PTHREAD_MUTEX_INITIALIZER;
bool NQSearch::m_blStop = true;
bool NQSearch::m_blRunning = false;
char NQSearch::m_szFilePath[256] = {0};
// Grows for the life of the process; a host found by an earlier search is not written to a later
// search's file.
std::vector<INFO_NQ> NQSearch::m_NasInfoList;

namespace {

const int kRecorderPort = 5000;
const int kQueryVersion = 0x01020000;
const int kQueryType = 1;
const int kQueryParam = 120;
const int kSendCount = 3;

// A text field of the record, read within the field; TAB, CR and LF would
// break the result file's lines and become blanks.
std::string FieldText(const char* field, size_t width)
{
    // strnlen stops at the field's width, since a full field may have no terminator. A name such
    // as My, TAB, NAS comes out as My NAS.
    std::string text(field, strnlen(field, width));
    for (char& c : text) {
        if (c == '\t' || c == '\r' || c == '\n')
            c = ' ';
    }
    return text;
}

// Holds m_SearchLock for a scope; a failed lock is logged under the
// caller's name.
class SearchLock {
public:
    SearchLock(pthread_mutex_t& mutex, const char* function)
        : mutex_(mutex), held_(pthread_mutex_lock(&mutex) == 0)
    {
        if (!held_)
            EKDiagLine(LOG_ERR, __FILE__, __LINE__, function, "Mutex lock failed!");
    }
    ~SearchLock()
    {
        // Unlocking a mutex that this thread does not hold is undefined, hence the test.
        if (held_)
            pthread_mutex_unlock(&mutex_);
    }
    // A copy would unlock the same mutex a second time.
    SearchLock(const SearchLock&) = delete;
    SearchLock& operator=(const SearchLock&) = delete;
    bool Held() const { return held_; }

private:
    pthread_mutex_t& mutex_;
    bool held_;
};

} // namespace

NQSearch::NQSearch(int param) : m_nParam(param) {}

NQSearch::~NQSearch()
{
    // The stop flag is shared, so destroying one instance also asks a search begun by another to
    // end.
    StopSearch();
}

int NQSearch::StartSearch(int fileNumber)
{
    {
        // The scope ends before the server runs: the callbacks take the same lock, which is not
        // recursive, and would block for ever if it were still held here.
        SearchLock lock(m_SearchLock, __func__);
        if (!lock.Held())
            return -1;
        // The path, the stop flag and the list are shared: one search at a time.
        if (m_blRunning) {
            EKLOGERR("A search is running already");
            return -1;
        }
        m_blRunning = true;
        // Cleared at each start, so a StopSearch that came before has no effect on this run.
        m_blStop = false;
        memset(m_szFilePath, 0, sizeof(m_szFilePath));
        snprintf(m_szFilePath, sizeof(m_szFilePath), "%s%d", EKSysPath(EK_PATH_NQSEARCH_PREFIX),
                 fileNumber);
    }

    VRESK_LOG log;
    memset(&log, 0, sizeof(log));
    VRESKLogFuncSet(&log, 1, VRESKLogDefConsole);

    NASINFO query;
    memset(&query, 0, sizeof(query));
    query.version = kQueryVersion;
    query.type = kQueryType;
    query.queryParam = kQueryParam;

    VRESK_PKT_SETTINGS packets;
    memset(&packets, 0, sizeof(packets));
    packets.query = &query;
    // A failure from here on is kept in result instead of returned, so that the running flag is
    // still cleared at the end.
    int result = 0;
    if (VRESKSendPktIDAdd(&log, &packets, VRESK_PKT_QUERY, VRESK_PKT_REPLY, 1, 0) != 0)
        result = -1;

    // The structures point to one another and live on this stack frame, so they must stay in place
    // until the server call returns.
    VRESK_ENDPOINT listen;
    memset(&listen, 0, sizeof(listen));
    snprintf(listen.szAddress, sizeof(listen.szAddress), "%s", "0.0.0.0");
    listen.port = VRESK_SEARCH_PORT;
    listen.param = m_nParam;
    listen.flags = 0;
    listen.cancel = IsCancelSearch;
    listen.log = &log;

    VRESK_CALLBACKS callbacks;
    callbacks.flags = 0;
    callbacks.accept = IsAccept;
    callbacks.reply = AddNasinfoToList;
    callbacks.progress = UpdateProgress;

    VRESK_ENDPOINT broadcast;
    memset(&broadcast, 0, sizeof(broadcast));
    snprintf(broadcast.szAddress, sizeof(broadcast.szAddress), "%s", "255.255.255.255");
    broadcast.port = VRESK_SEARCH_PORT;
    broadcast.param = kSendCount;
    broadcast.flags = 0;
    broadcast.cancel = nullptr;
    broadcast.log = &log;

    if (result == 0 && VRESKUDPServer(&listen, &callbacks, &broadcast, &packets) == -1) {
        EKLOGERR("Server run error! Fail to search!");
        result = -1;
    }

    // Without this reset, after success or failure, every later StartSearch would be refused.
    SearchLock lock(m_SearchLock, __func__);
    if (lock.Held())
        m_blRunning = false;
    return result;
}

// Only sets the flag and does not wait for the search to end. It returns 0 even when the lock
// fails.
int NQSearch::StopSearch()
{
    SearchLock lock(m_SearchLock, __func__);
    if (!lock.Held())
        return 0;
    m_blStop = true;
    return 0;
}

bool NQSearch::IsCancelSearch()
{
    SearchLock lock(m_SearchLock, __func__);
    if (!lock.Held())
        return false;
    return m_blStop;
}

bool NQSearch::IsAccept(const NASINFO* info)
{
    if (!info)
        return false;
    // The query itself goes out as type 1, so our own broadcast, if it is heard on this port, is
    // not taken for a host.
    return info->type == 2 || info->type == 6;
}

int NQSearch::UpdateProgress(unsigned long, unsigned long, unsigned long)
{
    return 1;
}

// Returns 0 for a host written to the file and for a known one; -1 for an invalid record, a failed
// lock or a file error.
int NQSearch::AddNasinfoToList(const NASINFO* info)
{
    if (!info || info->valid == 0)
        return -1;
    INFO_NQ host;
    host.name = FieldText(info->szName, sizeof(info->szName));
    host.ident = FieldText(info->szIdent, sizeof(info->szIdent));
    char address[INET_ADDRSTRLEN];
    in_addr raw;
    // Copied without conversion: inet_ntop expects network byte order, so the record has to hold
    // it that way.
    raw.s_addr = info->ipAddress;
    host.ip = inet_ntop(AF_INET, &raw, address, sizeof(address)) ? address : "";
    host.port = kRecorderPort;

    std::string path;
    {
        // Test and insertion share one hold of the lock, so two replies with one ident cannot both
        // pass. The path is copied out to keep the file work outside the lock.
        SearchLock lock(m_SearchLock, __func__);
        if (!lock.Held())
            return -1;
        if (IsNQDuplicated(host.ident))
            return 0;
        m_NasInfoList.push_back(host);
        path = m_szFilePath;
    }

    int fd = EKOpenOwned(path, O_WRONLY | O_APPEND | O_CREAT, 0644);
    if (fd < 0)
        return -1;
    char line[1024];
    // FieldText removed the tabs from the texts, so the three tabs written here are the line's
    // only separators.
    snprintf(line, sizeof(line), "%s\t%s\t%d\t%s\n", host.name.c_str(), host.ip.c_str(),
             host.port, host.ident.c_str());
    int result = -1;
    // The file lock keeps lines from cooperating writers in other processes from mixing.
    if (flock(fd, LOCK_EX) == 0) {
        if (EKWriteAll(fd, line))
            result = 0;
        flock(fd, LOCK_UN);
    }
    close(fd);
    return result;
}

bool NQSearch::IsNQDuplicated(std::string ident)
{
    for (const INFO_NQ& host : m_NasInfoList) {
        if (host.ident == ident)
            return true;
    }
    return false;
}

int NQSearch::NQCountGet()
{
    SearchLock lock(m_SearchLock, __func__);
    if (!lock.Held())
        return 0;
    return static_cast<int>(m_NasInfoList.size());
}

// The list never shrinks, so a position below an earlier NQCountGet stays valid.
int NQSearch::NQGet(unsigned int position, INFO_NQ* out)
{
    SearchLock lock(m_SearchLock, __func__);
    if (!lock.Held())
        return -1;
    if (!out || position >= m_NasInfoList.size())
        return -1;
    *out = m_NasInfoList[position];
    return 0;
}

// Returns 0 even when the lock fails; out is then left as it was.
int NQSearch::NQAllGet(std::vector<INFO_NQ>& out)
{
    SearchLock lock(m_SearchLock, __func__);
    if (!lock.Held())
        return 0;
    out = m_NasInfoList;
    return 0;
}
