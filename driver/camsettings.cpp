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
        if (c <= 0x20 || c == 0x7F || c == '#' || c == '?')
            return RET_CAMAPI_BAD_ARGUMENT;
    }
    // ".." as a whole name between slashes; "live..sdp" is a plain name.
    for (size_t at = text.find(".."); at != std::string::npos; at = text.find("..", at + 1)) {
        if ((at == 0 || text[at - 1] == '/') && (at + 2 == text.size() || text[at + 2] == '/'))
            return RET_CAMAPI_BAD_ARGUMENT;
    }
    const size_t start = text.find_first_not_of('/');
    path = "/" + (start == std::string::npos ? std::string() : text.substr(start));
    return RET_CAMAPI_SUCCESS;
}

int CamPortFromCamera(const std::string& text, int& port)
{
    const int value = CamDecimal(text);
    if (value < 1 || value > 65535)
        return RET_CAMAPI_KEY_MISSING;
    port = value;
    return RET_CAMAPI_SUCCESS;
}

int CamAnyWindowOn(int first, int last, const std::function<int(int, std::string&)>& read,
                   bool& on)
{
    for (int window = first; window <= last; ++window) {
        std::string enabled;
        int result = read(window, enabled);
        if (result == RET_CAMAPI_KEY_MISSING)
            break;
        if (result != RET_CAMAPI_SUCCESS)
            return result;
        if (enabled == "1") {
            on = true;
            return RET_CAMAPI_SUCCESS;
        }
    }
    on = false;
    return RET_CAMAPI_SUCCESS;
}
