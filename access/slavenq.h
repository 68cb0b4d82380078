// The registry of remote (slave) recorders of a master (table slavenq) and
// the master's client of a slave's login and logout.
#ifndef EKVANE_ACCESS_SLAVENQ_H
#define EKVANE_ACCESS_SLAVENQ_H

#include "platform/ekabi.h"

#include <list>
#include <string>

struct __tag_DBResult;

// The slave's own status values pass through unchanged; the client sets 3
// itself only when the slave cannot be reached.
enum SLAVE_NQ_CONN_STATUS : int {
    SLAVE_NQ_CONN_UNREACHABLE = 3,
};

// The longest name, address and key that are stored, in bytes.
const size_t EK_SLAVENQ_TEXT_LIMIT = 256;

class SlaveNQ {
public:
    SlaveNQ();
    SlaveNQ(int id, std::string name, std::string ip, int port, std::string key, bool enable);

    int GetId() const { return id; }
    void SetId(int value) { id = value; }
    std::string GetName() const { return name; }
    void SetName(std::string value) { name = std::move(value); }
    std::string GetIP() const { return ip; }
    void SetIP(std::string value) { ip = std::move(value); }
    int GetPort() const { return port; }
    void SetPort(int value) { port = value; }
    // The slave's access key: a secret, never logged.
    std::string GetKey() const { return key; }
    void SetKey(std::string value) { key = std::move(value); }
    bool GetEnable() const { return enable; }
    void SetEnable(bool value) { enable = value; }

    // Cuts name, address and key to their column limit on a character boundary.
    void Validate();
    // The statements; empty when a value cannot be escaped.
    std::string strSqlInsert();
    std::string strSqlUpdate();
    // Inserts a new record (id 0) and takes the database's id: 0 or -1.
    int Save();
    int Update();
    int Delete();
    int PutRowIntoObj(__tag_DBResult* result, unsigned int row);

private:
    int id;
    std::string name;
    std::string ip;
    int port;
    std::string key;
    bool enable;
};

class SlaveNQMgr {
public:
    SlaveNQMgr();

    int Load();
    int GetTotalNumOfSlaveNQ();
    int GetSlaveNQByIdx(int index, SlaveNQ* out);
    int GetSlaveNQById(int id, SlaveNQ* out);
    int UpdateSlaveNQList(SlaveNQ& slave);
    int SaveSlaveNQ(SlaveNQ& slave);
    int EnableSlaveNQById(int id);
    int DisableSlaveNQById(int id);
    int DelSlaveNQById(int id);

    // Logs in to the slave: 0 with the slave's status and session cookie; -1
    // otherwise (an unreachable slave sets status 3 and empties the cookie;
    // a refused or malformed reply leaves both as they were).
    int SendLoginAndGetStatus(SlaveNQ& slave, SLAVE_NQ_CONN_STATUS& status, std::string& cookie);
    // 0 when the slave confirms the logout, -1 otherwise.
    int SendLogout(SlaveNQ& slave);

private:
    std::list<SlaveNQ>::iterator Find(int id);

    std::list<SlaveNQ> slaves;
};

#endif
