/*
 * Stores SMS gateways as table rows and keeps a list of them in memory. A provider builds its own
 * INSERT and UPDATE texts from escaped copies of its members, and its id tells whether it has a
 * row: 0 means not saved, and Save and Delete change it along with the table. The manager fills
 * its list from the table when constructed, then searches that list without asking the database
 * again. Rows changed elsewhere therefore do not show up in an existing manager.
 */
#include "notify/smsprovider.h"

#include "foundation/ekdb.h"
#include "foundation/ekdiag.h"
#include "foundation/ekutils.h"

SMSProvider::SMSProvider() : id(0), port(0), templ("http://"), needssl(false) {}

SMSProvider::SMSProvider(std::string name, int port, std::string fullurl, std::string templ,
                         std::string sepchar, bool needssl)
    : id(0), name(std::move(name)), port(port), fullurl(std::move(fullurl)),
      templ(std::move(templ)), sepchar(std::move(sepchar)), needssl(needssl)
{
}

int SMSProvider::PutRowIntoObj(__tag_DBResult* result, unsigned int row)
{
    int r = static_cast<int>(row);
    id = EKDBFieldInt(result, r, "id");
    name = EKDBFieldText(result, r, "name");
    port = EKDBFieldInt(result, r, "port");
    fullurl = EKDBFieldText(result, r, "fullurl");
    templ = EKDBFieldText(result, r, "template");
    sepchar = EKDBFieldText(result, r, "sepchar");
    needssl = EKDBFieldBool(result, r, "needssl");
    return 0;
}

// Fixes the order both statements rely on: out[0] name, out[1] fullurl, out[2] template, out[3]
// sepchar. The port is a number and goes between the first two without escaping.
bool SMSProvider::EscapedTexts(std::string out[4]) const
{
    return EKDBEscapeAll({&name, &fullurl, &templ, &sepchar}, out);
}

// DEFAULT lets the database choose the id and RETURNING hands it back, which is where Save gets it
// from.
std::string SMSProvider::strSqlInsert()
{
    std::string t[4];
    std::string sql;
    if (!EscapedTexts(t) ||
        EKDBFormat(sql,
                   "INSERT INTO %s(id, name, port, fullurl, template, sepchar, needssl) VALUES "
                   "(DEFAULT, '%s', %d, '%s', '%s', '%s', '%d') RETURNING id",
                   gszTableSmsProvider, t[0].c_str(), port, t[1].c_str(), t[2].c_str(),
                   t[3].c_str(), needssl ? 1 : 0) != 0)
        return std::string();
    return sql;
}

std::string SMSProvider::strSqlUpdate()
{
    std::string t[4];
    std::string sql;
    // Never run cut: a cut statement could lose its id restriction.
    if (!EscapedTexts(t) ||
        EKDBFormat(sql,
                   "UPDATE %s SET name = '%s', port = %d, fullurl = '%s', template = '%s', "
                   "sepchar = '%s', needssl = '%d' WHERE id = %d",
                   gszTableSmsProvider, t[0].c_str(), port, t[1].c_str(), t[2].c_str(),
                   t[3].c_str(), needssl ? 1 : 0, id) != 0)
        return std::string();
    return sql;
}

int SMSProvider::Save()
{
    // An object that already has an id has its row; inserting it again would create a second one.
    if (id != 0)
        return -1;
    std::string sql = strSqlInsert();
    __tag_DBResult* raw = nullptr;
    if (sql.empty() || EKDBExecute(sql, &raw) != 0) {
        EKLOGERR_PLAIN("Failed to execute command\n");
        return -1;
    }
    // The smart pointer owns the result from here on, so the early returns below need no release
    // of their own.
    EKDBResultPtr result(raw);
    if (!result || KYVODBNumRows(result.get()) != 1) {
        EKLOGERR_PLAIN("Failed to get result\n");
        return -1;
    }
    int row = 0;
    if (KYVODBFetchRow(result.get(), &row) != 0) {
        EKLOGERR_PLAIN("Failed to get id\n");
        return -1;
    }
    id = EKDBFieldInt(result.get(), row, "id");
    return 0;
}

int SMSProvider::Update()
{
    std::string sql = strSqlUpdate();
    if (sql.empty() || EKDBExecute(sql) != 0) {
        EKLOGERR_PLAIN("Failed to execute command");
        return -1;
    }
    return 0;
}

int SMSProvider::Delete()
{
    // An unsaved provider has no row to delete, so this fails before any SQL is run.
    if (id <= 0)
        return -1;
    if (EKDBExecute(std::string("DELETE FROM ") + gszTableSmsProvider + " WHERE id = " +
                    itos(id)) != 0)
        return -1;
    // Back to the unsaved state, so the same object can be given to Save again. A failed delete
    // keeps the id.
    id = 0;
    return 0;
}

SMSProviderMgr::SMSProviderMgr()
{
    Load();
}

int SMSProviderMgr::Load()
{
    __tag_DBResult* raw = nullptr;
    if (EKDBExecute(std::string("SELECT * FROM ") + gszTableSmsProvider + " ORDER BY " + "id",
                    &raw) != 0)
        return -1;
    EKDBResultPtr result(raw);
    // A null result counts as no rows, and the load still succeeds.
    int rows = result ? KYVODBNumRows(result.get()) : 0;
    for (int i = 0; i < rows; ++i) {
        SMSProvider provider;
        provider.PutRowIntoObj(result.get(), static_cast<unsigned int>(i));
        providers_.push_back(provider);
    }
    return 0;
}

// Hands out a copy, so changing it alters neither the list nor the table. With three entries,
// index 2 is the last one and index 3 gives -1.
int SMSProviderMgr::GetProviderByIdx(int index, SMSProvider* provider) const
{
    if (!provider || providers_.empty())
        return -2;
    if (index < 0 || index >= GetTotalNumOfProvider())
        return -1;
    std::list<SMSProvider>::const_iterator it = providers_.begin();
    std::advance(it, index);
    *provider = *it;
    return 0;
}

int SMSProviderMgr::GetProviderByName(std::string name, SMSProvider* provider) const
{
    if (!provider || providers_.empty())
        return -2;
    for (const SMSProvider& entry : providers_) {
        if (entry.GetName() == name) {
            *provider = entry;
            return 0;
        }
    }
    return -1;
}

int SMSProviderMgr::AddProvider(SMSProvider& provider)
{
    // Saving first matters: the copy put into the list then carries the new id, and so does the
    // caller's object. A provider that already has an id is refused by Save and gives -2.
    if (provider.Save() != 0)
        return -2;
    providers_.push_back(provider);
    return 0;
}

int SMSProviderMgr::DelProviderByName(std::string name)
{
    // Stops at the first entry with the name, so a later one with the same name keeps its row.
    for (SMSProvider& entry : providers_) {
        if (entry.GetName() != name)
            continue;
        int oldId = entry.GetId();
        if (entry.Delete() != 0) {
            EKLOGERR_PLAIN("Delete user %s[%d] failed\n", entry.GetName().c_str(), oldId);
            return -1;
        }
        return 0;
    }
    return 0;
}
