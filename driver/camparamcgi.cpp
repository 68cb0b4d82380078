/*
 * Speaks to one parameter script through fixed query strings. A read builds a group listing and
 * hands it to CamStyleRead, an update goes through CamStyleWrite, and a single key is read as a
 * group of its own.
 */
#include "driver/camparamcgi.h"

#include "foundation/camapienums.h"

int CamParamCgiListPath(const std::string& script, const std::string& group, std::string& path)
{
    // Built in a copy, so a refused group leaves path as it was; the "?" is already there, so the
    // group joins with "&".
    std::string list = script + "?action=list";
    int result = CamQueryAddPair(list, "group", group);
    if (result == RET_CAMAPI_SUCCESS)
        path = list;
    return result;
}

std::string CamParamCgiUpdatePath(const std::string& script)
{
    return script + "?action=update";
}

int CamParamCgiRead(const CamGetFn& get, const std::string& script, const std::string& group,
                    CamParamMap& params, std::string* missing)
{
    // The default CamReadStyle would send a request even for an empty map.
    if (params.empty())
        return RET_CAMAPI_SUCCESS;
    std::string path;
    int result = CamParamCgiListPath(script, group, path);
    if (result != RET_CAMAPI_SUCCESS)
        return result;
    return CamStyleRead(get, CamReadStyle(), path, params, missing);
}

int CamParamCgiReadKey(const CamGetFn& get, const std::string& script, const std::string& key,
                       std::string& value)
{
    return CamReadOne(
        [&](CamParamMap& params) { return CamParamCgiRead(get, script, key, params); }, key, value);
}

int CamParamCgiUpdate(const CamSendFn& send, const std::string& script, const CamParamMap& params,
                      const char* stripPrefix)
{
    CamWriteStyle style;
    style.stripPrefix = stripPrefix;
    return CamStyleWrite(send, style, CamParamCgiUpdatePath(script), params);
}
