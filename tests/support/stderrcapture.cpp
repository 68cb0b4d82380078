/*
 * Points descriptor 2 itself at an unlinked scratch file while the body runs, so direct writes are
 * caught as well as stdio.
 */
#include "support/stderrcapture.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

std::string CaptureStandardError(const std::function<void()>& body)
{
    char path[] = "/tmp/ekvane-stderr-XXXXXX";
    int file = mkstemp(path);
    if (file < 0) {
        body();
        return std::string();
    }
    unlink(path);
    // Text buffered earlier belongs to the real standard error, not to the capture.
    fflush(stderr);
    int saved = dup(2);
    dup2(file, 2);
    body();
    fflush(stderr);
    dup2(saved, 2);
    close(saved);
    std::string text;
    char chunk[4096];
    lseek(file, 0, SEEK_SET);
    ssize_t n;
    while ((n = read(file, chunk, sizeof(chunk))) > 0)
        text.append(chunk, static_cast<size_t>(n));
    close(file);
    return text;
}
