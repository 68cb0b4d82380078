/*
 * Finds network cameras through UPnP discovery and keeps a list of those the camera API factory
 * can drive. StartSearch opens the UPnP library and sends search passes until the total time is
 * spent; StopSearch closes the library and must run before another start. Each answer or
 * announcement reaches CallbackHandler on a library thread, which checks that the location points
 * back at its sender, downloads the description, parses it and lets AddDevice add or replace a
 * record. One mutex guards the state, the list and the fetch times, and it is released during the
 * download.
 */
#include "catalogue/camsearch.h"

#include "driver/camapifactory.h"
#include "foundation/ekchunkedreader.h"
#include "foundation/ekdiag.h"
#include "foundation/hostcheck.h"
#include "platform/ekclock.h"
#include "platform/kyvonet.h"
#include "platform/syslogsink.h"
#include "platform/zumtnet.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/select.h>
#include <strings.h>
#include <sys/socket.h>
#include <syslog.h>
#include <unistd.h>

namespace {

const char kSearchTarget[] = "upnp:rootdevice";

// Holds the mutex for one scope.
class MutexHold {
public:
    // The mutex is created with default attributes and is not recursive, so a method that runs
    // under a hold, such as SendAsyncSearch, AddDevice or MayFetch, must not take it again.
    explicit MutexHold(pthread_mutex_t& m) : mutex(m) { pthread_mutex_lock(&mutex); }
    ~MutexHold() { pthread_mutex_unlock(&mutex); }
    MutexHold(const MutexHold&) = delete;
    MutexHold& operator=(const MutexHold&) = delete;

private:
    pthread_mutex_t& mutex;
};

std::string Lower(std::string text)
{
    // The cast matters: tolower is undefined for a negative char, which a byte above 127 can be.
    for (char& c : text)
        c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string Upper(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    return text;
}

bool IsDigitAt(const std::string& text, size_t pos)
{
    // The bound check comes first, so a position past the end is simply no digit.
    return pos < text.size() && isdigit(static_cast<unsigned char>(text[pos]));
}

bool EndsWith(const std::string& text, const std::string& tail)
{
    // The size test keeps the subtraction from wrapping when the tail is longer than the text.
    return text.size() >= tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Panasonic lists regional variants (a trailing "A", "CN" or "CE" behind the
// number) under the base model.
void RenamePanasonic(std::string& model)
{
    size_t n = model.size();
    // The digit in front is required so that a model whose own name ends in these letters is kept:
    // "X100CN" becomes "X100", while "XYCN" stays as it is.
    if (n >= 2 && model[n - 1] == 'A' && IsDigitAt(model, n - 2)) {
        model.erase(n - 1);
    } else if (n >= 3 && (EndsWith(model, "CN") || EndsWith(model, "CE")) &&
               IsDigitAt(model, n - 3)) {
        model.erase(n - 2);
    }
}

// ACTi devices report "ACM4200-..." where the catalogue says "ACM-4200". A
// name with no "-", or fewer than three characters before it, is kept.
void RenameACTi(std::string& model)
{
    if (model.compare(0, 3, "TCM") == 0)
        return;
    size_t dash = model.find('-');
    if (dash == std::string::npos || dash < 3)
        return;
    // For "ACM4200-X" the dash is at 7: the erase leaves "ACM4200" and the insert makes
    // "ACM-4200".
    model.erase(dash);
    model.insert(3, "-");
}

bool IsHex(const std::string& text)
{
    // An empty text passes, so callers check the length themselves.
    for (char c : text) {
        if (!isxdigit(static_cast<unsigned char>(c)))
            return false;
    }
    return true;
}

// Closes a descriptor on every return.
struct FdOwner {
    // Holds -1 when socket() failed; the destructor then closes nothing.
    int fd;
    explicit FdOwner(int f) : fd(f) {}
    ~FdOwner()
    {
        if (fd >= 0)
            close(fd);
    }
    FdOwner(const FdOwner&) = delete;
    FdOwner& operator=(const FdOwner&) = delete;
};

// The port and path behind the host of an "http://" location whose host
// IsLocationFromSender checked. False when the port is no number 1-65535.
bool LocationPortAndPath(const std::string& url, int& port, std::string& path)
{
    // Relies on the earlier check: the scheme is present in some letter case, and an opening
    // bracket has its closing one. Behind the host, ":8080/d.xml" gives port 8080 and path
    // "/d.xml"; nothing at all gives port 80 and "/".
    size_t at = strlen("http://");
    if (at < url.size() && url[at] == '[')
        at = url.find(']', at) + 1;
    else
        at = url.find_first_of(":/", at);
    port = 80;
    path = "/";
    if (at == std::string::npos || at >= url.size())
        return true;
    size_t slash = url.find('/', at);
    if (url[at] == ':') {
        std::string digits = url.substr(at + 1, slash == std::string::npos ? std::string::npos
                                                                           : slash - at - 1);
        // Five digits at most keep atoi within int; the range test below then refuses values such
        // as 70000.
        if (digits.empty() || digits.size() > 5 ||
            !std::all_of(digits.begin(), digits.end(),
                         [](char c) { return isdigit(static_cast<unsigned char>(c)) != 0; }))
            return false;
        port = atoi(digits.c_str());
        if (port < 1 || port > 65535)
            return false;
    }
    if (slash != std::string::npos)
        path = url.substr(slash);
    // The path is copied into the request line, where a line break would start a header field of
    // the sender's choosing.
    return path.find_first_of("\r\n") == std::string::npos && path.size() < 1024;
}

// Whether the head (status line and fields) names the chunked encoding.
bool IsChunked(const std::string& head)
{
    static const char kField[] = "transfer-encoding:";
    const size_t fieldLength = sizeof kField - 1;
    // Starts at the first line break, so the status line is skipped and only fields are compared.
    size_t at = head.find('\n');
    while (at != std::string::npos) {
        size_t next = head.find('\n', at + 1);
        // The last field has no line break behind it, because the caller cuts the head before the
        // blank line; it then runs to the end of the text.
        std::string line = head.substr(at + 1, next == std::string::npos ? std::string::npos
                                                                         : next - at - 1);
        if (line.size() > fieldLength && strncasecmp(line.c_str(), kField, fieldLength) == 0 &&
            strcasestr(line.c_str() + fieldLength, "chunked") != nullptr)
            return true;
        at = next;
    }
    return false;
}

} // namespace

CamSearchUPNP::CamSearchUPNP(int seconds)
    : state(STATE_IDLE), totalSeconds(seconds), elapsedSeconds(0), fullReported(false),
      clientHandle(0)
{
    if (pthread_mutex_init(&mutex, nullptr) != 0)
        printf("Mutex lock init failed\n");
}

CamSearchUPNP::~CamSearchUPNP()
{
    // The library holds this object as its callback cookie, so it has to be unregistered before
    // the members go. Without a search this only returns -1.
    StopSearch();
    // A callback may still hold the mutex: wait for it to let go.
    if (pthread_mutex_trylock(&mutex) != 0)
        pthread_mutex_lock(&mutex);
    pthread_mutex_unlock(&mutex);
    if (pthread_mutex_destroy(&mutex) != 0)
        printf("Mutex lock destroy failed\n");
}

int CamSearchUPNP::StartSearch()
{
    if (pthread_mutex_lock(&mutex) != 0) {
        printf("Mutex lock initialize failed!\n");
        return -1;
    }
    // A search that has run out of time is STATE_DONE, not idle, and still owns the library;
    // StopSearch has to come first.
    if (state != STATE_IDLE) {
        pthread_mutex_unlock(&mutex);
        return -1;
    }
    std::string ip;
    bool haveIP = GetActiveIP(ip) == 0;
    // Without an active card the library is given a null address and picks the interface itself.
    if (StartLibrary(haveIP ? ip.c_str() : nullptr) != 0) {
        pthread_mutex_unlock(&mutex);
        return -1;
    }
    // Set before the first pass is sent, because SendAsyncSearch refuses any other state. The
    // mutex is still held, so an early callback waits until the setup is complete.
    state = STATE_SEARCHING;
    fullReported = false;
    // Forgetting the fetch times lets a new search read every location again at once. The camera
    // list itself is not emptied here.
    lastFetch.clear();
    // If this pass cannot be sent, the state becomes STATE_DONE and the start still returns 0;
    // IsRunning then tells the caller.
    SendAsyncSearch();
    pthread_mutex_unlock(&mutex);
    return 0;
}

int CamSearchUPNP::StartLibrary(const char* ip)
{
    // The library makes its sockets without close-on-exec; the programs the
    // library starts are not given them (zumtexec.h).
    if (!SearchDescriptorsFit()) {
        EKLOGERR("Camera search refused: its descriptors would not all be below FD_SETSIZE (%d)",
                 FD_SETSIZE);
        return -1;
    }
    int rc = UpnpInit(ip, kLocalPort);
    if (rc != UPNP_E_SUCCESS) {
        printf("UpnpInit() Error: %d\n", rc);
        // Already initialised means another search owns the library.
        if (rc != UPNP_E_INIT)
            UpnpFinish();
        return -1;
    }
    // Passing this as the cookie is how the static CallbackHandler finds its object again.
    rc = UpnpRegisterClient(CallbackHandler, this, &clientHandle);
    if (rc != UPNP_E_SUCCESS) {
        printf("Error registering CallbackHandler: %d\n", rc);
        // Undoes UpnpInit, since the state stays idle and StopSearch would return before closing
        // anything.
        UpnpFinish();
        return -1;
    }
    return 0;
}

// Sends the next pass of the search, or ends the search when the time is used up. The caller holds
// the mutex. Each pass ends in a timeout event, which calls this again: were kPassSeconds 10, a
// total of 25 would give passes of 10, 10 and 5 seconds, and the fourth call would set STATE_DONE.
int CamSearchUPNP::SendAsyncSearch()
{
    if (totalSeconds <= elapsedSeconds || state != STATE_SEARCHING) {
        state = STATE_DONE;
        return -1;
    }
    int seconds = totalSeconds - elapsedSeconds;
    if (seconds > kPassSeconds)
        seconds = kPassSeconds;
    int rc = UpnpSearchAsync(clientHandle, seconds, kSearchTarget, this);
    if (rc != UPNP_E_SUCCESS) {
        state = STATE_DONE;
        return -1;
    }
    // Counted when the pass is sent, not when it ends, so the following call already sees the time
    // as spent.
    elapsedSeconds += seconds;
    return 0;
}

int CamSearchUPNP::StopSearch()
{
    pthread_mutex_lock(&mutex);
    if (state == STATE_IDLE) {
        pthread_mutex_unlock(&mutex);
        return -1;
    }
    // Set under the mutex before the library is closed: a second stop returns early, late
    // callbacks drop their event, and a download in progress gives up at its next turn.
    state = STATE_IDLE;
    UpnpClient_Handle handle = clientHandle;
    pthread_mutex_unlock(&mutex);
    // Unregistering waits for the library's threads, which may be waiting
    // for the mutex: it must be free by now.
    UpnpUnRegisterClient(handle);
    // Comes after the unregistering, which needs the library still initialised.
    UpnpFinish();
    return 0;
}

// Tells whether kSearchDescriptors further descriptors would all lie below FD_SETSIZE. An fd_set
// has no room for a higher number, and using one with select() writes outside the set.
bool CamSearchUPNP::SearchDescriptorsFit()
{
    // The lowest free descriptors are the ones the library would get.
    int probe[kSearchDescriptors];
    int made = 0;
    bool fit = true;
    int first = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (first >= 0) {
        probe[made++] = first;
        while (made < kSearchDescriptors) {
            // Duplicates take the lowest free number. The probes stay open until the end, so each
            // turn has to take another number instead of getting the same one back.
            int fd = fcntl(first, F_DUPFD_CLOEXEC, 0);
            if (fd < 0)
                break;
            probe[made++] = fd;
        }
    }
    // Out of descriptors counts as not fitting, too.
    if (made < kSearchDescriptors)
        fit = false;
    for (int i = 0; i < made; ++i) {
        // The limit itself is already too high: with FD_SETSIZE 1024 the last usable descriptor is
        // 1023.
        if (probe[i] >= FD_SETSIZE)
            fit = false;
        close(probe[i]);
    }
    return fit;
}

bool CamSearchUPNP::IsRunning()
{
    MutexHold hold(mutex);
    return state == STATE_SEARCHING;
}

int CamSearchUPNP::CamCountGet()
{
    // Only a snapshot: callbacks may add cameras before the caller goes on to CamGet, so CamAllGet
    // is the way to a consistent list.
    MutexHold hold(mutex);
    return static_cast<int>(cameras.size());
}

int CamSearchUPNP::CamGet(unsigned int index, INFO_CAM* out)
{
    MutexHold hold(mutex);
    // The index follows the order in which cameras were first added; a replaced record keeps its
    // place.
    if (out == nullptr || index >= cameras.size())
        return -1;
    auto it = cameras.begin();
    std::advance(it, index);
    *out = *it;
    return 0;
}

int CamSearchUPNP::CamAllGet(std::list<INFO_CAM>& out)
{
    MutexHold hold(mutex);
    // Copied under the mutex, so the caller can walk its own list while the search goes on.
    out = cameras;
    return 0;
}

int CamSearchUPNP::GetActiveIP(std::string& ip)
{
    ZUMT_NET_IF_INFO entries[8];
    // Only the count is used from this call; it bounds the card numbers tried below.
    int count = ZUMTNetGetInterfaceInfo(entries, 8, ZUMT_NET_SELECT_IPV4);
    if (count < 0) {
        char text[128];
        snprintf(text, sizeof(text), "%s:%d Failed to get the number of network cards",
                 "camsearch", __LINE__);
        EKPlatformSyslog(LOG_ERR, text);
        return -1;
    }
    for (int i = 0; i < count; ++i) {
        KYVO_NET_CARD card;
        // The first card that can be read and has a nonzero status wins, and later ones are not
        // looked at.
        if (KYVONetGetCard1(i, 0, &card) == 1 && card.status != 0) {
            ip = card.szIP;
            return 0;
        }
    }
    return -1;
}

// Runs on the library's threads, several of which may be in here at once. The mutex is taken in
// short holds around the shared members and let go for the download and the parsing; otherwise one
// slow device would block the other callbacks and the callers of the list.
int CamSearchUPNP::CallbackHandler(Upnp_EventType type, const void* event, void* cookie)
{
    CamSearchUPNP* self = static_cast<CamSearchUPNP*>(cookie);
    if (self == nullptr)
        return -1;
    switch (type) {
    case UPNP_DISCOVERY_SEARCH_RESULT:
    case UPNP_DISCOVERY_ADVERTISEMENT_ALIVE: {
        {
            MutexHold hold(self->mutex);
            // Checked before anything else, so that events after the end or a stop cost no
            // download.
            if (self->state != STATE_SEARCHING)
                return -1;
        }
        if (event == nullptr)
            return -1;
        const UpnpDiscovery* discovery = static_cast<const UpnpDiscovery*>(event);
        int err = UpnpDiscovery_get_ErrCode(discovery);
        if (err != UPNP_E_SUCCESS) {
            printf("Error in Discovery Callback -- %d\n", err);
            return -1;
        }
        const char* location = UpnpDiscovery_get_Location_cstr(discovery);
        const sockaddr_storage* sender = UpnpDiscovery_get_DestAddr(discovery);
        // Any host of the LAN may announce; it may not make us fetch from
        // another host, this one included.
        if (!IsLocationFromSender(location, sender))
            return -1;
        std::string from = SenderIP(sender);
        {
            MutexHold hold(self->mutex);
            // Asked only after the sender check, so refused locations take no room in lastFetch.
            if (from.empty() || !self->MayFetch(location))
                return -1;
        }
        std::string body;
        if (self->FetchDescription(location, sender, body) != 0)
            return -1;
        IXML_Document* doc = ixmlParseBuffer(body.c_str());
        if (doc != nullptr) {
            MutexHold hold(self->mutex);
            // A stop during the download leaves the list alone.
            if (self->state != STATE_IDLE)
                self->AddDevice(doc, from);
            ixmlDocument_free(doc);
        }
        return 0;
    }
    case UPNP_DISCOVERY_SEARCH_TIMEOUT: {
        // Checked and sent under one hold: a stop in between must not be
        // turned into "done" by a late timeout.
        MutexHold hold(self->mutex);
        if (self->state != STATE_SEARCHING)
            return -1;
        self->SendAsyncSearch();
        return 0;
    }
    default: {
        MutexHold hold(self->mutex);
        return self->state == STATE_SEARCHING ? 0 : -1;
    }
    }
}

// Gives the text of the first element with the tag, in document order. On failure, which includes
// an empty element, value is left untouched; AddDevice relies on this when a device names no
// maker.
int CamSearchUPNP::GetFirstDocumentItem(IXML_Document* doc, std::string tag, std::string& value)
{
    if (doc == nullptr) {
        printf("Invalid parameter\n");
        return -1;
    }
    IXML_NodeList* nodes = ixmlDocument_getElementsByTagName(doc, tag.c_str());
    if (nodes == nullptr)
        return -1;
    int rc = -1;
    // The text of an element is a node of its own, the first child, not the value of the element.
    IXML_Node* element = ixmlNodeList_item(nodes, 0);
    IXML_Node* child = element != nullptr ? ixmlNode_getFirstChild(element) : nullptr;
    const char* text = child != nullptr ? ixmlNode_getNodeValue(child) : nullptr;
    if (text != nullptr) {
        value = text;
        rc = 0;
    }
    // The text has been copied into value by now; the nodes themselves belong to the document.
    ixmlNodeList_free(nodes);
    return rc;
}

// Turns a description into a camera record, and returns 0 only when the list was changed. The
// caller holds the mutex. Nothing is stored until every check has passed, so a refused description
// leaves the list as it was.
int CamSearchUPNP::AddDevice(IXML_Document* doc, const std::string& from)
{
    in6_addr any;
    // Only tests that the sender is a numeric address, which also refuses the empty text SenderIP
    // gives on failure. The larger IPv6 type serves as the buffer for both families.
    if (inet_pton(AF_INET, from.c_str(), &any) != 1 && inet_pton(AF_INET6, from.c_str(), &any) != 1)
        return -1;
    INFO_CAM cam;
    GetFirstDocumentItem(doc, "manufacturer", cam.vendor);
    // The vendor is compared as the device sent it, since CheckSupportedCamera sets the common
    // spelling only later.
    if (GetFirstDocumentItem(doc, cam.vendor == "IQinVision" ? "modelName" : "modelNumber",
                             cam.model) != 0)
        return -1;
    // Y-cam devices leave the maker out and name themselves in the model.
    if (cam.vendor.empty() && cam.model.compare(0, 5, "Y-CAM") == 0 && cam.model.size() > 6) {
        cam.vendor = "Y-CAM";
        // Drops the five letters and the separator behind them: "Y-CAM X1" leaves "X1". The size
        // test above ensures that something remains.
        cam.model = cam.model.substr(6);
    }
    // May rewrite vendor and model, so the vendor tests below and the comparison with known
    // records see the catalogue spelling.
    if (!CheckSupportedCamera(cam.vendor, cam.model))
        return -1;

    std::string udn;
    if (GetFirstDocumentItem(doc, "UDN", udn) != 0)
        return -1;
    if (cam.vendor.find("ACTi") != std::string::npos)
        cam.mac = "N/A";
    else
        cam.mac = MacFromUdn(udn, cam.vendor == "Y-CAM");

    // The camera is where the announcement came from: a presentation URL
    // naming another host (a database on localhost, another machine) would
    // send the user's requests and credentials there.
    std::string url;
    std::string host;
    if (GetFirstDocumentItem(doc, "presentationURL", url) != 0)
        return -1;
    // The host has to be well formed but is not kept; of the presentation URL only the port goes
    // into the record.
    if (ParsePresentURL(url, host, cam.port) != 0 || !IsValidHost(host))
        return -1;
    if (cam.port < 1 || cam.port > 65535) {
        printf("Presentation port %d of %s refused\n", cam.port, from.c_str());
        return -1;
    }
    cam.ip = from;

    // One record per address and port: a host that names a new device on
    // every fetch replaces its own record.
    for (INFO_CAM& known : cameras) {
        if (known.ip != cam.ip || known.port != cam.port)
            continue;
        // An identical record counts as no change, as when a device is read again after the
        // refetch time.
        if (known.vendor == cam.vendor && known.model == cam.model && known.mac == cam.mac)
            return -1;
        known = cam;
        return 0;
    }
    // Reached only by a new address and port, so known cameras can still be updated when the list
    // is full.
    if (cameras.size() >= kMaxCameras) {
        if (!fullReported)
            printf("Camera list full (%zu), %s:%d left out\n", kMaxCameras, cam.ip.c_str(),
                   cam.port);
        // Limits the message to one for each search; StartSearch clears the flag.
        fullReported = true;
        return -1;
    }
    cameras.push_back(cam);
    return 0;
}

// Takes the MAC address from the end of the UDN, in capitals, or gives an empty text when the end
// does not have the expected form. A camera without a readable MAC is still listed.
std::string CamSearchUPNP::MacFromUdn(const std::string& udn, bool ycam)
{
    if (ycam) {
        if (udn.size() < 17)
            return std::string();
        // A written MAC has 17 characters, six pairs and five separators, so the first separator
        // is at index 2 and the others must equal it.
        std::string mac = udn.substr(udn.size() - 17);
        char separator = mac[2];
        if (separator != '-' && separator != ':')
            return std::string();
        // Steps from pair to pair, at 0, 3 and so on up to 15; the last pair has no separator
        // behind it, which the bound on i + 2 allows for.
        for (size_t i = 0; i < mac.size(); i += 3) {
            if (!IsHex(mac.substr(i, 2)) || (i + 2 < mac.size() && mac[i + 2] != separator))
                return std::string();
        }
        return Upper(mac);
    }
    if (udn.size() < 12 || !IsHex(udn.substr(udn.size() - 12)))
        return std::string();
    std::string digits = udn.substr(udn.size() - 12);
    std::string mac;
    // An ending of "0a1b2c3d4e5f" becomes "0A:1B:2C:3D:4E:5F".
    for (size_t i = 0; i < digits.size(); i += 2) {
        if (i != 0)
            mac += ":";
        mac += digits.substr(i, 2);
    }
    return Upper(mac);
}

// Allows one download of a location in kRefetchSeconds, since devices repeat their announcements.
// The caller holds the mutex. The time is noted when the download is allowed, so a location that
// fails has to wait as well.
bool CamSearchUPNP::MayFetch(const std::string& location)
{
    long long now = EKMonotonicMicros();
    const long long window = kRefetchSeconds * 1000000LL;
    auto known = lastFetch.find(location);
    if (known != lastFetch.end()) {
        // A refusal does not renew the time; otherwise a device announcing often enough would not
        // be read again.
        if (now - known->second < window)
            return false;
        known->second = now;
        return true;
    }
    if (lastFetch.size() >= kMaxLocations) {
        // Expired entries are cleared out only when the table is full. If none has expired, the
        // new location is refused, which keeps the table within kMaxLocations.
        for (auto it = lastFetch.begin(); it != lastFetch.end();) {
            if (now - it->second >= window)
                it = lastFetch.erase(it);
            else
                ++it;
        }
        if (lastFetch.size() >= kMaxLocations)
            return false;
    }
    lastFetch[location] = now;
    return true;
}

std::string CamSearchUPNP::SenderIP(const sockaddr_storage* sender)
{
    // Starts empty, so a family other than the two below gives an empty text.
    char text[INET6_ADDRSTRLEN] = "";
    if (sender == nullptr)
        return std::string();
    if (sender->ss_family == AF_INET) {
        const sockaddr_in* in4 = reinterpret_cast<const sockaddr_in*>(sender);
        if (inet_ntop(AF_INET, &in4->sin_addr, text, sizeof text) == nullptr)
            return std::string();
    } else if (sender->ss_family == AF_INET6) {
        const in6_addr& in6 = reinterpret_cast<const sockaddr_in6*>(sender)->sin6_addr;
        // On a dual-stack socket an IPv4 sender appears as a mapped IPv6 address, whose last four
        // bytes are the IPv4 one. Writing it in dotted form gives one camera the same text, and so
        // one record, either way.
        bool mapped = IN6_IS_ADDR_V4MAPPED(&in6);
        if (inet_ntop(mapped ? AF_INET : AF_INET6, mapped ? in6.s6_addr + 12 : in6.s6_addr, text,
                      sizeof text) == nullptr)
            return std::string();
    }
    return text;
}

int CamSearchUPNP::FetchDescription(const char* location, const sockaddr_storage* sender,
                                    std::string& body)
{
    int port = 0;
    std::string path;
    if (location == nullptr || sender == nullptr || !LocationPortAndPath(location, port, path))
        return -1;
    // Connects to the address the announcement came from and takes only the port from the
    // location. Copying the whole structure also keeps the scope of a link-local IPv6 address.
    sockaddr_storage to = *sender;
    socklen_t length;
    if (to.ss_family == AF_INET) {
        reinterpret_cast<sockaddr_in*>(&to)->sin_port = htons(static_cast<uint16_t>(port));
        length = sizeof(sockaddr_in);
    } else if (to.ss_family == AF_INET6) {
        reinterpret_cast<sockaddr_in6*>(&to)->sin6_port = htons(static_cast<uint16_t>(port));
        length = sizeof(sockaddr_in6);
    } else {
        return -1;
    }
    FdOwner sock(socket(to.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (sock.fd < 0)
        return -1;
    // The socket does not block, so a connection under way reports EINPROGRESS; poll shows below
    // when it is ready, and a failed connection surfaces as an error from send.
    if (connect(sock.fd, reinterpret_cast<sockaddr*>(&to), length) != 0 &&
        errno != EINPROGRESS)
        return -1;
    std::string host = SenderIP(sender);
    std::string request = "GET " + path + " HTTP/1.0\r\nHost: " + UrlHost(host) + ":" +
                          std::to_string(port) + "\r\nConnection: close\r\n\r\n";
    size_t sent = 0;
    std::string reply;
    // One deadline covers connecting, sending and receiving, so a device that trickles single
    // bytes cannot hold the thread longer.
    const long long deadline = EKMonotonicMicros() + kFetchSeconds * 1000000LL;
    for (;;) {
        {
            MutexHold hold(mutex);
            // StopSearch waits for this thread inside the library, so the stop has to be noticed
            // here on every turn.
            if (state == STATE_IDLE)
                return -1;
        }
        long long left = deadline - EKMonotonicMicros();
        if (left <= 0) {
            printf("Description at %s:%d not read within %d s\n", host.c_str(), port,
                   kFetchSeconds);
            return -1;
        }
        // Short slices, so that a stop is seen soon.
        pollfd p = {sock.fd, static_cast<short>(sent < request.size() ? POLLOUT : POLLIN), 0};
        // The added millisecond keeps the wait from becoming zero, which would spin: 400
        // microseconds left gives 1 ms, 50000 gives 51 ms, and 100 ms is the longest slice.
        int ready = poll(&p, 1, static_cast<int>(left < 100000 ? left / 1000 + 1 : 100));
        if (ready < 0 && errno != EINTR)
            return -1;
        if (ready <= 0)
            continue;
        if (sent < request.size()) {
            // MSG_NOSIGNAL turns a connection closed by the device into an error; without it
            // SIGPIPE could end the whole process. A partial send is continued on the next turn.
            ssize_t n = send(sock.fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
            if (n < 0 && errno != EAGAIN && errno != EINTR)
                return -1;
            if (n > 0)
                sent += static_cast<size_t>(n);
            continue;
        }
        char buffer[4096];
        ssize_t n = recv(sock.fd, buffer, sizeof buffer, 0);
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            continue;
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        reply.append(buffer, static_cast<size_t>(n));
        // Checked after each piece, so the reply exceeds the limit by one buffer at most before it
        // is dropped.
        if (reply.size() > kMaxDescription) {
            printf("Description at %s:%d is larger than %zu bytes\n", host.c_str(), port,
                   kMaxDescription);
            return -1;
        }
    }
    // HTTP/1.0 asked for: the body runs to the close.
    size_t headEnd = reply.find("\r\n\r\n");
    if (headEnd == std::string::npos || reply.compare(0, 5, "HTTP/") != 0)
        return -1;
    size_t space = reply.find(' ');
    // In "HTTP/1.1 200 OK" the first space is at 8 and the code starts at 9. Any other status is
    // refused, redirects included, as they could lead to another host.
    if (space == std::string::npos || space > headEnd || reply.compare(space + 1, 3, "200") != 0)
        return -1;
    if (!IsChunked(reply.substr(0, headEnd))) {
        body = reply.substr(headEnd + 4);
        return 0;
    }
    // Servers speaking HTTP/1.1 may chunk even a reply to HTTP/1.0.
    if (!EKDecodeChunked(reply.substr(headEnd + 4), body)) {
        printf("Description at %s:%d has a broken chunked body\n", host.c_str(), port);
        return -1;
    }
    return 0;
}

// Brings vendor and model to the catalogue's spelling, then asks the factory whether it has a
// driver for them. Both arguments may be changed even when the answer is false.
bool CamSearchUPNP::CheckSupportedCamera(std::string& vendor, std::string& model)
{
    std::string lower = Lower(vendor);
    // Vendors are matched by a part of the name in any letter case, so a maker's full company name
    // is enough. The first match wins, and an unmatched vendor goes to the factory as sent.
    if (lower.find("panasonic") != std::string::npos) {
        vendor = "Panasonic";
        RenamePanasonic(model);
    } else if (lower.find("levelone") != std::string::npos) {
        vendor = "Levelone";
        if (model == "FCS-1030")
            model = "FCS-1030(Ver2)";
        else if (model == "WCS-2030")
            model = "WCS-2030(Ver3)";
    } else if (lower.find("vivotek") != std::string::npos) {
        vendor = "Vivotek";
    } else if (lower.find("axis") != std::string::npos) {
        vendor = "AXIS";
    } else if (lower.find("acti") != std::string::npos) {
        vendor = "ACTi";
        RenameACTi(model);
    } else if (lower.find("linksys") != std::string::npos) {
        vendor = "LINKSYS";
    } else if (lower.find("trendnet") != std::string::npos) {
        vendor = "TRENDNET";
    } else if (lower.find("amtk") != std::string::npos) {
        vendor = "AVIPC";
        if (model == "AM321M")
            model = "323B";
        else if (model == "AM9030M")
            model = "M9030";
    } else if (lower.find("iqinvision") != std::string::npos) {
        vendor = "IQinVision";
    }
    // The object is made only to see whether the factory knows the model, and is released at once.
    CameraAPI* api = newCameraAPI("", 0, "", "", vendor, model, "1");
    bool supported = api != nullptr;
    releaseCameraAPI(api);
    return supported;
}

// Splits a presentation URL into host and port; the path is ignored. Only the form is handled
// here, and AddDevice judges the host and the port range.
int CamSearchUPNP::ParsePresentURL(const std::string& url, std::string& host, int& port)
{
    const std::string scheme = "http://";
    if (url.compare(0, scheme.size(), scheme) != 0)
        return -1;
    std::string rest = url.substr(scheme.size());
    size_t hostEnd = rest.find_first_of(":/");
    host = rest.substr(0, hostEnd);
    port = 80;
    if (hostEnd != std::string::npos && rest[hostEnd] == ':') {
        size_t slash = rest.find('/', hostEnd);
        std::string digits = rest.substr(hostEnd + 1, slash == std::string::npos
                                                          ? std::string::npos
                                                          : slash - hostEnd - 1);
        // Text without a leading number gives 0, which AddDevice then refuses.
        long long number = strtoll(digits.c_str(), nullptr, 10);
        // Limits the value before narrowing, so a huge number cannot wrap round into a valid port.
        port = number > INT_MAX ? INT_MAX : number < INT_MIN ? INT_MIN : static_cast<int>(number);
    }
    return 0;
}

// True only when the location is an http URL whose host is the numeric address the packet came
// from. Host names fail in inet_pton, so nothing is looked up.
bool CamSearchUPNP::IsLocationFromSender(const char* location, const sockaddr_storage* sender)
{
    if (location == nullptr || sender == nullptr)
        return false;
    std::string url = location;
    const std::string scheme = "http://";
    if (Lower(url.substr(0, scheme.size())) != scheme)
        return false;
    std::string host;
    size_t begin = scheme.size();
    if (begin < url.size() && url[begin] == '[') {
        size_t close = url.find(']', begin);
        if (close == std::string::npos)
            return false;
        // An IPv6 host stands in brackets because its own colons would look like the start of a
        // port; they are left out for the comparison.
        host = url.substr(begin + 1, close - begin - 1);
        begin = close + 1;
    } else {
        size_t end = url.find_first_of(":/", begin);
        host = url.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
        begin = end == std::string::npos ? url.size() : end;
    }
    // What follows the host is a port or the path, never credentials or
    // another host.
    if (begin < url.size() && url[begin] != ':' && url[begin] != '/')
        return false;
    size_t pathStart = url.find('/', scheme.size());
    // Covers the part before the path. With an "@" there, the text in front would be credentials
    // and the real host would follow; the other characters may end the host differently for
    // another URL parser.
    if (url.substr(scheme.size(), pathStart == std::string::npos ? std::string::npos
                                                                  : pathStart - scheme.size())
            .find_first_of("@\\?#") != std::string::npos)
        return false;
    if (sender->ss_family == AF_INET) {
        in_addr address;
        // Compared as bytes, not as text, so the spelling of an address does not matter.
        return inet_pton(AF_INET, host.c_str(), &address) == 1 &&
               memcmp(&address, &reinterpret_cast<const sockaddr_in*>(sender)->sin_addr,
                      sizeof address) == 0;
    }
    if (sender->ss_family == AF_INET6) {
        const in6_addr& from = reinterpret_cast<const sockaddr_in6*>(sender)->sin6_addr;
        in_addr mapped;
        // A mapped sender may name itself in IPv4 form, which is compared with the last four
        // bytes; otherwise the host has to be the same IPv6 address.
        if (IN6_IS_ADDR_V4MAPPED(&from) && inet_pton(AF_INET, host.c_str(), &mapped) == 1)
            return memcmp(&mapped, from.s6_addr + 12, sizeof mapped) == 0;
        in6_addr address;
        return inet_pton(AF_INET6, host.c_str(), &address) == 1 &&
               memcmp(&address, &reinterpret_cast<const sockaddr_in6*>(sender)->sin6_addr,
                      sizeof address) == 0;
    }
    return false;
}

bool CamSearchUPNP::IsCameraDuplicated(INFO_CAM& cam)
{
    for (const INFO_CAM& known : cameras) {
        if (known.ip == cam.ip && known.port == cam.port)
            return true;
    }
    return false;
}

void CamSearchUPNP::PrintEventType(Upnp_EventType type)
{
    switch (type) {
    case UPNP_DISCOVERY_ADVERTISEMENT_ALIVE:
        printf("UPNP_DISCOVERY_ADVERTISEMENT_ALIVE\n");
        break;
    case UPNP_DISCOVERY_ADVERTISEMENT_BYEBYE:
        printf("UPNP_DISCOVERY_ADVERTISEMENT_BYEBYE\n");
        break;
    case UPNP_DISCOVERY_SEARCH_RESULT:
        printf("UPNP_DISCOVERY_SEARCH_RESULT\n");
        break;
    case UPNP_DISCOVERY_SEARCH_TIMEOUT:
        printf("UPNP_DISCOVERY_SEARCH_TIMEOUT\n");
        break;
    default:
        break;
    }
}
