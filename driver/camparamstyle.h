// The one read and write road of the vendor drivers' parameter protocols.
// A vendor's protocol is a pair of small policies, CamReadStyle and
// CamWriteStyle, plus its paths; the mechanics (building the request from the
// map in its order, the safety check, the request limits, finding the values
// in the reply) are here, once.
//
//   // AXIS: a group listing, "root." names; writes by GET.
//   static const CamReadStyle kList = {};                  // FindKeyVal, "="
//   CamParamMap params = {{"root.Image.I0.Stream.FPS", ""}};
//   ReadParamsAs(kList, "/axis-cgi/admin/param.cgi?action=list&group=Image.I0", params);
//   WriteParamsAs(CamWriteStyle(), "/axis-cgi/admin/param.cgi?action=update", params);
//
//   // ACTi or Vivotek: the read names every key: path?A&B.
//   CamReadStyle names;
//   names.namesKeys = true;
//   names.emptyMapSends = false;                          // an empty map: 0, no request
//
//   // Sony: "&"-joined pairs; the writes count 6 as success.
//   CamReadStyle inquiry;
//   inquiry.reply.form = CAM_REPLY_PAIRS;
//   CamWriteStyle command;
//   command.sixIsSuccess = true;
//
//   // SparkLAN, D-Link: a POST form, split into several POSTs when long.
//   CamWriteStyle form;
//   form.method = CAM_METHOD_POST;
//   form.splitLong = true;
//
//   // IQeye writes "OidTR" + id; LevelOne group 2 writes without "root.".
//   CamWriteStyle oid;
//   oid.addPrefix = "OidTR";
//
// Outside a CameraAPI the same road takes the sending function itself
// (CamStyleRead, CamStyleWrite), which is how the table tests drive it.
#ifndef EKVANE_DRIVER_CAMPARAMSTYLE_H
#define EKVANE_DRIVER_CAMPARAMSTYLE_H

#include "platform/ekabi.h"

#include "driver/camparams.h"

#include <functional>
#include <string>
#include <vector>

enum CAM_METHOD {
    CAM_METHOD_GET = 0,
    CAM_METHOD_POST = 1,   // the text after the path's first "?" is the form body
};

// One request of a driver by either method; with a reply pointer the body is
// read into it (a POST keeps no body: see CameraAPI::SendHttpPost).
typedef std::function<int(CAM_METHOD method, const std::string& path, std::string* reply)>
    CamSendFn;

enum CAM_REPLY_FORM {
    // Lines of name, separator, value (FindKeyVal: the name is the key or
    // ends with it; the first such line wins).
    CAM_REPLY_LINES = 0,
    // The same, the value cut before its first "&".
    CAM_REPLY_LINES_CUT = 1,
    // key=value pairs joined by "&", in lines ended by LF, CR LF or CR; the
    // pair's name equals the key exactly, the first such pair wins.
    CAM_REPLY_PAIRS = 2,
};

// How values are found in a reply.
struct CamReplyStyle {
    CAM_REPLY_FORM form = CAM_REPLY_LINES;
    const char* separators = "=";   // the separator characters of the LINES forms
    bool missingIsEmpty = false;    // a key the reply lacks reads as "" (a free slot), not 8
};

// How a protocol reads a map of parameters.
struct CamReadStyle {
    CamReplyStyle reply;
    // true: the request names every key of the map (path?A&B, or path&A&B
    // when the path holds a query); false: the path is sent as it stands (a
    // group listing whose group the caller put into the path).
    bool namesKeys = false;
    bool emptyMapSends = true;      // false: an empty map gives 0 without a request
};

// How a protocol writes a map of parameters: path, then "?" or "&" and
// key=value for every entry in map order.
struct CamWriteStyle {
    CAM_METHOD method = CAM_METHOD_GET;
    bool emptyMapSends = true;      // false: an empty map gives 0 without a request
    // A request beyond the client's limit (EK_HTTP_MAX_POST_PATH for a POST,
    // EK_HTTP_MAX_REQUEST_LINE for a GET) goes out as several requests of
    // whole pairs, in map order, the first failure ending the write. Without
    // it such a write is refused with 3 and nothing is sent.
    bool splitLong = false;
    bool sixIsSuccess = false;      // a 6 from the camera counts as written (0)
    const char* stripPrefix = "";   // taken off the front of a key that has it ("root.")
    const char* addPrefix = "";     // put before every key ("OidTR")
};

// The value of key in reply as the style reads it: 0 with value set; -1 with
// value untouched (never -1 with missingIsEmpty: value is then emptied).
int CamReplyFind(const CamReplyStyle& style, const std::string& reply, const std::string& key,
                 std::string& value);
// Every key of the map from the reply in map order; 8 at the first missing
// key (the keys before it updated, it and the later ones not; missing names
// it). 0 when all were found.
int CamParamsFromReplyAs(const CamReplyStyle& style, const std::string& reply, CamParamMap& params,
                         std::string* missing = nullptr);

// The read request of the map; 3 (request unchanged) for an unsafe key.
int CamBuildStyleRead(const CamReadStyle& style, const std::string& path, const CamParamMap& params,
                      std::string& request);
// The write requests of the map: none for an empty map that does not send,
// one, or (splitLong) several. 3 with requests empty for an unsafe key or
// value or a request beyond the limit that may not be split.
int CamBuildStyleWrites(const CamWriteStyle& style, const std::string& path,
                        const CamParamMap& params, std::vector<std::string>& requests);

// Whether the request fits the client's limit for the method.
bool CamRequestFits(CAM_METHOD method, const std::string& request);

// One read: build, one GET with a reply, take the values. A failed request is
// returned unchanged with the map untouched.
int CamStyleRead(const CamGetFn& get, const CamReadStyle& style, const std::string& path,
                 CamParamMap& params, std::string* missing = nullptr);
// One write: build, send each request by the style's method; the first
// failing result is returned (6 as 0 when the style says so).
int CamStyleWrite(const CamSendFn& send, const CamWriteStyle& style, const std::string& path,
                  const CamParamMap& params);

// The list request of several words under one item, as the foreign-preset
// removals send them: CAM_LIST_REPEAT gives path?item=a&item=b, CAM_LIST_COMMA
// gives path?item=a,b. Each word must be a safe value (encode names with
// CamEncode first). Split like a write with splitLong, so nothing is cut. An
// empty list gives no request.
enum CAM_LIST_FORM {
    CAM_LIST_REPEAT = 0,
    CAM_LIST_COMMA = 1,
};
int CamBuildListRequests(CAM_METHOD method, const std::string& path, const std::string& item,
                         const std::vector<std::string>& words, CAM_LIST_FORM form,
                         std::vector<std::string>& requests);

// Sends requests in order by method; the first failing result ends it (6 as
// 0 when sixIsSuccess). 0 for no request.
int CamSendAll(const CamSendFn& send, CAM_METHOD method, const std::vector<std::string>& requests,
               bool sixIsSuccess);

// The writes of a setter that sends several, each built and checked before
// the first goes out: an unsafe key or value ends the setter with 3 and
// nothing sent, never with half the settings on the camera.
//
//   CamWritePlan plan;
//   plan.Add(kWrite, "/adm/set_group.cgi?group=MPEG4", mpeg4, 2);   // 2 s pause after it
//   plan.Add(kWrite, "/adm/set_group.cgi?group=JPEG", jpeg, 2);
//   return plan.Send(HttpSendFn());
class CamWritePlan {
public:
    // The write of the map in the style (CamBuildStyleWrites), followed on
    // success by a pause of settleSeconds. 3 for an unsafe key or value or a
    // request beyond the limit; the plan then sends nothing.
    int Add(const CamWriteStyle& style, const std::string& path, const CamParamMap& params,
            int settleSeconds = 0);
    // One request built by the caller; 3 (and nothing sent) for one beyond
    // the client's limit for the method.
    int AddRequest(CAM_METHOD method, const std::string& request, int settleSeconds = 0,
                   bool sixIsSuccess = false);
    // Sends the writes in order, each one's pause after it; the first failing
    // request ends it with its result and no pause (failed, when not null,
    // then names its write by the order of the Add calls). 3 without a
    // request when an Add failed, 0 for an empty plan.
    int Send(const CamSendFn& send, size_t* failed = nullptr) const;

private:
    struct Step {
        CAM_METHOD method;
        std::vector<std::string> requests;
        int settleSeconds;
        bool sixIsSuccess;
    };
    std::vector<Step> steps_;
    bool ready_ = true;
};

#endif
