/*
 * Keeps the registry of slave recorders in memory and in its database table, and asks a slave over
 * HTTP to log in or out. SlaveNQMgr fills its list from the table when it is constructed; lookups
 * answer from that list, while changes go through the record's own Save, Update or Delete, which
 * build SQL from its fields. Both slave calls take one path: StatusPath builds the request,
 * SendSlaveNQRequest fetches the body, ParseReply turns it into JSON and ReadSuccess judges it.
 * Disabling or deleting a slave tries a logout first, but a failed logout does not stop the
 * change.
 */
#include "access/slavenq.h"

#include "foundation/ekdb.h"
#include "foundation/ekdiag.h"
#include "foundation/ekhttpclient.h"
#include "foundation/ekutils.h"
#include "platform/utf8cut.h"

#include <cstring>
#include <json/json.h>
#include <memory>
#include <sstream>

namespace {

const char* kStatusPath = "ekvane/cgi/get_nqstatus.cgi?action=";
const int kSlaveTimeoutSeconds = 3;
const int kBodyLimit = 8192;
// The replies nest two levels; anything much deeper is refused early.
const int kJsonNestingLimit = 32;

// Gives 0 only after the request went out, the response check passed and at least one byte was
// read, so an empty reply is a failure. body is assigned last and stays as it was on -1.
int SendSlaveNQRequest(const std::string& ip, int port, const std::string& path, std::string& body)
{
    EKHttpClient client(ip, port, path, "", "", kSlaveTimeoutSeconds);
    if (client.SendRequest(EK_HTTP_GET) != 0)
        return -1;
    int status = 0;
    if (client.CheckResponse(status) != 0)
        return -1;
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[kBodyLimit]);
    if (!buffer)
        return -1;
    int read = client.ReadData(buffer.get(), kBodyLimit);
    if (read <= 0)
        return -1;
    // The buffer is not treated as a C string here: the length comes from ReadData, and a NUL
    // inside the body is left for ParseReply to cut at.
    body.assign(buffer.get(), static_cast<size_t>(read));
    return 0;
}

std::string StatusPath(const char* action, SlaveNQ& slave)
{
    // Letters and digits go out as they stand; the slave decodes the rest,
    // and no key can add a parameter or end the request line.
    std::string key = slave.GetKey();
    // Action "login" with key "ab1" ends the path in "?action=login&key=ab1".
    return std::string(kStatusPath) + action + "&key=" + urlEncoding(key);
}

// A member of an object, null when it is absent.
const Json::Value* Member(const Json::Value& object, const char* name)
{
    // jsoncpp's find takes the name as a begin and end pointer and expects an object or null
    // value, so callers check isObject() first. Unlike the non-const operator[], it does not
    // insert a missing member.
    return object.find(name, name + strlen(name));
}

// The body up to its first NUL as a JSON object; false when it is not one.
bool ParseReply(const std::string& body, Json::Value& root)
{
    std::string text(body.c_str());
    Json::CharReaderBuilder builder;
    builder["collectComments"] = true;
    builder["stackLimit"] = kJsonNestingLimit;
    std::string errors;
    // jsoncpp reports bad syntax by returning false but throws when the nesting passes stackLimit;
    // the catch gives both the same result.
    try {
        std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
        if (!reader->parse(text.data(), text.data() + text.size(), &root, &errors))
            return false;
    } catch (const std::exception&) {
        return false;
    }
    // A valid array or bare number is refused too, because the lookups that follow need an object.
    return root.isObject();
}

// "success" as the slave sends it: a number or a boolean, missing meaning
// 0. false in ok for a member of another type.
bool ReadSuccess(const Json::Value& root, bool& ok)
{
    // Two answers come back: ok tells whether the type was acceptable, the return value whether
    // the slave said yes. {} gives ok true and false, a proper refusal; {"success":"1"} gives ok
    // false, a malformed reply.
    const Json::Value* member = Member(root, "success");
    ok = true;
    if (!member)
        return false;
    if (member->isBool())
        return member->asBool();
    if (member->isNumeric())
        return member->asDouble() != 0.0;
    ok = false;
    return false;
}

// "data" of a login reply; false when a member has a type the protocol does
// not give it.
bool ReadLoginData(const Json::Value& root, int& status, std::string& cookie)
{
    // Reset first, so a reply without "data", or with a null one, counts as valid with status 0
    // and an empty cookie.
    status = 0;
    cookie.clear();
    const Json::Value* data = Member(root, "data");
    if (!data || data->isNull())
        return true;
    if (!data->isObject())
        return false;
    const Json::Value* value = Member(*data, "status");
    if (value) {
        if (value->isBool())
            status = value->asBool() ? 1 : 0;
        else if (value->isNumeric() && value->isConvertibleTo(Json::intValue))
            status = value->asInt();
        else
            return false;
    }
    const Json::Value* text = Member(*data, "cookie");
    if (text) {
        if (!text->isString())
            return false;
        cookie = text->asString();
    }
    return true;
}

} // namespace

// Id 0 marks a record that has no row yet; Save accepts only such a record.
SlaveNQ::SlaveNQ() : id(0), port(80), enable(false) {}

SlaveNQ::SlaveNQ(int id_, std::string name_, std::string ip_, int port_, std::string key_,
                 bool enable_)
    : id(id_), name(std::move(name_)), ip(std::move(ip_)), port(port_), key(std::move(key_)),
      enable(enable_)
{
}

void SlaveNQ::Validate()
{
    CutUtf8(name, EK_SLAVENQ_TEXT_LIMIT);
    CutUtf8(ip, EK_SLAVENQ_TEXT_LIMIT);
    CutUtf8(key, EK_SLAVENQ_TEXT_LIMIT);
}

std::string SlaveNQ::strSqlInsert()
{
    // The escaped text goes into separate strings, so the members keep the plain text that is
    // shown and sent to the slave.
    std::string n, i, k, sql;
    if (EKDBEscapeString(name, n) != 0 || EKDBEscapeString(ip, i) != 0 ||
        EKDBEscapeString(key, k) != 0)
        return std::string();
    // DEFAULT lets the database choose the id and RETURNING hands it back for Save to store.
    if (EKDBFormat(sql,
                   "INSERT INTO %s(id, name, ip, port, key, enable) VALUES (DEFAULT, '%s', '%s', "
                   "%d, '%s', '%d') RETURNING id",
                   gszTableSlaveNQ, n.c_str(), i.c_str(), port, k.c_str(), enable ? 1 : 0) != 0)
        return std::string();
    return sql;
}

std::string SlaveNQ::strSqlUpdate()
{
    std::string n, i, k, sql;
    if (EKDBEscapeString(name, n) != 0 || EKDBEscapeString(ip, i) != 0 ||
        EKDBEscapeString(key, k) != 0)
        return std::string();
    if (EKDBFormat(sql,
                   "UPDATE %s SET name = '%s', ip = '%s', port = %d, key = '%s', enable = '%d' "
                   "WHERE id = %d ",
                   gszTableSlaveNQ, n.c_str(), i.c_str(), port, k.c_str(), enable ? 1 : 0,
                   id) != 0)
        return std::string();
    return sql;
}

int SlaveNQ::Save()
{
    // Must run before the statement is built, so that the row and this object hold the same
    // shortened text.
    Validate();
    std::string sql = strSqlInsert();
    if (id != 0)
        return -1;
    // The id member itself receives the new id, so the record can be updated or deleted straight
    // after a successful insert.
    switch (EKDBInsertReturningId(sql, id)) {
    case 0:
        return 0;
    case EK_DB_INSERT_FAILED:
        EKLOGERR("[debug] Failed to execute command\n");
        return -1;
    case EK_DB_INSERT_NO_ROW:
        EKLOGERR("[debug] Failed to get result\n");
        return -1;
    default:
        EKLOGERR("[debug] Failed to get id\n");
        return -1;
    }
}

int SlaveNQ::Update()
{
    Validate();
    std::string sql = strSqlUpdate();
    // An empty statement means that a value could not be escaped; it is never sent.
    if (sql.empty() || EKDBExecute(sql) != 0) {
        EKLOGERR("[debug] Failed to execute command");
        return -1;
    }
    return 0;
}

int SlaveNQ::Delete()
{
    if (id <= 0)
        return -1;
    if (EKDBExecute(std::string("DELETE FROM ") + gszTableSlaveNQ + " WHERE id = " + itos(id)) !=
        0) {
        EKLOGERR("[debug] Unable to delete ID [%d] from db\n", id);
        return -1;
    }
    // Without a row the object counts as new again.
    id = 0;
    return 0;
}

int SlaveNQ::PutRowIntoObj(__tag_DBResult* result, unsigned int row)
{
    int r = static_cast<int>(row);
    id = EKDBFieldInt(result, r, "id");
    name = EKDBFieldText(result, r, "name");
    ip = EKDBFieldText(result, r, "ip");
    port = EKDBFieldInt(result, r, "port");
    key = EKDBFieldText(result, r, "key");
    enable = EKDBFieldBool(result, r, "enable");
    return 0;
}

SlaveNQMgr::SlaveNQMgr()
{
    Load();
}

int SlaveNQMgr::Load()
{
    __tag_DBResult* raw = nullptr;
    // Ordering by id fixes the positions that GetSlaveNQByIdx counts; slaves saved later are
    // appended at the end.
    if (EKDBExecute(std::string("SELECT * FROM ") + gszTableSlaveNQ + " ORDER BY id", &raw) != 0) {
        EKLOGERR("[debug] Execute failed\n");
        return -1;
    }
    EKDBResultPtr result(raw);
    int row = 0;
    // A fetch result of 0 means that row now names a row to read; any other value ends the loop.
    while (result && KYVODBFetchRow(result.get(), &row) == 0) {
        SlaveNQ slave;
        slave.PutRowIntoObj(result.get(), static_cast<unsigned int>(row));
        slaves.push_back(slave);
    }
    return 0;
}

std::list<SlaveNQ>::iterator SlaveNQMgr::Find(int id)
{
    for (auto it = slaves.begin(); it != slaves.end(); ++it) {
        if (it->GetId() == id)
            return it;
    }
    return slaves.end();
}

int SlaveNQMgr::GetTotalNumOfSlaveNQ()
{
    return static_cast<int>(slaves.size());
}

int SlaveNQMgr::GetSlaveNQByIdx(int index, SlaveNQ* out)
{
    // Tested before the index, so an empty registry gives -2 whatever the index is. With three
    // slaves, 0 to 2 are valid and 3 gives -1.
    if (!out || slaves.empty())
        return -2;
    if (index < 0 || index >= GetTotalNumOfSlaveNQ())
        return -1;
    auto it = slaves.begin();
    std::advance(it, index);
    *out = *it;
    return 0;
}

// An id that is not in the list also gives 0 and leaves *out untouched, so callers have to look at
// the id in *out to tell a hit.
int SlaveNQMgr::GetSlaveNQById(int id, SlaveNQ* out)
{
    if (!out || slaves.empty())
        return -2;
    auto it = Find(id);
    if (it != slaves.end())
        *out = *it;
    return 0;
}

// Replaces the copy in the list only; SaveSlaveNQ writes the row.
int SlaveNQMgr::UpdateSlaveNQList(SlaveNQ& slave)
{
    auto it = Find(slave.GetId());
    if (it == slaves.end())
        return -1;
    *it = slave;
    return 0;
}

int SlaveNQMgr::SaveSlaveNQ(SlaveNQ& slave)
{
    // A new record joins the list only after its insert, when it already carries its database id.
    // Otherwise -1 means an id that the list does not hold, and -2 a failed write.
    if (slave.GetId() == 0) {
        if (slave.Save() != 0)
            return -2;
        slaves.push_back(slave);
        return 0;
    }
    if (UpdateSlaveNQList(slave) != 0)
        return -1;
    return slave.Update() == 0 ? 0 : -2;
}

int SlaveNQMgr::EnableSlaveNQById(int id)
{
    auto it = Find(id);
    // An unknown id counts as done, here and in the disable and delete calls.
    if (it == slaves.end())
        return 0;
    it->SetEnable(true);
    if (it->Update() != 0) {
        EKLOGERR("[debug] Enable user %s[%d] failed\n", it->GetName().c_str(), it->GetId());
        return -1;
    }
    return 0;
}

int SlaveNQMgr::DisableSlaveNQById(int id)
{
    auto it = Find(id);
    if (it == slaves.end())
        return 0;
    if (SendLogout(*it) < 0)
        EKLOGERR("Send logout failed [%d].", id);
    it->SetEnable(false);
    if (it->Update() != 0) {
        EKLOGERR("[debug] Disable user %s[%d] failed\n", it->GetName().c_str(), it->GetId());
        return -1;
    }
    return 0;
}

int SlaveNQMgr::DelSlaveNQById(int id)
{
    auto it = Find(id);
    if (it == slaves.end())
        return 0;
    if (SendLogout(*it) < 0)
        EKLOGERR("Send logout failed [%d].", id);
    // The row goes first and the list entry only after that succeeded, so a refused delete leaves
    // the slave listed. Delete keeps the id on failure, which the log line relies on.
    if (it->Delete() != 0) {
        EKLOGERR("[debug] Delete user %s[%d] failed\n", it->GetName().c_str(), it->GetId());
        return -1;
    }
    slaves.erase(it);
    return 0;
}

int SlaveNQMgr::SendLoginAndGetStatus(SlaveNQ& slave, SLAVE_NQ_CONN_STATUS& status,
                                      std::string& cookie)
{
    std::string body;
    if (SendSlaveNQRequest(slave.GetIP(), slave.GetPort(), StatusPath("login", slave), body) !=
        0) {
        status = SLAVE_NQ_CONN_UNREACHABLE;
        cookie.clear();
        return -1;
    }
    Json::Value root;
    // Starts false, so a body that does not parse and a "success" of the wrong type share the
    // error branch below.
    bool typed = false;
    bool success = false;
    if (ParseReply(body, root))
        success = ReadSuccess(root, typed);
    if (!typed) {
        EKLOGERR("parse error");
        return -1;
    }
    if (!success)
        return -1;
    // Read into locals first, so that a reply whose cookie is malformed cannot leave the caller
    // with a new status and an old cookie.
    int newStatus = 0;
    std::string newCookie;
    if (!ReadLoginData(root, newStatus, newCookie)) {
        EKLOGERR("parse error");
        return -1;
    }
    status = static_cast<SLAVE_NQ_CONN_STATUS>(newStatus);
    cookie = newCookie;
    return 0;
}

int SlaveNQMgr::SendLogout(SlaveNQ& slave)
{
    std::string body;
    if (SendSlaveNQRequest(slave.GetIP(), slave.GetPort(), StatusPath("logout", slave), body) != 0)
        return -1;
    Json::Value root;
    if (!ParseReply(body, root))
        return -1;
    bool typed = false;
    bool success = ReadSuccess(root, typed);
    // A reply without "success" is well typed but not a confirmation, so it gives -1.
    return typed && success ? 0 : -1;
}
