// JPEG pictures for the detector tests: flat grey pictures with chosen
// 16 x 16 blocks painted (so that the motion engine's block means change
// exactly there), and pictures carrying marker segments (COM, APP0, APP2)
// with chosen bytes.
#ifndef EKVANE_TESTS_SUPPORT_DETECTJPEG_H
#define EKVANE_TESTS_SUPPORT_DETECTJPEG_H

#include "support/jpegencode.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct BlockPaint {
    int column;  // in 16-pixel blocks
    int row;
    uint8_t value;
};

// A picture of width x height filled with background, the listed blocks
// painted. colour: three components 4:2:0, else one grey component.
// Markers are written after SOI in the order given.
std::vector<uint8_t> MakeBlockJpeg(int width, int height, uint8_t background,
                                   const std::vector<BlockPaint>& blocks = {},
                                   bool colour = false,
                                   const std::vector<JpegMarker>& markers = {},
                                   int quality = 95);

// A small picture with the markers.
std::vector<uint8_t> MakeMarkedJpeg(const std::vector<JpegMarker>& markers);

// A colour picture of width x height full of detail (so that its
// entropy-coded data is long), the pattern moved by shift pixels.
std::vector<uint8_t> MakeDetailedJpeg(int width, int height, int shift = 0);

// Where the entropy-coded data of a baseline picture begins (after the SOS
// segment) and ends (before EOI); false when there is no SOS segment.
bool JpegEntropyData(const std::vector<uint8_t>& jpeg, size_t& begin, size_t& end);

#endif
