/*
 * Compares, checks and normalises text that came from a camera or is about to go to one. The
 * functions share no state and hand results back through reference parameters. When a check or
 * read fails, the caller's path, port or on flag stays as it was.
 */
#include "driver/camsettings.h"

#include "foundation/camapienums.h"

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
    // ".." as a whole name between slashes, also with its dots as "%2E" (the
    // camera's server decodes them); "live..sdp" is a plain name.
    std::string dots;
    // The decoded copy serves only the check; the path handed back keeps the camera's own escapes.
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && text[i + 1] == '2' &&
            (text[i + 2] == 'e' || text[i + 2] == 'E')) {
            dots += '.';
            i += 2;
        } else {
            dots += text[i];
        }
    }
    // Stepping by one also tests overlapping pairs. "live..sdp" has its dots at 4 with "e" before
    // them and passes; "%2e%2e/a" becomes "../a" and is refused.
    for (size_t at = dots.find(".."); at != std::string::npos; at = dots.find("..", at + 1)) {
        if ((at == 0 || dots[at - 1] == '/') && (at + 2 == dots.size() || dots[at + 2] == '/'))
            return RET_CAMAPI_BAD_ARGUMENT;
    }
    // Empty text or slashes alone give "/".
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
    // An empty range, first above last, reads nothing and reports none on.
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
