// The recorder's general settings: the central management switch, mode and
// key (the one row of table ekgeneric), and the decoder appliance switch of
// the system configuration file.
#ifndef EKVANE_ACCESS_EKGENERIC_H
#define EKVANE_ACCESS_EKGENERIC_H

#include "platform/ekabi.h"

#include <string>

struct __tag_DBResult;

// Stored as the integer it is given, without a check.
enum GENERIC_CENTRAL_MODE : int {
    GENERIC_CENTRAL_MODE_NONE = 0,
    GENERIC_CENTRAL_MODE_MASTER = 1,
    GENERIC_CENTRAL_MODE_SLAVE = 2,
};

// The longest central key that is stored, in bytes.
const size_t EK_GENERIC_KEY_LIMIT = 256;

class EKGeneric {
public:
    EKGeneric(GENERIC_CENTRAL_MODE mode, std::string key);

    bool GetCentralEnable() const { return centralEnable; }
    void SetCentralEnable(bool enable) { centralEnable = enable; }
    GENERIC_CENTRAL_MODE GetCentralMode() const { return centralMode; }
    void SetCentralMode(GENERIC_CENTRAL_MODE mode) { centralMode = mode; }
    // The key is a secret of the installation: never logged.
    std::string GetCentralKey() const { return centralKey; }
    void SetCentralKey(std::string key) { centralKey = std::move(key); }

    void PutRowIntoClassMember(__tag_DBResult* result, unsigned int row);
    // Cuts the key to its column limit, on a character boundary.
    void Validate();
    // Reads the row: 0; -1 when the statement fails or the table has no row
    // (the record then keeps its values).
    int Reload();
    // Replaces the row in one statement text, so a failed insert keeps the
    // old row: 0 or -1.
    int Save();

    bool GetPQEnableFromKyvoInfo();
    int SetPQEnableToKyvoInfo(bool enable);

private:
    bool centralEnable;
    GENERIC_CENTRAL_MODE centralMode;
    std::string centralKey;
};

#endif
