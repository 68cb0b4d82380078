// The platform's key and value configuration files, read and written by one
// reader of our own. The format:
//
//   # a comment (also ";"), on a line of its own
//   key=value                 keys before the first section: the file's own keys
//   [vendor*model name]       a section; the name is the text between the brackets,
//                             taken as written ("*" and blanks are part of it)
//   video source = /cgi/mjpg  blanks around key and value are dropped
//   name="  kept blanks  "    a value between double quotes is taken as quoted;
//                             \" and \\ stand for a quote and a backslash there
//
// Lines are ended by LF or CRLF. A line that is neither a comment, a section
// nor holds "=" is ignored, as is a key of blanks alone. A key set twice in
// one section, and a section written twice, keep the value written last.
#ifndef EKVANE_PLATFORM_ZUMTCONF_H
#define EKVANE_PLATFORM_ZUMTCONF_H

#include "platform/ekabi.h"

#include "platform/zumtcontainers.h"

#include <string>
#include <utility>
#include <vector>

// Results below 0.
enum {
    ZUMT_CONF_ERR_FILE = -1,     // the file cannot be read (or written)
    ZUMT_CONF_ERR_SECTION = -2,  // the file has no such section
    ZUMT_CONF_ERR_ARGUMENT = -3, // a null argument, a text the format cannot hold, short memory
};

// Sets the keys and values of the named section into the hash (keys it holds
// already are overwritten, others stay). The number of keys of the section
// (0 for a section without keys), or a negative result above.
int ZUMTFileGetSection(const char* path, const char* section, ZUMTSZHASH** hash);

// One section of a file as ZUMTFileGetSection gives it: its keys in the
// order they first appear, each with the value written last.
struct EKConfSection {
    std::string name;
    std::vector<std::pair<std::string, std::string>> keys;
};

// Every section of the file from one read, each once, in the order of the
// file; for callers that want many sections of one file. The number of
// sections, or a negative result above.
int EKConfFileSections(const char* path, std::vector<EKConfSection>& sections);

// Empties the list and puts the names of the file's sections into it, each
// once, in the order of the file. Their number, or a negative result.
int ZUMTFileEnumSection(const char* path, ZUMTSZLIST** list);

// Copies the value of one of the file's own keys (those before any section)
// into buffer as a zero-terminated text, cut to size - 1 bytes. flags: 0.
// Above 0 (the copied length plus 1) when the key was found; 0 when the file
// has no such key; below 0 when the file cannot be read or an argument is bad.
int ZUMTFileGetKeyValue(const char* path, const char* key, char* buffer, int size, int flags);

// Line forms for ZUMTFileSetKeyValue.
enum {
    ZUMT_KV_LINE_PLAIN = 0,   // key=value (quoted only when the value needs it)
    ZUMT_KV_LINE_QUOTED = 1,  // key="value"
};

// Sets one of the file's own keys: its last line is rewritten in place, or a
// new line is added after the file's own keys; a missing file is created. The
// file is replaced whole (written beside it, then renamed). 0, or -1 when the
// file cannot be read or written or the key or value cannot be written in the
// format (a line end, a key with "=" or beginning with "[", "#" or ";").
int ZUMTFileSetKeyValue(const char* path, const char* key, const char* value, int lineForm);

#endif
