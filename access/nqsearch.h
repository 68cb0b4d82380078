// Search for recorders on the LAN through the platform's search library. The
// hosts found are kept for the whole process and appended, one line each, to
// a result file that other processes read.
#ifndef EKVANE_ACCESS_NQSEARCH_H
#define EKVANE_ACCESS_NQSEARCH_H

#include "platform/ekabi.h"

#include "platform/vresk.h"

#include <pthread.h>
#include <string>
#include <vector>

struct INFO_NQ {
    std::string name;
    std::string ip;
    std::string ident;   // two replies with one ident are one host
    int port;
};

class NQSearch {
public:
    explicit NQSearch(int param);
    ~NQSearch();

    // Runs a search on the caller's thread, appending new hosts to the result
    // file of that number: 0 when it ran to its end, -1 when the lock fails,
    // another search runs or the search library fails.
    int StartSearch(int fileNumber);
    static int StopSearch();

    static bool IsCancelSearch();
    static bool IsAccept(const NASINFO* info);
    static int UpdateProgress(unsigned long done, unsigned long total, unsigned long found);
    static int AddNasinfoToList(const NASINFO* info);
    // Takes no lock: its caller holds m_SearchLock.
    static bool IsNQDuplicated(std::string ident);
    static int NQCountGet();
    static int NQGet(unsigned int position, INFO_NQ* out);
    static int NQAllGet(std::vector<INFO_NQ>& out);

private:
    int m_nParam;

    static pthread_mutex_t m_SearchLock;
    static bool m_blStop;
    static bool m_blRunning;
    static char m_szFilePath[256];
    static std::vector<INFO_NQ> m_NasInfoList;
};

#endif
