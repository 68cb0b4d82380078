// Small JPEG pictures made with libjpeg for tests, and the pieces of them
// that an RTP/JPEG sender puts on the wire.
#ifndef EKVANE_TESTS_SUPPORT_JPEGMAKER_H
#define EKVANE_TESTS_SUPPORT_JPEGMAKER_H

#include <cstddef>
#include <cstdint>
#include <vector>

// A colour picture with a gradient, 4:2:0, baseline, standard Huffman tables.
std::vector<uint8_t> MakeJpeg(int width, int height, int quality);

// The entropy-coded data between the SOS header and EOI.
std::vector<uint8_t> JpegScanData(const std::vector<uint8_t>& jpeg);
// The two quantisation tables (luma, chroma) as the DQT segments hold them.
std::vector<uint8_t> JpegTables(const std::vector<uint8_t>& jpeg);

// Decoded RGB pixels; empty when the picture does not decode.
std::vector<uint8_t> DecodePixels(const uint8_t* data, size_t size);

#endif
