// Decoder appliance records (table pelqua): network settings, name,
// hardware address and six channel slots each holding a camera id.
#ifndef EKVANE_VIEW_PELQUA_H
#define EKVANE_VIEW_PELQUA_H

#include "platform/ekabi.h"

#include "view/pqctrlapi.h"

#include <list>
#include <string>

struct __tag_DBResult;

// Also the count of leading channel slots in use.
enum PQ_LAYOUT_TYPE : int {
    PQ_LAYOUT_SIX = 6,
};

const int PQ_CHANNELS = 6;

class Pelqua {
public:
    Pelqua();
    // Loads the record; a failed load leaves the defaults.
    explicit Pelqua(int id);

    int GetId() const { return id; }
    void SetId(int value) { id = value; }
    bool IsEnabled() const { return enabled; }
    void Enable(bool value) { enabled = value; }
    bool IsDHCP() const { return dhcp; }
    void SetDHCP(bool value) { dhcp = value; }
    PQ_LAYOUT_TYPE GetLayout() const { return layout; }
    void SetLayout(PQ_LAYOUT_TYPE value) { layout = value; }
    // -1 for a slot outside 0 to 5.
    int GetCH(int slot) const;
    void SetCH(int slot, int camId);
    std::string GetIP() const { return ip; }
    void SetIP(std::string value) { ip = std::move(value); }
    std::string GetMask() const { return mask; }
    void SetMask(std::string value) { mask = std::move(value); }
    std::string GetGateway() const { return gateway; }
    void SetGateway(std::string value) { gateway = std::move(value); }
    std::string GetName() const { return name; }
    void SetName(std::string value) { name = std::move(value); }
    std::string GetMac() const { return mac; }
    void SetMac(std::string value) { mac = std::move(value); }
    std::string GetVersion() const { return version; }
    void SetVersion(std::string value) { version = std::move(value); }
    bool IsSaved() const { return id > 0; }
    std::string GetChListString() const;
    void SetChListString(const std::string& text);

    int PutRowIntoObj(__tag_DBResult* result, int row);
    int Load(int id);
    std::string strSqlInsert() const;
    std::string strSqlUpdate() const;
    int InsertByNewId();
    int Update();
    int Save();
    int Delete();

private:
    // ip, mask, gateway, name, mac and version escaped; false when one cannot be.
    bool EscapeTexts(std::string text[6]) const;

    int id;
    int ch[PQ_CHANNELS];
    bool enabled;
    bool dhcp;
    std::string ip;
    std::string mask;
    std::string gateway;
    std::string name;
    std::string mac;
    std::string version;
    PQ_LAYOUT_TYPE layout;
};

std::list<Pelqua> PQGetAll();
// Ids of the appliances that show the camera in one of their used slots.
std::list<int> CheckPQItem(int camId);
int GetPQByMac(MAC_ADDR mac, Pelqua& pelqua);
int GetPQByMac(std::string mac, Pelqua& pelqua);
// Takes the camera out of every appliance; ids of the appliances saved.
std::list<int> DelCamFromPQ(int camId);

#endif
