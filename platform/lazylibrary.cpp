/*
 * Opens a shared library once and remembers the verdict; threads that arrive during the first Open
 * wait in call_once until ready_ is settled.
 */
#include "platform/lazylibrary.h"

#include "platform/syslogsink.h"

#include <syslog.h>

bool EKLazyLibrary::Open(const std::function<bool(void* handle)>& resolve)
{
    std::call_once(once_, [&] {
        std::string file;
        {
            // Copying the name means the lock is not held through dlopen, which may run the
            // library's own constructors.
            std::lock_guard<std::mutex> lock(fileMutex_);
            file = file_;
        }
        void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            const char* why = dlerror();
            EKPlatformSyslog(LOG_ERR, std::string("Cannot load ") + name_ + " (" + file +
                                          "): " + (why ? why : "unknown error"));
            return;
        }
        ready_ = resolve(handle);
        if (!ready_) {
            EKPlatformSyslog(LOG_ERR, std::string("Cannot load ") + name_ + " (" + file +
                                          "): a call the library needs is missing");
            // Pointers that resolve has already stored dangle from here on, so callers use their
            // table only after true.
            dlclose(handle);
        }
    });
    return ready_;
}

void EKLazyLibrary::SetFile(const std::string& file)
{
    std::lock_guard<std::mutex> lock(fileMutex_);
    file_ = file;
}
