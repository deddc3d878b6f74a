#pragma once

#include "imaging/source_window.h"

#include <cstdint>

namespace vek {

// What libwebp holds for a lossless (VP8L) image stream once it has read
// the stream's headers: the transforms and the images they carry, the
// colour cache, the entropy image and the Huffman groups it names, then the
// decoded pixels. A stream's headers can name 65,536 Huffman groups of some
// 12 KiB of tables each from little data, so they are read here as the
// decoder reads them, up to the first pixel of the image.
struct vp8l_stream {
    uint64_t held_bytes = 0;  // at the decoder's peak, the image's pixels included
    uint32_t groups = 0;      // Huffman groups whose tables are made
    bool eight_bit = false;   // an alpha plane decoded at a byte a pixel
};

// Reads the stream from its transforms on (after a VP8L chunk's five-byte
// header, or an ALPH chunk's one-byte header), in the bytes start .. end,
// for an image of width x height (each 1 .. 16384). alpha: the stream is an
// alpha plane, which the decoder holds at a byte a pixel where it can.
// Each step reads at least one bit or ends a run in one step, so the work
// is bounded by the bits and the image's sides. False when the stream is
// cut short or breaks a rule the decoder keeps to: the decoder would stop
// there too.
bool read_vp8l_stream(source_window& bytes, uint64_t start, uint64_t end, uint32_t width, uint32_t height, bool alpha,
                      vp8l_stream& stream);

}  // namespace vek
