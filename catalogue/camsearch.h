// UPnP discovery of IP cameras on the LAN. The object searches for root
// devices in passes of at most 5 seconds until the caller's search time is
// spent, reads the description of every device that answers or announces
// itself, and keeps the devices that the driver factory can drive. The UPnP
// library calls back on its own threads; one mutex guards the state, the
// time spent and the list.
#ifndef EKVANE_CATALOGUE_CAMSEARCH_H
#define EKVANE_CATALOGUE_CAMSEARCH_H

#include <upnp/ixml.h>
#include <upnp/upnp.h>

#include <list>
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
    int AddDevice(IXML_Document* doc);
    static int GetFirstDocumentItem(IXML_Document* doc, std::string tag, std::string& value);
    bool CheckSupportedCamera(std::string& vendor, std::string& model);
    int ParsePresentURL(const std::string& url, std::string& host, int& port);
    bool IsCameraDuplicated(INFO_CAM& cam);
    // Whether a description URL names, as an IP literal, the address the
    // announcement came from: only such a URL is fetched.
    static bool IsLocationFromSender(const char* location, const sockaddr_storage* sender);
    static void PrintEventType(Upnp_EventType type);

    enum { STATE_IDLE = 0, STATE_SEARCHING = 1, STATE_DONE = 2 };
    static const unsigned short kLocalPort = 55910;
    static const int kPassSeconds = 5;

private:
    int state;
    int totalSeconds;
    int elapsedSeconds;
    std::list<INFO_CAM> cameras;
    pthread_mutex_t mutex;
    UpnpClient_Handle clientHandle;
};

#endif
