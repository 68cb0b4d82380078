// A shared library opened on the first call that needs it rather than when
// the library loads, so that a host which never makes such a call never maps
// it nor what it depends on. The library's own definitions of that library's
// calls (built with hidden symbols) forward through a table of its calls.
#ifndef EKVANE_PLATFORM_LAZYLIBRARY_H
#define EKVANE_PLATFORM_LAZYLIBRARY_H

#include "platform/ekabi.h"

#include <dlfcn.h>

#include <functional>
#include <mutex>
#include <string>

class EKLazyLibrary {
public:
    // name: what the log calls it; file: as the dynamic loader finds it.
    EKLazyLibrary(const char* name, const char* file) : name_(name), file_(file) {}

    // Opens the file and lets resolve fill the table of calls, once; later
    // calls give the same verdict. A file that does not open, or lacks a
    // call, is said once in the log and never used.
    bool Open(const std::function<bool(void* handle)>& resolve);

    // The file opened instead; for tests, before the first call.
    void SetFile(const std::string& file);

private:
    const char* name_;
    std::mutex fileMutex_;
    std::string file_;
    std::once_flag once_;
    bool ready_ = false;
};

// One call of the opened library.
template <typename T>
bool EKResolveCall(void* handle, const char* name, T& call)
{
    call = reinterpret_cast<T>(dlsym(handle, name));
    return call != nullptr;
}

#endif
