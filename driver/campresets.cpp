/*
 * Applies the shared rules for camera presets: which positions and names are allowed, which stored
 * names belong to the recorder, and how the rest leave the camera. A driver either scans and
 * removes in one pass, or collects the foreign presets and hands them to the removal, which turns
 * them into words, builds the requests and sends them. The functions keep no state; the camera is
 * reached through callbacks the driver supplies.
 */
#include "driver/campresets.h"

#include "driver/camapiutils.h"
#include "driver/camparams.h"
#include "foundation/camapienums.h"
#include "platform/kyvounicode.h"

#include <cstring>

int CamPresetCheckPosition(const CameraCap& cap, int position, int* count)
{
    int presets = 0;
    cap.GetPresetCnt(presets);
    // Written before the checks, so the caller learns the count even when the position is refused.
    if (count != nullptr)
        *count = presets;
    // Tested before the range, so a model without presets gives this result for a negative
    // position too.
    if (presets <= 0)
        return RET_CAMAPI_NOT_POSSIBLE;
    if (position < 0 || position >= presets)
        return RET_CAMAPI_BAD_ARGUMENT;
    return RET_CAMAPI_SUCCESS;
}

int CamPresetCheckName(const std::string& name, int position, size_t maxBytes,
                       const char* forbidden)
{
    int number = -1;
    if (maxBytes != 0 && name.size() > maxBytes)
        return RET_CAMAPI_BAD_ARGUMENT;
    // The name goes out encoded (CamEncode), so only line breaks and NUL,
    // which no camera keeps in a name, are refused here.
    if (name.find_first_of(std::string("\r\n\0", 3)) != std::string::npos)
        return RET_CAMAPI_BAD_ARGUMENT;
    if (forbidden != nullptr && name.find_first_of(forbidden) != std::string::npos)
        return RET_CAMAPI_BAD_ARGUMENT;
    // With position 4, a marker that yields 5 is refused: the name would later be taken for a
    // foreign preset and removed.
    if (!IsKyvoPreset(name, number) || number != position)
        return RET_CAMAPI_BAD_ARGUMENT;
    return RET_CAMAPI_SUCCESS;
}

bool CamPresetIsOwn(const std::string& name, int position)
{
    int number = -1;
    // The platform check reads a C string: a name with a NUL inside is not
    // one the recorder wrote.
    if (name.find('\0') != std::string::npos || !KYVOUnicodeIsUTF8(name.c_str()))
        return false;
    return IsKyvoPreset(name, number) && number == position;
}

int CamPresetScan(int count, const std::function<std::string(int)>& nameAt,
                  const std::function<int(int)>& remove, std::map<int, std::string>& presets,
                  int* removed)
{
    if (removed != nullptr)
        *removed = 0;
    // A count of zero or less runs no turn and succeeds.
    for (int position = 0; position < count; ++position) {
        std::string name = nameAt(position);
        if (name.empty())
            continue;
        if (CamPresetIsOwn(name, position)) {
            presets[position] = name;
            continue;
        }
        // On failure, presets and removed keep what the earlier positions gave; later positions
        // are not looked at.
        int result = remove(position);
        if (result != RET_CAMAPI_SUCCESS)
            return result;
        if (removed != nullptr)
            ++*removed;
    }
    return RET_CAMAPI_SUCCESS;
}

void CamPresetCollect(int count, const std::function<std::string(int)>& nameAt,
                      std::map<int, std::string>& presets, std::vector<CamForeignPreset>& foreign)
{
    for (int position = 0; position < count; ++position) {
        std::string name = nameAt(position);
        if (name.empty())
            continue;
        // The same ownership test as in CamPresetScan, so both shapes agree on what is foreign.
        if (CamPresetIsOwn(name, position))
            presets[position] = name;
        else
            foreign.push_back(CamForeignPreset{position, name});
    }
}

std::string CamPresetNumberWord(const CamForeignPreset& preset)
{
    // Position 0 becomes "1", for cameras that count from one.
    return std::to_string(preset.position + 1);
}

std::string CamPresetPositionWord(const CamForeignPreset& preset)
{
    return std::to_string(preset.position);
}

std::string CamPresetNameWord(const CamForeignPreset& preset)
{
    return CamEncode(preset.name);
}

int CamPresetRemoveForeign(const CamSendFn& send, const CamPresetRemoval& how,
                           const std::vector<CamForeignPreset>& foreign)
{
    if (foreign.empty())
        return RET_CAMAPI_SUCCESS;
    // Calling an empty std::function would throw, so it is refused here.
    if (!how.word)
        return RET_CAMAPI_BAD_ARGUMENT;
    std::vector<std::string> words;
    for (const CamForeignPreset& preset : foreign)
        words.push_back(how.word(preset));
    // Every request is built before the first goes out, so a bad word sends
    // nothing.
    std::vector<std::string> requests;
    if (how.onePerRequest) {
        for (const std::string& word : words) {
            std::vector<std::string> one;
            // Each word gets its own list of one; appending the results keeps the order of
            // foreign.
            int result = CamBuildListRequests(how.method, how.path, how.item, {word}, how.form, one);
            if (result != RET_CAMAPI_SUCCESS)
                return result;
            requests.insert(requests.end(), one.begin(), one.end());
        }
    } else {
        int result = CamBuildListRequests(how.method, how.path, how.item, words, how.form, requests);
        if (result != RET_CAMAPI_SUCCESS)
            return result;
    }
    return CamSendAll(send, how.method, requests, how.sixIsSuccess);
}

std::string CamTextAfterLast(const std::string& text, char delimiter, char closing)
{
    size_t at = text.rfind(delimiter);
    std::string rest = at == std::string::npos ? text : text.substr(at + 1);
    if (closing != 0) {
        // With '=' and ';' the text "a=b=c;d;" first gives "c;d;", then "c;d": only the last
        // closing character and what follows it go.
        size_t end = rest.rfind(closing);
        if (end != std::string::npos)
            rest.erase(end);
    }
    return rest;
}

int CamPresetListRead(const CamSendFn& send, const std::string& path, std::string& reply)
{
    std::string got;
    int result = send(CAM_METHOD_GET, path, &got);
    if (result != RET_CAMAPI_SUCCESS)
        return result;
    if (CamReplyMayBeCut(got))
        return RET_CAMAPI_KEY_MISSING;
    // Assigned only after both checks, so a failure leaves the caller's text as it was.
    reply = got;
    return RET_CAMAPI_SUCCESS;
}
