// The client of the decoder appliance control daemon: one request and one
// reply per call over its local socket, and the address conversions the host
// programs use with it.
#ifndef EKVANE_VIEW_PQCTRLAPI_H
#define EKVANE_VIEW_PQCTRLAPI_H

#include "platform/ekabi.h"

#include <cstddef>
#include <cstdint>
#include <string>

// One search result; the daemon gives its fields, the library copies it whole.
struct PQInfo {
    unsigned char data[144];
};
static_assert(sizeof(PQInfo) == 144, "search result layout shared with the daemon");

// The daemon gives the values; 2 is what the library sets when none was read.
enum PQ_STATUS : int32_t {
    PQ_STATUS_UNKNOWN = 2,
};
enum LOCKSTATUS : int32_t {
    LOCK_STATUS_UNKNOWN = 2,
};

// A hardware address, first byte first.
struct MAC_ADDR {
    unsigned char addr[6];
};

enum PQ_CTRL_CMD : int32_t {
    PQ_CMD_APPLY_NETSET = 0,
    PQ_CMD_SEARCH = 1,
    PQ_CMD_CLEAR_SEARCH = 2,
    PQ_CMD_APPLY_CONFIG = 3,
    PQ_CMD_DISABLE = 4,
    PQ_CMD_ADD = 5,
    PQ_CMD_DEL = 6,
    PQ_CMD_STATUS = 7,
    PQ_CMD_SEARCH_INFO = 8,
    PQ_CMD_SEARCH_COUNT = 9,
    PQ_CMD_NETSET_DONE = 10,
};

// The request and the reply on the socket, in the machine's byte order.
struct PQ_CTRL_REQUEST {
    int32_t command;
    int32_t argument;
};
static_assert(sizeof(PQ_CTRL_REQUEST) == 8, "request layout shared with the daemon");

struct PQ_CTRL_REPLY {
    int32_t result;
    PQInfo info;
    int32_t count;
    uint8_t done;
    uint8_t reserved[3];
    int32_t status;
    int32_t lock;
};
static_assert(offsetof(PQ_CTRL_REPLY, info) == 4, "reply layout shared with the daemon");
static_assert(offsetof(PQ_CTRL_REPLY, count) == 148, "reply layout shared with the daemon");
static_assert(offsetof(PQ_CTRL_REPLY, done) == 152, "reply layout shared with the daemon");
static_assert(offsetof(PQ_CTRL_REPLY, status) == 156, "reply layout shared with the daemon");
static_assert(offsetof(PQ_CTRL_REPLY, lock) == 160, "reply layout shared with the daemon");
static_assert(sizeof(PQ_CTRL_REPLY) == 164, "reply layout shared with the daemon");

const int PQ_CTRL_REPLY_SIZE = 164;
// Connect and each write give up after this long; the whole reply must have
// come within it from the start of the exchange.
const int PQ_CTRL_TIMEOUT_SECONDS = 5;
// ApplyPQNetset polls this often, one second apart.
const int PQ_NETSET_POLLS = 121;

// One exchange: the 8-byte request, then the whole 164-byte reply into reply
// (zeroed first). 0, or -1 (logged). The daemon must run as root or as our
// own user.
int PQCtrlSend(int command, int argument, unsigned char reply[PQ_CTRL_REPLY_SIZE]);

// Each request gives 1 when the exchange failed, else the daemon's result.
int SendPQSrchPacket();
int ClrPQSrchReault();
int AddPQToCtrlDaemon(int pqId);
int DelPQFromCtrlDaemon(int pqId);
int ApplyPQConfig(int pqId);
int ApplyPQDisable(int pqId);
// Applies the network settings and polls until the daemon reports them done:
// 0, the daemon's refusal, or 1 after the last poll or a failed exchange.
int ApplyPQNetset(int pqId);
int GetPQSrchCnt(int& count);
int GetPQSrchInfo(int number, PQInfo& info);
int GetPQStatus(int pqId, PQ_STATUS& status, LOCKSTATUS& lock);

// Whether the decoder appliance function is on: the key ek_pq of the
// defaults file and runpelqua of the settings file both exactly "yes".
bool IsPqFuncEnabled();

// Network byte order; 0 for null or a text that is no address.
uint32_t IPaton(const char* text);
// Dotted decimal, in a buffer that the next call overwrites.
const char* IPntoa(uint32_t address);
// "00:1A:2B:3C:4D:5E".
std::string MacU8ToStr(MAC_ADDR mac);
// Pairs at positions 0, 3, 6...; any separator; a missing pair reads 0.
MAC_ADDR MacStrToU8(std::string text);

#endif
