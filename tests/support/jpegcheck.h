// Decodes a JPEG held in memory completely; for tests that must know a
// frame is a real picture, not only that its markers are in place.
#ifndef EKVANE_TESTS_SUPPORT_JPEGCHECK_H
#define EKVANE_TESTS_SUPPORT_JPEGCHECK_H

#include <cstddef>

// True when the whole picture decodes; width and height are then set.
bool DecodeJpeg(const unsigned char* data, size_t size, int& width, int& height);

#endif
