/*
 * Maps rows of table pelqua to objects and back, and finds the appliances that show a camera or
 * carry a hardware address. Rows become objects through PutRowIntoObj, both for a single id and
 * for the whole table. Save chooses between insert and update by id alone, so id 0 marks a record
 * that is not stored yet. The lookups read the whole table through PQGetAll and filter copies in
 * memory, so objects a caller already holds do not change with them.
 */
#include "view/pelqua.h"

#include "foundation/ekdb.h"
#include "foundation/ekdbrow.h"
#include "foundation/ekdiag.h"
#include "foundation/eklog.h"
#include "foundation/ekutils.h"

#include <climits>
#include <cstdlib>

namespace {

// Reads leading digits, so "12ab" gives 12 and a piece without digits gives 0. Values outside the
// int range are clamped to its ends rather than wrapped by the cast.
int ReadDecimal(const std::string& piece)
{
    long long value = strtoll(piece.c_str(), nullptr, 10);
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return static_cast<int>(value);
}

} // namespace

Pelqua::Pelqua() : id(0), enabled(false), dhcp(false), layout(PQ_LAYOUT_SIX)
{
    for (int& slot : ch)
        slot = 0;
}

Pelqua::Pelqua(int pqId) : Pelqua()
{
    Load(pqId);
}

int Pelqua::GetCH(int slot) const
{
    if (slot < 0 || slot >= PQ_CHANNELS)
        return -1;
    return ch[slot];
}

void Pelqua::SetCH(int slot, int camId)
{
    if (slot >= 0 && slot < PQ_CHANNELS)
        ch[slot] = camId;
}

std::string Pelqua::GetChListString() const
{
    std::string text;
    for (int slot = 0; slot < PQ_CHANNELS; ++slot) {
        if (slot)
            text += ",";
        text += itos(ch[slot]);
    }
    return text;
}

// Empty pieces are skipped without using up a slot: "5,,7" puts 5 in slot 0 and 7 in slot 1.
// Numbers after the sixth are ignored, and slots past the last number keep their earlier values.
void Pelqua::SetChListString(const std::string& text)
{
    int slot = 0;
    size_t begin = 0;
    while (begin <= text.size() && slot < PQ_CHANNELS) {
        size_t end = text.find(',', begin);
        if (end == std::string::npos)
            end = text.size();
        if (end > begin)
            ch[slot++] = ReadDecimal(text.substr(begin, end - begin));
        // After the last piece this is one past the text size, which ends the loop.
        begin = end + 1;
    }
}

int Pelqua::PutRowIntoObj(__tag_DBResult* result, int row)
{
    id = EKDBFieldInt(result, row, "id");
    // The cast does not check the stored number, so code that loops up to the layout must also
    // stop at PQ_CHANNELS.
    layout = static_cast<PQ_LAYOUT_TYPE>(EKDBFieldInt(result, row, "layout"));
    enabled = EKDBFieldBool(result, row, "enabled");
    dhcp = EKDBFieldBool(result, row, "dhcp");
    ip = EKDBFieldText(result, row, "ip");
    mask = EKDBFieldText(result, row, "mask");
    gateway = EKDBFieldText(result, row, "gateway");
    name = EKDBFieldText(result, row, "name");
    mac = EKDBFieldText(result, row, "mac_addr");
    version = EKDBFieldText(result, row, "version");
    const char* list = KYVODBFetchField(result, row, "channel_list");
    if (list)
        SetChListString(list);
    return 0;
}

// Returns -1 for a failed query and for any other non-zero outcome, but logs only the former. The
// object is untouched in both cases.
int Pelqua::Load(int pqId)
{
    EKDBResultPtr result;
    int row = 0;
    int found = EKDBQueryById("pelqua", pqId, result, row);
    if (found < 0)
        EKLOGERR("Failed to execute sql command.");
    if (found != 0)
        return -1;
    PutRowIntoObj(result.get(), row);
    return 0;
}

bool Pelqua::EscapeTexts(std::string text[6]) const
{
    return EKDBEscapeAll({&ip, &mask, &gateway, &name, &mac, &version}, text);
}

std::string Pelqua::strSqlInsert() const
{
    std::string text[6];
    std::string sql;
    // An empty statement stands for failure. The indexes follow the order in EscapeTexts, 0 for ip
    // up to 5 for version, so a change there must be made in both statements.
    if (!EscapeTexts(text) ||
        EKDBFormat(sql,
                   "INSERT INTO pelqua (id, enabled, dhcp, ip, mask, gateway, name, mac_addr, "
                   "version, channel_list, layout) VALUES (DEFAULT, '%d', '%d', '%s', '%s', "
                   "'%s', '%s', '%s', '%s', '%s', %d) RETURNING id",
                   enabled ? 1 : 0, dhcp ? 1 : 0, text[0].c_str(), text[1].c_str(),
                   text[2].c_str(), text[3].c_str(), text[4].c_str(), text[5].c_str(),
                   GetChListString().c_str(), static_cast<int>(layout)) != 0)
        return std::string();
    return sql;
}

std::string Pelqua::strSqlUpdate() const
{
    std::string text[6];
    std::string sql;
    if (!EscapeTexts(text) ||
        EKDBFormat(sql,
                   "UPDATE pelqua SET enabled = '%d', dhcp = '%d', ip = '%s', mask = '%s', "
                   "gateway = '%s', name = '%s', mac_addr = '%s', version = '%s', "
                   "channel_list = '%s', layout = %d WHERE id = %d ",
                   enabled ? 1 : 0, dhcp ? 1 : 0, text[0].c_str(), text[1].c_str(),
                   text[2].c_str(), text[3].c_str(), text[4].c_str(), text[5].c_str(),
                   GetChListString().c_str(), static_cast<int>(layout), id) != 0)
        return std::string();
    return sql;
}

int Pelqua::InsertByNewId()
{
    int rc = EKDBInsertReturningId(strSqlInsert(), id);
    if (rc == 0)
        return 0;
    EKLOGERR("%s", EKDBInsertFailureText(rc, "Failed to execute sql command"));
    return -1;
}

int Pelqua::Update()
{
    std::string sql = strSqlUpdate();
    // The empty check keeps a statement that could not be built from reaching the database.
    if (sql.empty() || EKDBExecute(sql) != 0) {
        EKLOGERR("Failed to execute sql command");
        return -1;
    }
    return 0;
}

int Pelqua::Save()
{
    // Any non-zero id updates; only a successful insert is written to the event log.
    if (id != 0)
        return Update();
    if (InsertByNewId() != 0)
        return -1;
    EKLog(EK_LOG_PELQUA_ADD, name.c_str(), "", "", "");
    return 0;
}

int Pelqua::Delete()
{
    // Nothing is stored under such an id, so this counts as success and writes no log entry.
    if (id <= 0)
        return 0;
    if (EKDBExecute("DELETE FROM pelqua WHERE id = " + itos(id)) != 0) {
        EKLOGERR("Failed to execute sql command");
        return -1;
    }
    // With the id cleared, a later Save inserts the record as a new row.
    id = 0;
    EKLog(EK_LOG_PELQUA_DELETE, name.c_str(), "", "", "");
    return 0;
}

std::list<Pelqua> PQGetAll()
{
    std::list<Pelqua> list;
    __tag_DBResult* raw = nullptr;
    if (EKDBExecute("SELECT * FROM pelqua WHERE id > 0 ORDER BY id", &raw) != 0) {
        EKLOGERR("Execute failed\n");
        return list;
    }
    EKDBResultPtr result(raw);
    int row = 0;
    while (result && KYVODBFetchRow(result.get(), &row) == 0) {
        // A fresh object for each row keeps the slots of one row from showing up in the next when
        // its channel list is short or null.
        Pelqua pelqua;
        pelqua.PutRowIntoObj(result.get(), row);
        list.push_back(pelqua);
    }
    return list;
}

namespace {

// Only slots below the layout count. Slots that DelCamFromPQ cleared hold 0, so camera id 0
// matches any appliance with such a slot in use.
bool ShowsCamera(const Pelqua& pelqua, int camId)
{
    for (int slot = 0; slot < pelqua.GetLayout(); ++slot) {
        if (slot >= PQ_CHANNELS)
            break;
        if (pelqua.GetCH(slot) == camId)
            return true;
    }
    return false;
}

} // namespace

std::list<int> CheckPQItem(int camId)
{
    std::list<int> ids;
    for (const Pelqua& pelqua : PQGetAll()) {
        if (ShowsCamera(pelqua, camId))
            ids.push_back(pelqua.GetId());
    }
    return ids;
}

int GetPQByMac(MAC_ADDR mac, Pelqua& pelqua)
{
    return GetPQByMac(MacU8ToStr(mac), pelqua);
}

// Compares the text exactly, letter case included. When several records share the value, the one
// with the lowest id wins; without a match the output object is left as it was.
int GetPQByMac(std::string mac, Pelqua& pelqua)
{
    for (const Pelqua& candidate : PQGetAll()) {
        if (candidate.GetMac() == mac) {
            pelqua = candidate;
            return 0;
        }
    }
    return -1;
}

std::list<int> DelCamFromPQ(int camId)
{
    std::list<int> ids;
    for (Pelqua& pelqua : PQGetAll()) {
        if (!ShowsCamera(pelqua, camId))
            continue;
        for (int slot = 0; slot < pelqua.GetLayout() && slot < PQ_CHANNELS; ++slot) {
            if (pelqua.GetCH(slot) == camId)
                pelqua.SetCH(slot, 0);
        }
        // A failed save only leaves this id out of the result; the remaining appliances are still
        // handled.
        if (pelqua.Save() == 0)
            ids.push_back(pelqua.GetId());
    }
    return ids;
}
