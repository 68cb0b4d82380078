#include "driver/camsettings.h"

#include "driver/camapienums.h"

bool CamTakeValue(CamParamMap& set, const std::string& key, const std::string& wanted)
{
    std::string& value = set[key];
    if (value == wanted)
        return false;
    value = wanted;
    return true;
}

int CamPathFromCamera(const std::string& text, std::string& path)
{
    for (unsigned char c : text) {
        if (c <= 0x20 || c == 0x7F)
            return RET_CAMAPI_BAD_ARGUMENT;
    }
    const size_t start = text.find_first_not_of('/');
    path = "/" + (start == std::string::npos ? std::string() : text.substr(start));
    return RET_CAMAPI_SUCCESS;
}
