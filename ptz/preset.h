// The recorder's list of each camera's PTZ presets (table preset). Renaming
// or deleting a preset carries the change into the camera's patrols in the
// same statement text.
#ifndef EKVANE_PTZ_PRESET_H
#define EKVANE_PTZ_PRESET_H

#include "platform/ekabi.h"

#include <map>
#include <string>

// Each gives 0, -1 when its statement fails, -2 for a camera id below 1 or
// a negative position.
int PresetAdd(int camId, int position, std::string name);
// Renames the preset when the camera has exactly one row for the position,
// adds it when it has none; the rename's or the add's result.
int PresetSet(int camId, int position, std::string name);
int PresetRename(int camId, int position, std::string name);
// Empties the map and fills it with the camera's presets; 0 or -1.
int PresetGetAll(int camId, std::map<int, std::string>& presets);
int PresetDelete(int camId, int position);
// Deletes the camera's patrols, their stops and its presets together: 0 only
// when all went; -1 leaves them all; -2 for a camera id below 1.
int PresetDeleteAll(int camId);

#endif
