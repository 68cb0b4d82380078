// Stand-in for the maker's LAN search library: a UDP query sent to the
// broadcast address, and a call back for every recorder that answers.
//
// A datagram is a 4-byte packet id in network order followed by one NASINFO
// record (6,940 bytes in all): id 164 carries the query, 166 a reply. Other
// sizes and ids are dropped. The integers of the record travel in the byte
// order of the platform (both ends are the same product); the address at
// offset 6788 is in network order.
#ifndef EKVANE_PLATFORM_VRESK_H
#define EKVANE_PLATFORM_VRESK_H

#include "platform/ekabi.h"

#include <cstddef>
#include <cstdint>

// The reply record. Only the fields named here are used; the rest is kept
// zero by the senders of this stand-in.
struct NASINFO {
    uint8_t reserved0[8];
    char szName[36];         // 8: the host's name, NUL-terminated within the field
    char szIdent[64];        // 44: the host's identity, NUL-terminated within the field
    uint8_t reserved1[6788 - 108];
    uint32_t ipAddress;      // 6788: IPv4 address, network order
    uint8_t reserved2[6856 - 6792];
    uint32_t version;        // 6856: query version (0x01020000)
    uint8_t reserved3[6868 - 6860];
    int32_t type;            // 6868: record type (the query: 1)
    int32_t queryParam;      // 6872: query parameter (120)
    uint8_t reserved4[6928 - 6876];
    int32_t valid;           // 6928: 0 when the record holds no reply
    uint8_t reserved5[6936 - 6932];
};
static_assert(sizeof(NASINFO) == 6936, "NASINFO is 6936 bytes");
static_assert(offsetof(NASINFO, szName) == 8, "name at 8");
static_assert(offsetof(NASINFO, szIdent) == 44, "ident at 44");
static_assert(offsetof(NASINFO, ipAddress) == 6788, "address at 6788");
static_assert(offsetof(NASINFO, version) == 6856, "version at 6856");
static_assert(offsetof(NASINFO, type) == 6868, "type at 6868");
static_assert(offsetof(NASINFO, queryParam) == 6872, "parameter at 6872");
static_assert(offsetof(NASINFO, valid) == 6928, "valid flag at 6928");

const uint32_t VRESK_PKT_QUERY = 164;
const uint32_t VRESK_PKT_REPLY = 166;
const int VRESK_SEARCH_PORT = 9999;
// Size of one datagram: the packet id and the record.
const size_t VRESK_DATAGRAM_SIZE = 4 + sizeof(NASINFO);

typedef void (*VRESK_LOG_FUNC)(int level, const char* text);

struct VRESK_LOG {
    int level;
    VRESK_LOG_FUNC func;
};

// Sets the log record: 0, or -1 for a null record.
int VRESKLogFuncSet(VRESK_LOG* log, int level, VRESK_LOG_FUNC func);
// The library's console logger (standard error).
void VRESKLogDefConsole(int level, const char* text);

struct VRESK_PKT_ID {
    uint32_t sendId;
    uint32_t recvId;
    int sendCount;   // unused by the stand-in
    int flags;
};

const int VRESK_MAX_PKT_IDS = 8;

struct VRESK_PKT_SETTINGS {
    const NASINFO* query;   // the record the query carries
    int idCount;
    VRESK_PKT_ID ids[VRESK_MAX_PKT_IDS];
};

// Registers a pair of packet ids: 0, or -1 (null record, table full).
int VRESKSendPktIDAdd(VRESK_LOG* log, VRESK_PKT_SETTINGS* settings, uint32_t sendId,
                      uint32_t recvId, int sendCount, int flags);

typedef bool (*VRESK_CANCEL_FUNC)();
typedef bool (*VRESK_ACCEPT_FUNC)(const NASINFO* info);
typedef int (*VRESK_REPLY_FUNC)(const NASINFO* info);
typedef int (*VRESK_PROGRESS_FUNC)(unsigned long done, unsigned long total, unsigned long found);

struct VRESK_ENDPOINT {
    char szAddress[16];
    int port;
    // Listening side: seconds to listen (below 1: 5). Sending side: how
    // many times the query is sent, one second apart (below 1: once).
    int param;
    int flags;
    VRESK_CANCEL_FUNC cancel;   // listening side: asked at least every 100 ms
    VRESK_LOG* log;
};

struct VRESK_CALLBACKS {
    int flags;
    VRESK_ACCEPT_FUNC accept;
    VRESK_REPLY_FUNC reply;
    VRESK_PROGRESS_FUNC progress;
};

// Sends the query to the sending endpoint from a socket bound to the
// listening one, and hands every accepted reply to the reply callback until
// the listening time is over or the cancel test says stop. 0 when the search
// ran to its end (or was cancelled), -1 on a bad argument or a socket failure.
int VRESKUDPServer(const VRESK_ENDPOINT* listen, const VRESK_CALLBACKS* callbacks,
                   const VRESK_ENDPOINT* send, const VRESK_PKT_SETTINGS* settings);

// Tests: every search binds to listenAddress:listenPort (0: any port) and
// sends to sendAddress:sendPort instead of the endpoints it is given.
void VRESKRouteSet(const char* listenAddress, int listenPort, const char* sendAddress,
                   int sendPort);
void VRESKRouteClear();

#endif
