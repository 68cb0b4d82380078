// The library's own definitions of the libcurl calls it makes. This file is
// compiled with hidden visibility: the definitions serve the library's calls
// only and never take the place of a host's own libcurl.
#define CURL_DISABLE_TYPECHECK
#include "platform/curlloader.h"

#include "platform/lazylibrary.h"

#include <curl/curl.h>

#include <cstdarg>

// The variadic calls keep libcurl's own signatures, whose last named
// argument is an enumeration, as libcurl's own definitions have it.
#ifdef __clang__
#pragma clang diagnostic ignored "-Wvarargs"
#endif

namespace {

typedef void (*AnyFunction)();

// One pointer for each forwarded call. The symbols are looked up by name, which checks no types,
// so each signature here has to match libcurl's own. The members for variadic calls keep their
// "...", because calling a variadic function through a fixed signature is undefined. A new call
// needs a member here, a line in Calls and a forwarding definition below.
struct CurlCalls {
    CURLcode (*globalInit)(long);
    CURL* (*easyInit)();
    CURLcode (*easySetopt)(CURL*, CURLoption, ...);
    CURLcode (*easyPerform)(CURL*);
    void (*easyCleanup)(CURL*);
    CURLcode (*easyGetinfo)(CURL*, CURLINFO, ...);
    const char* (*easyStrerror)(CURLcode);
    void (*free)(void*);
    CURLSH* (*shareInit)();
    CURLSHcode (*shareSetopt)(CURLSH*, CURLSHoption, ...);
    CURLSHcode (*shareCleanup)(CURLSH*);
    curl_slist* (*slistAppend)(curl_slist*, const char*);
    void (*slistFreeAll)(curl_slist*);
    CURLU* (*url)();
    void (*urlCleanup)(CURLU*);
    CURLUcode (*urlGet)(CURLU*, CURLUPart, char**, unsigned int);
    CURLUcode (*urlSet)(CURLU*, CURLUPart, const char*, unsigned int);
};

// Built on first use, so it also works when called during static initialization elsewhere. Calls
// and EKCurlSetLibrary share this one object, which is how a file name set there reaches the later
// opening.
EKLazyLibrary& Library()
{
    static EKLazyLibrary library("libcurl", EK_CURL_LIBRARY_FILE);
    return library;
}

// The calls of the opened library, or null when it cannot be opened.
const CurlCalls* Calls()
{
    // Static, so the pointer returned below stays valid for later calls and the lambda can fill
    // the table without capturing it.
    static CurlCalls calls;
    // The chain stops at the first name that does not resolve, and the whole library then counts
    // as unavailable. If only curl_url_set were missing, the other 16 pointers would be filled,
    // yet the callers would get null and never use a half-filled table.
    bool ready = Library().Open([](void* library) {
        return EKResolveCall(library, "curl_global_init", calls.globalInit) &&
               EKResolveCall(library, "curl_easy_init", calls.easyInit) &&
               EKResolveCall(library, "curl_easy_setopt", calls.easySetopt) &&
               EKResolveCall(library, "curl_easy_perform", calls.easyPerform) &&
               EKResolveCall(library, "curl_easy_cleanup", calls.easyCleanup) &&
               EKResolveCall(library, "curl_easy_getinfo", calls.easyGetinfo) &&
               EKResolveCall(library, "curl_easy_strerror", calls.easyStrerror) &&
               EKResolveCall(library, "curl_free", calls.free) &&
               EKResolveCall(library, "curl_share_init", calls.shareInit) &&
               EKResolveCall(library, "curl_share_setopt", calls.shareSetopt) &&
               EKResolveCall(library, "curl_share_cleanup", calls.shareCleanup) &&
               EKResolveCall(library, "curl_slist_append", calls.slistAppend) &&
               EKResolveCall(library, "curl_slist_free_all", calls.slistFreeAll) &&
               EKResolveCall(library, "curl_url", calls.url) &&
               EKResolveCall(library, "curl_url_cleanup", calls.urlCleanup) &&
               EKResolveCall(library, "curl_url_get", calls.urlGet) &&
               EKResolveCall(library, "curl_url_set", calls.urlSet);
    });
    return ready ? &calls : nullptr;
}

} // namespace

bool EKCurlAvailable()
{
    return Calls() != nullptr;
}

void EKCurlSetLibrary(const std::string& file)
{
    Library().SetFile(file);
}

extern "C" {

CURLcode curl_global_init(long flags)
{
    const CurlCalls* calls = Calls();
    return calls ? calls->globalInit(flags) : CURLE_FAILED_INIT;
}

CURL* curl_easy_init()
{
    const CurlCalls* calls = Calls();
    return calls ? calls->easyInit() : nullptr;
}

// The value's type follows from the option's number, as libcurl reads it.
CURLcode curl_easy_setopt(CURL* handle, CURLoption option, ...)
{
    const CurlCalls* calls = Calls();
    if (!calls)
        return CURLE_FAILED_INIT;
    // A va_list cannot be handed to another variadic function, so the one value is taken out here
    // and passed on again. It must be read with the type the caller passed: a long option needs
    // 1L, not 1.
    va_list values;
    va_start(values, option);
    // libcurl numbers its options in blocks of 10000 by value type, and the tests below go up
    // through the blocks, so their order matters. CURLOPT_TIMEOUT (13) is read as a long,
    // CURLOPT_URL (10002) as an object pointer, CURLOPT_WRITEFUNCTION (20011) as a function
    // pointer and CURLOPT_POSTFIELDSIZE_LARGE (30120) as a curl_off_t, which on a 32-bit system is
    // wider than a long.
    CURLcode result;
    if (option < CURLOPTTYPE_OBJECTPOINT)
        result = calls->easySetopt(handle, option, va_arg(values, long));
    else if (option < CURLOPTTYPE_FUNCTIONPOINT)
        result = calls->easySetopt(handle, option, va_arg(values, void*));
    else if (option < CURLOPTTYPE_OFF_T)
        result = calls->easySetopt(handle, option, va_arg(values, AnyFunction));
    else if (option < CURLOPTTYPE_BLOB)
        result = calls->easySetopt(handle, option, va_arg(values, curl_off_t));
    else
        result = calls->easySetopt(handle, option, va_arg(values, void*));
    va_end(values);
    return result;
}

CURLcode curl_easy_perform(CURL* handle)
{
    const CurlCalls* calls = Calls();
    return calls ? calls->easyPerform(handle) : CURLE_FAILED_INIT;
}

void curl_easy_cleanup(CURL* handle)
{
    const CurlCalls* calls = Calls();
    // Without libcurl, curl_easy_init returned null, so there is no handle to release.
    if (calls)
        calls->easyCleanup(handle);
}

// Every information is read through a pointer.
CURLcode curl_easy_getinfo(CURL* handle, CURLINFO info, ...)
{
    const CurlCalls* calls = Calls();
    if (!calls)
        return CURLE_FAILED_INIT;
    va_list values;
    va_start(values, info);
    // The caller may pass a long*, a double* or a char**; one void* carries each of them, and
    // libcurl picks the real type from info.
    void* out = va_arg(values, void*);
    va_end(values);
    return calls->easyGetinfo(handle, info, out);
}

const char* curl_easy_strerror(CURLcode code)
{
    const CurlCalls* calls = Calls();
    return calls ? calls->easyStrerror(code) : "libcurl is not available";
}

void curl_free(void* block)
{
    // A block has to go back to the libcurl that allocated it, so this never falls back to the C
    // library's free.
    const CurlCalls* calls = Calls();
    if (calls)
        calls->free(block);
}

CURLSH* curl_share_init()
{
    const CurlCalls* calls = Calls();
    return calls ? calls->shareInit() : nullptr;
}

CURLSHcode curl_share_setopt(CURLSH* share, CURLSHoption option, ...)
{
    const CurlCalls* calls = Calls();
    if (!calls)
        return CURLSHE_NOT_BUILT_IN;
    va_list values;
    va_start(values, option);
    CURLSHcode result;
    // Share options are not numbered by value type, so each is listed. The curl_lock_data value of
    // SHARE and UNSHARE arrives as an int through the variadic call; the default reads an object
    // pointer, as CURLSHOPT_USERDATA needs.
    switch (option) {
    case CURLSHOPT_SHARE:
    case CURLSHOPT_UNSHARE:
        result = calls->shareSetopt(share, option, va_arg(values, int));
        break;
    case CURLSHOPT_LOCKFUNC:
    case CURLSHOPT_UNLOCKFUNC:
        result = calls->shareSetopt(share, option, va_arg(values, AnyFunction));
        break;
    default:
        result = calls->shareSetopt(share, option, va_arg(values, void*));
        break;
    }
    va_end(values);
    return result;
}

CURLSHcode curl_share_cleanup(CURLSH* share)
{
    const CurlCalls* calls = Calls();
    return calls ? calls->shareCleanup(share) : CURLSHE_INVALID;
}

curl_slist* curl_slist_append(curl_slist* list, const char* text)
{
    // Null means nothing was appended, and the old list still belongs to the caller. Assigning the
    // result straight to the only pointer to the list would lose it.
    const CurlCalls* calls = Calls();
    return calls ? calls->slistAppend(list, text) : nullptr;
}

void curl_slist_free_all(curl_slist* list)
{
    const CurlCalls* calls = Calls();
    if (calls)
        calls->slistFreeAll(list);
}

CURLU* curl_url()
{
    const CurlCalls* calls = Calls();
    return calls ? calls->url() : nullptr;
}

void curl_url_cleanup(CURLU* handle)
{
    const CurlCalls* calls = Calls();
    if (calls)
        calls->urlCleanup(handle);
}

CURLUcode curl_url_get(CURLU* handle, CURLUPart what, char** part, unsigned int flags)
{
    // On failure here *part is not written, so callers should read or free it only after
    // CURLUE_OK.
    const CurlCalls* calls = Calls();
    return calls ? calls->urlGet(handle, what, part, flags) : CURLUE_OUT_OF_MEMORY;
}

CURLUcode curl_url_set(CURLU* handle, CURLUPart what, const char* part, unsigned int flags)
{
    const CurlCalls* calls = Calls();
    return calls ? calls->urlSet(handle, what, part, flags) : CURLUE_OUT_OF_MEMORY;
}

} // extern "C"
