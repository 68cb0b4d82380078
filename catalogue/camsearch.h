// UPnP discovery of IP cameras on the LAN. The object searches for root
// devices in passes of at most 5 seconds until the caller's search time is
// spent, reads the description of every device that answers or announces
// itself, and keeps the devices that the driver factory can drive. The UPnP
// library calls back on its own threads; one mutex guards the state, the
// time spent and the list. Made in driver/camsearch.cpp, above the catalogue
// and beside the factory it asks.
#ifndef EKVANE_CATALOGUE_CAMSEARCH_H
#define EKVANE_CATALOGUE_CAMSEARCH_H

#include "platform/ekabi.h"

#include <upnp/ixml.h>
#include <upnp/upnp.h>

#include <list>
#include <map>
#include <pthread.h>
#include <string>

struct INFO_CAM {
    std::string vendor;
    std::string model;
    std::string ip;
    std::string mac;
    int port = 80;
};

class CamSearchUPNP {
public:
    explicit CamSearchUPNP(int seconds);
    ~CamSearchUPNP();
    CamSearchUPNP(const CamSearchUPNP&) = delete;
    CamSearchUPNP& operator=(const CamSearchUPNP&) = delete;

    int StartSearch();
    int StopSearch();
    bool IsRunning();
    int CamCountGet();
    int CamGet(unsigned int index, INFO_CAM* out);
    int CamAllGet(std::list<INFO_CAM>& out);

    // The search's own steps.
    int SendAsyncSearch();
    int GetActiveIP(std::string& ip);
    static int CallbackHandler(Upnp_EventType type, const void* event, void* cookie);
    // Adds the device that the description describes, at the address it was
    // announced from (from, an IP literal): a presentation URL that names
    // another host gives only the port. A record already at that address and
    // port is replaced. 0 when the list changed, -1 otherwise.
    int AddDevice(IXML_Document* doc, const std::string& from);
    static int GetFirstDocumentItem(IXML_Document* doc, std::string tag, std::string& value);
    bool CheckSupportedCamera(std::string& vendor, std::string& model);
    int ParsePresentURL(const std::string& url, std::string& host, int& port);
    // A record at the same address and port is listed already.
    bool IsCameraDuplicated(INFO_CAM& cam);
    // The MAC address of a UDN: its last 12 characters as six pairs of hex
    // digits joined with ":", for Y-cam its last 17 as written (pairs joined
    // by "-" or ":"), upper case; empty when they are not that.
    static std::string MacFromUdn(const std::string& udn, bool ycam);
    // Whether the description at location may be fetched now: once per
    // kRefetchSeconds. Under the mutex.
    bool MayFetch(const std::string& location);
    // GET of the description at location (already checked to be at sender),
    // bounded by kFetchSeconds in all and by kMaxDescription bytes; ended
    // early by a stop. 0 with the body, or -1.
    int FetchDescription(const char* location, const sockaddr_storage* sender, std::string& body);
    // The sender's address as an IP literal; empty when it is none.
    static std::string SenderIP(const sockaddr_storage* sender);
    // Whether a description URL names, as an IP literal, the address the
    // announcement came from: only such a URL is fetched.
    static bool IsLocationFromSender(const char* location, const sockaddr_storage* sender);
    static void PrintEventType(Upnp_EventType type);
    // Whether the next kSearchDescriptors descriptors the process would get
    // are all below FD_SETSIZE: the UPnP library waits on its sockets with
    // select(), which cannot take a higher one.
    static bool SearchDescriptorsFit();
    // UpnpInit and the client's registration; 0, or -1 with the library
    // left as it was.
    int StartLibrary(const char* ip);

    enum { STATE_IDLE = 0, STATE_SEARCHING = 1, STATE_DONE = 2 };
    static const unsigned short kLocalPort = 55910;
    static const int kPassSeconds = 5;
    static const int kFetchSeconds = 4;
    static const int kRefetchSeconds = 3;
    static const size_t kMaxDescription = 64 * 1024;
    // Records kept; the locations whose last fetch time is remembered.
    static const size_t kMaxCameras = 256;
    static const size_t kMaxLocations = 1024;
    // What the library opens for a search (its listeners, the SSDP sockets
    // of both families), with room for connections it accepts.
    static const int kSearchDescriptors = 32;

private:
    int state;
    int totalSeconds;
    int elapsedSeconds;
    std::list<INFO_CAM> cameras;
    bool fullReported;
    std::map<std::string, long long> lastFetch;  // location: monotonic microseconds
    pthread_mutex_t mutex;
    UpnpClient_Handle clientHandle;
};

#endif
