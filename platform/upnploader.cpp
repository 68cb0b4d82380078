// The library's own definitions of the libupnp and ixml calls the camera
// search makes. This file is compiled with hidden visibility: the definitions
// serve the library's calls only.
#include "platform/upnploader.h"

#include "platform/lazylibrary.h"

#include <upnp/ixml.h>
#include <upnp/upnp.h>

namespace {

// Filled by Upnp() and usable only when that returns non-null. Each signature must match the
// libupnp header exactly, because EKResolveCall casts the symbol's address to the field's type and
// nothing checks the two against each other.
struct UpnpCalls {
    int (*init)(const char*, unsigned short);
    int (*finish)();
    int (*registerClient)(Upnp_FunPtr, const void*, UpnpClient_Handle*);
    int (*unRegisterClient)(UpnpClient_Handle);
    int (*searchAsync)(UpnpClient_Handle, int, const char*, const void*);
    int (*errCode)(const UpnpDiscovery*);
    const char* (*location)(const UpnpDiscovery*);
    const struct sockaddr_storage* (*destAddr)(const UpnpDiscovery*);
};

// Kept apart from UpnpCalls because libixml is a file of its own: either library can fail to open
// while the other works.
struct IxmlCalls {
    IXML_Document* (*parseBuffer)(const char*);
    void (*documentFree)(IXML_Document*);
    IXML_NodeList* (*elementsByTagName)(IXML_Document*, const DOMString);
    void (*nodeListFree)(IXML_NodeList*);
    IXML_Node* (*nodeListItem)(IXML_NodeList*, unsigned long);
    IXML_Node* (*firstChild)(IXML_Node*);
    const DOMString (*nodeValue)(IXML_Node*);
};

// A function-local static is built on first use, even when several threads arrive together, so
// EKUpnpSetLibraries and Upnp() reach the same object whatever the order of static initialization.
EKLazyLibrary& UpnpLibrary()
{
    static EKLazyLibrary library("libupnp", EK_UPNP_LIBRARY_FILE);
    return library;
}

EKLazyLibrary& IxmlLibrary()
{
    static EKLazyLibrary library("libixml", EK_IXML_LIBRARY_FILE);
    return library;
}

// The libupnp wrappers below all come through here: the first one called loads the library, and
// the later ones get the remembered verdict.
const UpnpCalls* Upnp()
{
    // Static, so the table outlives this call and the returned pointer stays good; it is also why
    // the lambda can fill it without a capture.
    static UpnpCalls calls;
    bool ready = UpnpLibrary().Open([](void* library) {
        // The chain stops at the first missing symbol and leaves the remaining pointers null, so
        // one absent call makes the whole library count as not available.
        return EKResolveCall(library, "UpnpInit", calls.init) &&
               EKResolveCall(library, "UpnpFinish", calls.finish) &&
               EKResolveCall(library, "UpnpRegisterClient", calls.registerClient) &&
               EKResolveCall(library, "UpnpUnRegisterClient", calls.unRegisterClient) &&
               EKResolveCall(library, "UpnpSearchAsync", calls.searchAsync) &&
               EKResolveCall(library, "UpnpDiscovery_get_ErrCode", calls.errCode) &&
               EKResolveCall(library, "UpnpDiscovery_get_Location_cstr", calls.location) &&
               EKResolveCall(library, "UpnpDiscovery_get_DestAddr", calls.destAddr);
    });
    // A half-filled table never leaves this function, so wrappers test one pointer and not each
    // call.
    return ready ? &calls : nullptr;
}

const IxmlCalls* Ixml()
{
    static IxmlCalls calls;
    // The same pattern as Upnp(), with its own once flag: parsing a document does not open libupnp
    // through this table.
    bool ready = IxmlLibrary().Open([](void* library) {
        return EKResolveCall(library, "ixmlParseBuffer", calls.parseBuffer) &&
               EKResolveCall(library, "ixmlDocument_free", calls.documentFree) &&
               EKResolveCall(library, "ixmlDocument_getElementsByTagName",
                             calls.elementsByTagName) &&
               EKResolveCall(library, "ixmlNodeList_free", calls.nodeListFree) &&
               EKResolveCall(library, "ixmlNodeList_item", calls.nodeListItem) &&
               EKResolveCall(library, "ixmlNode_getFirstChild", calls.firstChild) &&
               EKResolveCall(library, "ixmlNode_getNodeValue", calls.nodeValue);
    });
    return ready ? &calls : nullptr;
}

} // namespace

// Changes names only and opens nothing. Each library reads its name once, in its first Open, so a
// name set after that has no effect.
void EKUpnpSetLibraries(const std::string& upnpFile, const std::string& ixmlFile)
{
    UpnpLibrary().SetFile(upnpFile);
    IxmlLibrary().SetFile(ixmlFile);
}

extern "C" {

int UpnpInit(const char* hostIP, unsigned short destPort)
{
    const UpnpCalls* calls = Upnp();
    // The error code keeps a caller from going on as if the library had started.
    return calls ? calls->init(hostIP, destPort) : UPNP_E_INIT_FAILED;
}

// Opens the library like any other wrapper if no call came before it.
int UpnpFinish()
{
    const UpnpCalls* calls = Upnp();
    return calls ? calls->finish() : UPNP_E_FINISH;
}

int UpnpRegisterClient(Upnp_FunPtr callback, const void* cookie, UpnpClient_Handle* handle)
{
    const UpnpCalls* calls = Upnp();
    return calls ? calls->registerClient(callback, cookie, handle) : UPNP_E_FINISH;
}

int UpnpUnRegisterClient(UpnpClient_Handle handle)
{
    const UpnpCalls* calls = Upnp();
    return calls ? calls->unRegisterClient(handle) : UPNP_E_FINISH;
}

int UpnpSearchAsync(UpnpClient_Handle handle, int mx, const char* target, const void* cookie)
{
    const UpnpCalls* calls = Upnp();
    return calls ? calls->searchAsync(handle, mx, target, cookie) : UPNP_E_FINISH;
}

int UpnpDiscovery_get_ErrCode(const UpnpDiscovery* discovery)
{
    const UpnpCalls* calls = Upnp();
    // An error code and not success, so that a discovery is not taken for a usable one when there
    // is no library to read it.
    return calls ? calls->errCode(discovery) : UPNP_E_FINISH;
}

const char* UpnpDiscovery_get_Location_cstr(const UpnpDiscovery* discovery)
{
    const UpnpCalls* calls = Upnp();
    return calls ? calls->location(discovery) : nullptr;
}

const struct sockaddr_storage* UpnpDiscovery_get_DestAddr(const UpnpDiscovery* discovery)
{
    const UpnpCalls* calls = Upnp();
    return calls ? calls->destAddr(discovery) : nullptr;
}

// Null means either that the text did not parse or that libixml is not available; the log tells
// the two apart.
IXML_Document* ixmlParseBuffer(const char* buffer)
{
    const IxmlCalls* calls = Ixml();
    return calls ? calls->parseBuffer(buffer) : nullptr;
}

void ixmlDocument_free(IXML_Document* document)
{
    const IxmlCalls* calls = Ixml();
    // Without the library ixmlParseBuffer gave no document, so there is nothing to release.
    if (calls)
        calls->documentFree(document);
}

IXML_NodeList* ixmlDocument_getElementsByTagName(IXML_Document* document, const DOMString tag)
{
    const IxmlCalls* calls = Ixml();
    return calls ? calls->elementsByTagName(document, tag) : nullptr;
}

void ixmlNodeList_free(IXML_NodeList* list)
{
    const IxmlCalls* calls = Ixml();
    // Likewise no list can have come from ixmlDocument_getElementsByTagName without the library.
    if (calls)
        calls->nodeListFree(list);
}

IXML_Node* ixmlNodeList_item(IXML_NodeList* list, unsigned long index)
{
    const IxmlCalls* calls = Ixml();
    return calls ? calls->nodeListItem(list, index) : nullptr;
}

IXML_Node* ixmlNode_getFirstChild(IXML_Node* node)
{
    const IxmlCalls* calls = Ixml();
    return calls ? calls->firstChild(node) : nullptr;
}

const DOMString ixmlNode_getNodeValue(IXML_Node* node)
{
    const IxmlCalls* calls = Ixml();
    // Null also stands for a node without a value, so callers have to test the result before using
    // it as a string.
    return calls ? calls->nodeValue(node) : nullptr;
}

} // extern "C"
