// The preset rules that the vendor drivers share. The recorder numbers a
// camera's presets by position, 0 to the model's preset count minus 1, and
// names each one it stores with "kyvo" and that position; a camera preset
// without the marker of its own position is someone else's.
//
// GetPresets comes in two shapes. Removing each foreign preset as the scan
// meets it (CamPresetScan), or collecting first and then removing them all:
//
//   std::vector<CamForeignPreset> foreign;
//   CamPresetCollect(count, nameAt, presets, foreign);
//   CamPresetRemoval how;                       // AXIS: one GET for all
//   how.path = "axis-cgi/com/ptzconfig.cgi?camera=" + channel;
//   how.item = "removeserverpresetno";          // ...&removeserverpresetno=3&removeserverpresetno=4
//   how.word = CamPresetNumberWord;             // position + 1
//   return CamPresetRemoveForeign(HttpSendFn(), how, foreign);
//
// Vivotek: how.method = CAM_METHOD_POST, how.item = "delpos",
// how.word = CamPresetNameWord (the encoded name). Sony: how.form =
// CAM_LIST_COMMA (PresetClear=2,5). One request per preset: how.onePerRequest.
#ifndef EKVANE_DRIVER_CAMPRESETS_H
#define EKVANE_DRIVER_CAMPRESETS_H

#include "platform/ekabi.h"

#include "catalogue/cameracap.h"
#include "driver/camparamstyle.h"

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <vector>

// 7 when the model has no presets, 3 for a position outside 0 to count - 1,
// else 0. count (when not null) receives the model's preset count.
int CamPresetCheckPosition(const CameraCap& cap, int position, int* count = nullptr);

// 3 unless the name carries the marker of its own position, is at most
// maxBytes long (0: no limit), holds none of the forbidden characters (null:
// none) and none of CR, LF and NUL; else 0.
int CamPresetCheckName(const std::string& name, int position, size_t maxBytes,
                       const char* forbidden);

// A camera preset name that is the recorder's own at that position: valid
// UTF-8 and the marker of that position.
bool CamPresetIsOwn(const std::string& name, int position);

// The one GET of a preset listing. 8 with reply untouched when the reply
// filled the limit: a list that may have been cut would read the presets
// after the cut as free slots and a cut name as someone else's preset, which
// the scan would then remove. A failed request gives its result.
int CamPresetListRead(const CamSendFn& send, const std::string& path, std::string& reply);

// The scan of GetPresets. For each position 0 to count - 1: nameAt gives the
// camera's name for it; an empty name is left alone, the recorder's own name
// goes into presets (inserted or overwritten, the map is not emptied), any
// other name is removed with remove(position). The first failing removal ends
// the scan with its result; removed (when not null) counts the removals.
int CamPresetScan(int count, const std::function<std::string(int)>& nameAt,
                  const std::function<int(int)>& remove, std::map<int, std::string>& presets,
                  int* removed = nullptr);

// A camera preset that is not the recorder's.
struct CamForeignPreset {
    int position;
    std::string name;   // as the camera gave it
};

// The scan without removal: for each position 0 to count - 1, an empty name
// is left alone, the recorder's own name goes into presets (inserted or
// overwritten, the map is not emptied), any other is appended to foreign, in
// ascending position. Nothing is sent.
void CamPresetCollect(int count, const std::function<std::string(int)>& nameAt,
                      std::map<int, std::string>& presets, std::vector<CamForeignPreset>& foreign);

// How the foreign presets leave the camera.
struct CamPresetRemoval {
    CAM_METHOD method = CAM_METHOD_GET;
    std::string path;                   // up to the list, e.g. "...ptzconfig.cgi?camera=1"
    std::string item;                   // the list's key, e.g. "removeserverpresetno"
    CAM_LIST_FORM form = CAM_LIST_REPEAT;
    bool onePerRequest = false;         // one request per preset, in position order
    bool sixIsSuccess = false;          // a 6 goes on to the next request
    // The camera's word for a preset; it must be a safe value.
    std::function<std::string(const CamForeignPreset&)> word;
};

// The camera's word for a foreign preset: its number there (position + 1),
// its position itself, its name encoded (CamEncode).
std::string CamPresetNumberWord(const CamForeignPreset& preset);
std::string CamPresetPositionWord(const CamForeignPreset& preset);
std::string CamPresetNameWord(const CamForeignPreset& preset);

// Removes the foreign presets as how says: 0 without a request for none;
// else the requests go out in order (a list too long for one request is
// split, never cut) and the first failing result is returned. 3 with
// nothing sent when a word is unsafe or how has no word function.
int CamPresetRemoveForeign(const CamSendFn& send, const CamPresetRemoval& how,
                           const std::vector<CamForeignPreset>& foreign);

// The part of the text after its last delimiter (the whole text without
// one), cut before the last closing character that follows (0: not cut).
std::string CamTextAfterLast(const std::string& text, char delimiter, char closing = 0);

#endif
