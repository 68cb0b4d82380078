/*
 * Plays a camera's HTTP side on a loopback server. Each request reaches Answer, which logs it,
 * takes the first route that matches in the order they were added and sends the bytes of the reply
 * its handler makes. Parameter routes share StoreReply, which works on params_ by the rules of a
 * FakeParamStyle, and LoadDialogue turns recorded exchanges into routes. mutex_ guards the routes,
 * log, store and fallback but is free while a handler runs, so handlers may call the camera. Add
 * narrow routes before wide ones.
 */
#include "support/fakecamera.h"

#include "foundation/ekutils.h"

#include "support/refusingport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

namespace {

// Expects lines ended by a bare LF. A CR already in the text is kept, so "\r\n" would leave as
// "\r\r\n" under FAKE_CRLF.
std::string ConvertLineEnds(const std::string& text, FAKE_LINE_END end)
{
    if (end == FAKE_LF)
        return text;
    const char* with = end == FAKE_CRLF ? "\r\n" : "\r";
    std::string out;
    for (char c : text) {
        if (c == '\n')
            out += with;
        else
            out += c;
    }
    return out;
}

std::string Join(const std::vector<std::string>& lines, FAKE_LINE_END end)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return ConvertLineEnds(text, end);
}

std::string Format(const std::string& format, const std::string& key, const std::string& value)
{
    std::string out;
    // One pass over the format, so a "%v" inside a key or value is not expanded again. Any other
    // percent sign is copied as it stands.
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] == '%' && i + 1 < format.size() && (format[i + 1] == 'k' || format[i + 1] == 'v')) {
            out += format[i + 1] == 'k' ? key : value;
            ++i;
        } else {
            out += format[i];
        }
    }
    return out;
}

} // namespace

FakeReply FakeReply::Ok(const std::string& body, const std::string& contentType)
{
    FakeReply reply;
    reply.body = body;
    reply.headers.push_back({"Content-Type", contentType});
    return reply;
}

FakeReply FakeReply::Status(int status, const std::string& reason)
{
    FakeReply reply;
    reply.statusLine = "HTTP/1.0 " + std::to_string(status) + " " + reason;
    reply.headers.push_back({"Content-Type", "text/html"});
    reply.body = "<html>" + reason + "</html>\n";
    return reply;
}

FakeReply FakeReply::Raw(const std::string& bytes)
{
    FakeReply reply;
    // Bytes sends a non-empty raw text alone, without status line, headers, length or line end
    // conversion. An empty one falls back to an ordinary reply.
    reply.raw = bytes;
    return reply;
}

FakeReply FakeReply::Jpeg(const std::string& bytes)
{
    return Ok(bytes, "image/jpeg");
}

FakeReply FakeReply::Multipart(const std::vector<std::string>& parts, bool withLength,
                               const std::string& partType)
{
    std::vector<FakePart> full;
    for (const std::string& body : parts) {
        FakePart part;
        part.body = body;
        part.type = partType;
        part.withLength = withLength;
        full.push_back(part);
    }
    return Multipart(full);
}

FakeReply FakeReply::Multipart(const std::vector<FakePart>& parts, FAKE_LINE_END partLineEnd)
{
    const std::string eol = partLineEnd == FAKE_LF ? "\n" : partLineEnd == FAKE_CR ? "\r" : "\r\n";
    // No hyphen in the token: parsers end the token at one.
    const std::string boundary = "--ekfakeboundary";
    // The HTTP head keeps CRLF whatever partLineEnd says; only the parts and boundaries vary.
    std::string bytes = "HTTP/1.0 200 OK\r\n"
                        "Content-Type: multipart/x-mixed-replace; boundary=ekfakeboundary\r\n\r\n" +
                        boundary + eol;
    for (const FakePart& part : parts) {
        for (const std::string& line : part.before)
            bytes += line + eol;
        if (!part.type.empty())
            bytes += "Content-Type: " + part.type + eol;
        if (part.withLength)
            bytes += "Content-Length: " + std::to_string(part.body.size()) + eol;
        for (const std::string& line : part.after)
            bytes += line + eol;
        // A boundary follows each part, the last one too, so a reader can end a part that has no
        // length. The line end before it belongs to the boundary and is not counted in
        // Content-Length.
        bytes += eol + part.body + eol + boundary + eol;
    }
    return Raw(bytes);
}

FakeReply& FakeReply::KeepAlive()
{
    // Answer passes this flag to the server. For a raw reply it is the only effect, since Bytes
    // then skips the status line and headers.
    keepAlive = true;
    // Replaces just the eight characters of the version, so the status code and reason stay.
    if (statusLine.compare(0, 9, "HTTP/1.0 ") == 0)
        statusLine.replace(0, 8, "HTTP/1.1");
    headers.push_back({"Connection", "keep-alive"});
    return *this;
}

FakeReply& FakeReply::LineEnd(FAKE_LINE_END end)
{
    lineEnd = end;
    return *this;
}

FakeReply& FakeReply::Header(const std::string& name, const std::string& value)
{
    headers.push_back({name, value});
    return *this;
}

FakeReply& FakeReply::NoContentLength()
{
    contentLength = false;
    return *this;
}

std::string FakeReply::Bytes() const
{
    if (!raw.empty())
        return raw;
    // Converted before it is measured, because Content-Length must count the bytes sent: "a\nb\n"
    // is 4 bytes here but 6 with CRLF.
    std::string wire = ConvertLineEnds(body, lineEnd);
    std::string bytes = statusLine + "\r\n";
    for (const auto& header : headers)
        bytes += header.first + ": " + header.second + "\r\n";
    // A declared length wins over the real size, so a reply can announce more or less than it
    // sends.
    if (declaredLength >= 0)
        bytes += "Content-Length: " + std::to_string(declaredLength) + "\r\n";
    else if (contentLength)
        bytes += "Content-Length: " + std::to_string(wire.size()) + "\r\n";
    return bytes + "\r\n" + wire;
}

std::vector<std::string> FakeQueryItems(const std::string& query)
{
    std::vector<std::string> items;
    // An empty query has no items, but empty pieces within one are kept: "a&&b" gives three and
    // "a&" gives two.
    if (query.empty())
        return items;
    size_t start = 0;
    for (;;) {
        size_t end = query.find('&', start);
        items.push_back(query.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            return items;
        start = end + 1;
    }
}

std::string FakeDecode(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            // Only a percent sign with two hex digits is decoded, so "%2B" becomes "+" (2 * 16 +
            // 11 = 43). A broken or cut escape is copied unchanged.
            out += ' ';
        } else if (text[i] == '%' && i + 2 < text.size() && HexDigitValue(text[i + 1]) >= 0 &&
                   HexDigitValue(text[i + 2]) >= 0) {
            out += static_cast<char>(HexDigitValue(text[i + 1]) * 16 + HexDigitValue(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

namespace {

struct DecodedItem {
    std::string name;
    // Tells "name" from "name=". StoreReply takes the first as a read and the second as a write of
    // an empty value.
    bool hasValue;
    std::string value;
};

// The items of the query, then of a POST's form body, decoded.
std::vector<DecodedItem> DecodedItems(const FakeCameraRequest& request)
{
    std::vector<DecodedItem> items;
    std::vector<std::string> raw = FakeQueryItems(request.query);
    if (request.method == "POST") {
        for (const std::string& item : FakeQueryItems(request.body))
            raw.push_back(item);
    }
    for (const std::string& item : raw) {
        // Split before decoding, so an escaped "=" stays inside its name or value: "a%3Db=c" is
        // the item "a=b" with value "c".
        size_t equals = item.find('=');
        if (equals == std::string::npos)
            items.push_back({FakeDecode(item), false, std::string()});
        else
            items.push_back({FakeDecode(item.substr(0, equals)), true,
                             FakeDecode(item.substr(equals + 1))});
    }
    return items;
}

} // namespace

bool FakeCameraRequest::Item(const std::string& name, std::string* value) const
{
    // The first item of that name wins. One without "=" counts as found with an empty value, and
    // when nothing is found value is left untouched, so callers can preset a default.
    for (const DecodedItem& item : DecodedItems(*this)) {
        if (item.name == name) {
            if (value != nullptr)
                *value = item.value;
            return true;
        }
    }
    return false;
}

FakeCamera::FakeCamera()
{
    fallback_ = FakeReply::Status(404, "Not Found");
    // All requests go to Answer, which looks at routes_ anew each time, so a route added while the
    // server runs takes effect at the next request. The handler holds this, so the object must
    // stay where it is.
    server_.Route("", "", [this](const LoopbackRequest& request) { return Answer(request); });
}

void FakeCamera::Route(const std::string& method, const std::string& path, const FakeReply& reply)
{
    Route(method, path, [reply](const FakeCameraRequest&) { return reply; });
}

void FakeCamera::Route(const std::string& method, const std::string& path, Handler handler)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // With anyQuery set and no item named, only the method and path decide.
    routes_.push_back(
        RouteEntry{method, path, true, std::string(), std::move(handler), std::string(), std::string()});
}

void FakeCamera::RouteQuery(const std::string& method, const std::string& path,
                            const std::string& query, const FakeReply& reply)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // The query is compared whole and undecoded: a route for "a=1&b=2" does not match "b=2&a=1".
    routes_.push_back(RouteEntry{method, path, false, query,
                                 [reply](const FakeCameraRequest&) { return reply; }, std::string(),
                                 std::string()});
}

void FakeCamera::RouteItem(const std::string& method, const std::string& path,
                           const std::string& item, const std::string& value, Handler handler)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // An empty value accepts the item with any value.
    routes_.push_back(RouteEntry{method, path, true, std::string(), std::move(handler), item, value});
}

void FakeCamera::RouteItem(const std::string& method, const std::string& path,
                           const std::string& item, const std::string& value,
                           const FakeReply& reply)
{
    RouteItem(method, path, item, value, [reply](const FakeCameraRequest&) { return reply; });
}

void FakeCamera::SetFallback(const FakeReply& reply)
{
    std::lock_guard<std::mutex> lock(mutex_);
    fallback_ = reply;
}

void FakeCamera::SetParam(const std::string& key, const std::string& value)
{
    std::lock_guard<std::mutex> lock(mutex_);
    params_[key] = value;
}

std::string FakeCamera::Param(const std::string& key) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = params_.find(key);
    // A missing key and an empty value both read as ""; HasParam tells them apart.
    return it == params_.end() ? std::string() : it->second;
}

bool FakeCamera::HasParam(const std::string& key) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return params_.count(key) != 0;
}

void FakeCamera::EraseParam(const std::string& key)
{
    std::lock_guard<std::mutex> lock(mutex_);
    params_.erase(key);
}

std::map<std::string, std::string> FakeCamera::Params() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Returns a copy, so a caller can walk it without the lock while requests change the store.
    return params_;
}

void FakeCamera::ServeStore(const std::string& method, const std::string& path,
                            const FakeParamStyle& style)
{
    // The style is copied into the handler, so the caller's may go away.
    Route(method, path,
          [this, style](const FakeCameraRequest& request) { return StoreReply(request, style); });
}

FakeReply FakeCamera::StoreReply(const FakeCameraRequest& request, const FakeParamStyle& style)
{
    // Works in three steps: find the section and group, carry out the writes, then build the
    // listing. A request that both writes and reads therefore sees its own new values.
    std::vector<DecodedItem> items = DecodedItems(request);
    std::string section;
    std::string group;
    bool listGroup = false;
    if (style.sectionFromPath) {
        // The file name up to its first dot is the section: "/cgi/video.cgi" gives "video".
        size_t slash = request.path.rfind('/');
        section = request.path.substr(slash == std::string::npos ? 0 : slash + 1);
        section = section.substr(0, section.find('.'));
    }
    // A pass of its own, because stored() below needs the section even when that item comes last
    // in the request. A repeated item overrides the earlier one.
    for (const DecodedItem& item : items) {
        if (!style.sectionItem.empty() && item.name == style.sectionItem)
            section = item.value;
        if (!style.groupItem.empty() && item.name == style.groupItem) {
            group = item.value;
            listGroup = true;
        }
    }
    const std::string space = section.empty() ? std::string() : section + ".";
    // Turns a request's name into a store key. With section "video", writeStrip "set_" and
    // keyPrefix "root.", "set_Audio" becomes "video.root.Audio"; a name that already has the
    // prefix does not get it twice.
    auto stored = [&style, &space](std::string key) {
        if (!style.writeStrip.empty() && key.compare(0, style.writeStrip.size(), style.writeStrip) == 0)
            key.erase(0, style.writeStrip.size());
        if (!style.keyPrefix.empty() && key.compare(0, style.keyPrefix.size(), style.keyPrefix) != 0)
            key.insert(0, style.keyPrefix);
        return space + key;
    };

    std::vector<std::string> named;
    for (const DecodedItem& item : items) {
        // Control items are no parameters. Where the style leaves sectionItem or groupItem empty,
        // this also drops nameless items, such as the middle one of "a&&b".
        if (item.name == style.sectionItem || item.name == style.groupItem ||
            style.ignored.count(item.name) != 0)
            continue;
        // A bare name asks for a value. An item with a value is a write, dropped when the style
        // does not store.
        if (!item.hasValue)
            named.push_back(item.name);
        else if (style.stores)
            SetParam(stored(item.name), item.value);
    }

    std::vector<std::string> lines;
    // Taken after the writes above, and as a copy, so the listing needs no lock.
    std::map<std::string, std::string> all = Params();
    if (listGroup) {
        // A group may be named with the prefix the camera keeps ("root.Audio").
        const bool prefixed = group.compare(0, style.keyPrefix.size(), style.keyPrefix) == 0;
        // With keyPrefix "root.", the groups "Audio" and "root.Audio" both start at "root.Audio".
        // The match is on the start of the text, so a key "root.AudioSource.A0" is listed as well.
        const std::string start = space + (prefixed ? group : style.keyPrefix + group);
        for (const auto& entry : all) {
            if (entry.first.compare(0, start.size(), start) == 0)
                lines.push_back(Format(style.format, entry.first.substr(space.size()), entry.second));
        }
    } else if (style.listAll) {
        for (const auto& entry : all) {
            // Without a section the space is empty, and the whole store is listed. The section is
            // cut from the keys shown.
            if (entry.first.compare(0, space.size(), space) == 0)
                lines.push_back(Format(style.format, entry.first.substr(space.size()), entry.second));
        }
    } else {
        for (const std::string& name : named) {
            auto it = all.find(stored(name));
            // An unknown name adds no line; when none is known, the empty-body reply below is
            // sent.
            if (it != all.end())
                lines.push_back(Format(style.format, it->first.substr(space.size()), it->second));
        }
    }
    // Checked only now, so a fixed reply still lets the writes take place.
    if (style.fixedReply)
        return style.reply;
    if (lines.empty())
        return FakeReply::Ok(style.emptyBody).LineEnd(style.lineEnd);
    std::string body;
    // The join text goes between lines only; style.end follows the last one.
    for (size_t i = 0; i < lines.size(); ++i)
        body += (i == 0 ? std::string() : style.join) + lines[i];
    return FakeReply::Ok(body + style.end).LineEnd(style.lineEnd);
}

void FakeCamera::ServeParamReads(const std::string& method, const std::string& path,
                                 const std::string& format, FAKE_LINE_END lineEnd)
{
    FakeParamStyle style;
    // Items with a value are ignored here, so a read route cannot change the store.
    style.stores = false;
    // A request that finds nothing gets an empty body.
    style.emptyBody.clear();
    style.format = format;
    style.lineEnd = lineEnd;
    ServeStore(method, path, style);
}

void FakeCamera::ServeParams(const std::string& method, const std::string& path,
                             const std::string& format, FAKE_LINE_END lineEnd,
                             const std::set<std::string>& ignored)
{
    FakeParamStyle style;
    style.format = format;
    style.lineEnd = lineEnd;
    style.ignored = ignored;
    ServeStore(method, path, style);
}

void FakeCamera::ServeGroupReads(const std::string& method, const std::string& path,
                                 const std::string& groupItem, const std::string& prefix,
                                 const std::string& format, FAKE_LINE_END lineEnd)
{
    FakeParamStyle style;
    style.stores = false;
    style.emptyBody.clear();
    // A request that carries this item lists the keys of the group it names; without it, single
    // names can still be read.
    style.groupItem = groupItem;
    style.keyPrefix = prefix;
    style.format = format;
    style.lineEnd = lineEnd;
    ServeStore(method, path, style);
}

void FakeCamera::ServeParamWrites(const std::string& method, const std::string& path,
                                  const std::set<std::string>& ignored, const FakeReply& reply)
{
    FakeParamStyle style;
    style.ignored = ignored;
    // The answer is the given reply whatever was written.
    style.fixedReply = true;
    style.reply = reply;
    ServeStore(method, path, style);
}

// Reads the file into blocks, gathers the replies of equal targets, then adds one route for each
// target. A ">" line opens an exchange, "<" lines hold its reply, "@" sets the line end and "#"
// starts a comment.
bool FakeCamera::LoadDialogue(const std::string& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return false;
    struct Block {
        std::string method;
        std::string target;
        std::vector<std::string> head;
        std::vector<std::string> body;
        bool inBody = false;
        FAKE_LINE_END end = FAKE_CRLF;
    };
    std::vector<Block> blocks;
    FAKE_LINE_END end = FAKE_CRLF;
    std::string line;
    while (std::getline(in, line)) {
        // The file is read in binary, so a CR from a CRLF file has to be removed here.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // A blank line in the file means nothing; a blank line of a reply is written as a lone
        // "<".
        if (line.empty() || line[0] == '#')
            continue;
        if (line[0] == '@') {
            // Skips the mark and the character after it, so "@ lf" gives "lf". Any word but "lf"
            // and "cr" brings back CRLF, and the choice holds until the next "@" line.
            std::string word = line.size() > 2 ? line.substr(2) : std::string();
            end = word == "lf" ? FAKE_LF : word == "cr" ? FAKE_CR : FAKE_CRLF;
            continue;
        }
        if (line[0] == '>') {
            std::istringstream request(line.substr(1));
            Block block;
            request >> block.method >> block.target;
            block.end = end;
            blocks.push_back(block);
            continue;
        }
        // Reply lines before the first request have no block to go to and are dropped.
        if (line[0] == '<' && !blocks.empty()) {
            Block& block = blocks.back();
            std::string text = line.size() > 2 ? line.substr(2) : std::string();
            // The first empty reply line ends the head; later ones are blank lines of the body.
            if (!block.inBody && text.empty())
                block.inBody = true;
            else if (block.inBody)
                block.body.push_back(text);
            else
                block.head.push_back(text);
            // The line end in force at the last reply line decides, so an "@" line may also stand
            // after the request.
            block.end = end;
        }
    }
    // The replies of each target, in the file's order.
    std::vector<std::pair<std::string, std::vector<FakeReply>>> targets;
    for (const Block& block : blocks) {
        // A request without a reply gets no route, though it still counts for the result at the
        // end.
        if (block.head.empty())
            continue;
        FakeReply reply;
        reply.statusLine = block.head[0];
        // Drops any default headers, so the recorded ones take their place.
        reply.headers.clear();
        for (size_t i = 1; i < block.head.size(); ++i) {
            size_t colon = block.head[i].find(':');
            std::string name = block.head[i].substr(0, colon);
            std::string value = colon == std::string::npos ? std::string() : block.head[i].substr(colon + 1);
            // Bytes writes ": " itself, so the recorded blanks would otherwise be doubled.
            while (!value.empty() && value[0] == ' ')
                value.erase(0, 1);
            reply.headers.push_back({name, value});
        }
        // Kept with LF, because Bytes converts the line ends when the reply is sent.
        reply.body = Join(block.body, FAKE_LF);
        reply.lineEnd = block.end;
        std::string key = block.method + " " + block.target;
        auto it = targets.begin();
        // A target seen before adds its reply to the same list, to be played in turn.
        while (it != targets.end() && it->first != key)
            ++it;
        if (it == targets.end())
            targets.push_back({key, {reply}});
        else
            it->second.push_back(reply);
    }
    for (const auto& target : targets) {
        size_t blank = target.first.find(' ');
        std::string method = target.first.substr(0, blank);
        std::string full = target.first.substr(blank + 1);
        size_t mark = full.find('?');
        std::string path = full.substr(0, mark);
        std::string query = mark == std::string::npos ? std::string() : full.substr(mark + 1);
        // Answer copies the handler for each request, so the counter is shared by pointer or each
        // copy would begin at the first reply. It is atomic because handlers run without mutex_.
        auto turn = std::make_shared<std::atomic<size_t>>(0);
        std::vector<FakeReply> replies = target.second;
        std::lock_guard<std::mutex> lock(mutex_);
        routes_.push_back(RouteEntry{method, path, false, query,
                                     [turn, replies](const FakeCameraRequest&) {
                                         size_t at = turn->fetch_add(1);
                                         // The last reply repeats: with two replies, requests get
                                         // numbers 0, 1, 1 and so on. The list has at least one
                                         // entry, so the subtraction cannot wrap.
                                         return replies[std::min(at, replies.size() - 1)];
                                     },
                                     std::string(), std::string()});
    }
    // False for a file without any request line, as for one that cannot be opened.
    return !blocks.empty();
}

LoopbackHttpReply FakeCamera::Answer(const LoopbackRequest& request)
{
    FakeCameraRequest seen;
    seen.method = request.method;
    seen.target = request.target;
    size_t mark = request.target.find('?');
    // Without "?" mark is npos, and the whole target becomes the path.
    seen.path = request.target.substr(0, mark);
    seen.query = mark == std::string::npos ? std::string() : request.target.substr(mark + 1);
    seen.body = request.body;
    seen.authorization = request.Header("Authorization");
    seen.head = request.head;
    seen.hasHost = request.HasHeader("Host");

    Handler handler;
    FakeReply fallback;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Logged before a route is sought, so unmatched requests show up too. A test that sees the
        // entry cannot yet assume that the handler has run.
        log_.push_back(seen);
        for (const RouteEntry& route : routes_) {
            // An empty method matches any, but the path must be equal in full, without wildcards.
            if (!route.method.empty() && route.method != seen.method)
                continue;
            if (route.path != seen.path)
                continue;
            if (!route.anyQuery && route.query != seen.query)
                continue;
            if (!route.item.empty()) {
                std::string value;
                // The item is compared decoded, unlike the query of a RouteQuery route.
                if (!seen.Item(route.item, &value) ||
                    (!route.itemValue.empty() && value != route.itemValue))
                    continue;
            }
            // Copied out, since another thread may add routes and move the entries once the lock
            // is gone.
            handler = route.handler;
            break;
        }
        fallback = fallback_;
    }
    // Must run after the lock is released: StoreReply calls SetParam and Params, which take mutex_
    // again and would deadlock.
    FakeReply reply = handler ? handler(seen) : fallback;
    LoopbackHttpReply wire;
    wire.raw = reply.Bytes();
    wire.keepAlive = reply.keepAlive;
    return wire;
}

std::vector<FakeCameraRequest> FakeCamera::Requests() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return log_;
}

void FakeCamera::ClearRequests()
{
    std::lock_guard<std::mutex> lock(mutex_);
    log_.clear();
}

bool FakeCamera::WaitForRequests(size_t n, int timeoutMs) const
{
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Counts the entries since the last ClearRequests. The check comes before the
            // deadline, so even a timeout of 0 looks once.
            if (log_.size() >= n)
                return true;
        }
        if (std::chrono::steady_clock::now() >= until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

std::string FakeCamera::DataPath(const std::string& relative)
{
    // The source folder is fixed when the tests are built, so data files are found from any
    // working directory as long as that path is absolute.
    return std::string(EKVANE_SOURCE_DIR) + "/tests/data/" + relative;
}

int FakeCamera::ClosedPort()
{
    return RefusedLoopbackPort();
}
