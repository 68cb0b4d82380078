// The SMS gateways the recorder knows: one row of table smsprovider each, and
// the manager that holds the list loaded at its construction.
#ifndef EKVANE_NOTIFY_SMSPROVIDER_H
#define EKVANE_NOTIFY_SMSPROVIDER_H

#include "platform/ekabi.h"

#include <list>
#include <string>

struct __tag_DBResult;

class SMSProvider {
public:
    // Id 0 (not saved), empty texts, template "http://", port 0, no SSL.
    SMSProvider();
    SMSProvider(std::string name, int port, std::string fullurl, std::string templ,
                std::string sepchar, bool needssl);

    int GetId() const { return id; }
    void SetId(int value) { id = value; }
    std::string GetName() const { return name; }
    void SetName(std::string value) { name = std::move(value); }
    int GetPort() const { return port; }
    std::string GetTemplate() const { return templ; }
    void SetTemplate(std::string value) { templ = std::move(value); }
    std::string GetSepChar() const { return sepchar; }
    bool GetNeedSSL() const { return needssl; }

    // Always 0.
    int PutRowIntoObj(__tag_DBResult* result, unsigned int row);
    // The statements; empty when a text cannot be escaped or the statement
    // would not fit its buffer.
    std::string strSqlInsert();
    std::string strSqlUpdate();
    // Inserts a new provider (id 0 only) and takes the id the database gave.
    int Save();
    int Update();
    int Delete();

private:
    bool EscapedTexts(std::string out[4]) const;

    int id;
    std::string name;
    int port;
    std::string fullurl;
    std::string templ;
    std::string sepchar;
    bool needssl;
};

class SMSProviderMgr {
public:
    // Loads the list; a failed load leaves it empty.
    SMSProviderMgr();

    // Appends the table's rows in id order (a second call appends them again).
    int Load();
    int GetTotalNumOfProvider() const { return static_cast<int>(providers_.size()); }
    // 0; -1 for a position outside the list; -2 for a null record or an
    // empty list.
    int GetProviderByIdx(int index, SMSProvider* provider) const;
    // 0; -1 when no provider has exactly that name (provider untouched); -2
    // for a null record or an empty list.
    int GetProviderByName(std::string name, SMSProvider* provider) const;
    // 0 when saved and appended; -2 when saving failed.
    int AddProvider(SMSProvider& provider);
    // 0 when deleted or when no provider has the name; -1 when the delete
    // failed. The entry stays in the list with id 0.
    int DelProviderByName(std::string name);

private:
    std::list<SMSProvider> providers_;
};

#endif
