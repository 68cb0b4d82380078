// The preset rules that the vendor drivers share. The recorder numbers a
// camera's presets by position, 0 to the model's preset count minus 1, and
// names each one it stores with "kyvo" and that position; a camera preset
// without the marker of its own position is someone else's.
#ifndef EKVANE_DRIVER_CAMPRESETS_H
#define EKVANE_DRIVER_CAMPRESETS_H

#include "catalogue/cameracap.h"

#include <cstddef>
#include <functional>
#include <map>
#include <string>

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

// The scan of GetPresets. For each position 0 to count - 1: nameAt gives the
// camera's name for it; an empty name is left alone, the recorder's own name
// goes into presets (inserted or overwritten, the map is not emptied), any
// other name is removed with remove(position). The first failing removal ends
// the scan with its result; removed (when not null) counts the removals.
int CamPresetScan(int count, const std::function<std::string(int)>& nameAt,
                  const std::function<int(int)>& remove, std::map<int, std::string>& presets,
                  int* removed = nullptr);

// The part of the text after its last delimiter (the whole text without
// one), cut before the last closing character that follows (0: not cut).
std::string CamTextAfterLast(const std::string& text, char delimiter, char closing = 0);

#endif
