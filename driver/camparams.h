// The parameter mechanics that the vendor drivers share: building a request
// that names parameters or writes them, reading their values back from a
// "name=value" reply in map order, and the read, compare, write and settle
// pattern of the settings writes. A vendor file supplies only its paths,
// separators and keys.
//
//   CamParamMap params = {{"VIDEO_FPS_NUM", ""}, {"VIDEO_RESOLUTION", ""}};
//   std::string request;
//   CamBuildParamRead("/cgi-bin/cmd/encoder", params, request);
//   // request: "/cgi-bin/cmd/encoder?VIDEO_FPS_NUM&VIDEO_RESOLUTION"
//
// Request safety lives here and only here. Every key and value that goes into
// a query passes CamWordIsSafe (the query builders below check it and answer 3
// with nothing built); the recorder's stream words and the channel pass
// CamCheckRecorderWords at the top of the operation that uses them; a text the
// camera takes percent-encoded (a preset name) goes in through
// CamQueryAddEncoded or CamEncode. A vendor file adds no checks of its own.
//
//   if (CamCheckRecorderWords({resolution, frameRate, quality, channel}) != 0)
//       return RET_CAMAPI_BAD_ARGUMENT;
//   CamQueryAddEncoded(request, "setserverpresetname", name);   // "kyvo2+Gate"
#ifndef EKVANE_DRIVER_CAMPARAMS_H
#define EKVANE_DRIVER_CAMPARAMS_H

#include "platform/ekabi.h"

#include <functional>
#include <initializer_list>
#include <cstddef>
#include <map>
#include <string>

// Parameter name to value, in byte-wise order of the names: the order in which
// every request names them.
typedef std::map<std::string, std::string> CamParamMap;

// One GET of a driver: with a reply pointer the body is read into it.
typedef std::function<int(const std::string& path, std::string* reply)> CamGetFn;

// Whether a value may go into a query as it stands: no blank, no control byte
// (below 0x20, and 0x7F), no "&", "#" or "?". Those would end the request
// line, add a parameter, or cut the query short. The empty value is safe.
bool CamWordIsSafe(const std::string& word);
// A key: what CamWordIsSafe allows, without "=" (which would turn a read of a
// name into a write).
bool CamKeyIsSafe(const std::string& key);

// Whether a recorder word (resolution, frame rate, quality, snapshot
// resolution, channel) holds only ASCII letters, digits, "." and the
// characters of extra (null: none). The empty word ("keep the stored one") is
// safe.
bool CamRecorderWordIsSafe(const std::string& word, const char* extra = nullptr);
// 3 when any of the words is not a safe recorder word, else 0.
int CamCheckRecorderWords(std::initializer_list<std::string> words, const char* extra = nullptr);

// The text percent-encoded as the cameras take names: ASCII letters and
// digits stay, white space becomes "+", every other byte "%" and two
// upper-case hex digits (urlEncoding). The result is always a safe value.
std::string CamEncode(const std::string& text);

// Appends "?" (when the query holds none yet) or "&", then the key, or the
// key, "=" and the value. 3 with the query unchanged when the key or the value
// is unsafe.
int CamQueryAddKey(std::string& query, const std::string& key);
int CamQueryAddPair(std::string& query, const std::string& key, const std::string& value);
// As CamQueryAddPair with the value CamEncode(text): any text is accepted.
int CamQueryAddEncoded(std::string& query, const std::string& key, const std::string& text);

// path followed by every key (read) or every key=value (write) of the map in
// its order. 0, or 3 with request unchanged when a word is unsafe.
int CamBuildParamRead(const std::string& path, const CamParamMap& params, std::string& request);
int CamBuildParamWrite(const std::string& path, const CamParamMap& params, std::string& request);

// The bytes of a reply body that a driver keeps (CameraAPI::SendHttpGet);
// the rest of a longer reply is cut off.
const size_t CAM_REPLY_LIMIT = 8192;
// Whether a reply filled the limit, so that it may have been cut.
bool CamReplyMayBeCut(const std::string& reply);
// The reply without a last line that the limit may have cut: for a reply
// that filled the limit, everything after its last line end is dropped (a
// "kyvo12" cut to "kyvo1" must not read as "kyvo1"); any other reply as it
// is. The parameter reads below take values only from what this leaves.
std::string CamReplyWholeLines(const std::string& reply);

// Every key of the map, in order, takes its value from the reply (FindKeyVal
// with the separators). 8 at the first missing key: the keys before it hold
// the camera's values, it and the later ones keep theirs; missing (when not
// null) then names it. 0 when all were found.
int CamParamsFromReply(const std::string& reply, CamParamMap& params, const char* separators,
                       std::string* missing = nullptr);

// One GET of request, then CamParamsFromReply. A failed request is returned
// unchanged with the map untouched.
int CamReadParams(const CamGetFn& get, const std::string& request, CamParamMap& params,
                  const char* separators, std::string* missing = nullptr);

// One key through a driver's map read: value takes the key's value on 0 and
// stays untouched on any failure; the read's result.
int CamReadOne(const std::function<int(CamParamMap&)>& read, const std::string& key,
               std::string& value);

// Puts every value of wanted into current; true when one of them differed or
// was not there.
bool CamParamsMerge(CamParamMap& current, const CamParamMap& wanted);

// The settings write of most drivers: read the keys of wanted, merge wanted
// in, write the whole set in one request only when something differs, then
// pause settleSeconds for the camera to apply it. The first failing step's
// result is returned; written (when not null) tells whether a write went out.
int CamUpdateParams(const std::function<int(CamParamMap&)>& read,
                    const std::function<int(CamParamMap&)>& write, const CamParamMap& wanted,
                    int settleSeconds, bool* written = nullptr);

// A camera value read as a decimal integer: blanks skipped, an optional sign,
// the leading digits; 0 without digits, the int limits for values beyond them.
int CamDecimal(const std::string& text);

// The pause a camera needs after a settings write, through the clock seam.
void CamSettle(int seconds);

#endif
