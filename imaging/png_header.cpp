#include "imaging/png_header.h"

#include "imaging/codec_cost.h"

namespace vek {

namespace {

// The signature, then IHDR, whose first fields are width and height.
constexpr uint8_t png_signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr uint8_t png_header_chunk[4] = {'I', 'H', 'D', 'R'};
constexpr size_t png_chunk_type = 12;
constexpr size_t png_width = 16;
constexpr size_t png_height = 20;
constexpr size_t png_depth = 24;
constexpr size_t png_colour = 25;
constexpr size_t png_interlace = 28;
constexpr uint64_t png_first_chunk = 33;
constexpr uint8_t png_key_chunk[4] = {'t', 'R', 'N', 'S'};
constexpr uint8_t png_data_chunk[4] = {'I', 'D', 'A', 'T'};

}  // namespace

bool read_png_header(header_input& in, picture_header& header)
{
    source_window& b = in.head;
    if (!b.matches(0, png_signature, sizeof png_signature))
        return false;
    header.format = picture_format::png;
    uint32_t depth = 0, colour = 0, interlace = 0;
    if (!b.matches(png_chunk_type, png_header_chunk, 4) || !b.u32(png_width, true, header.size.width) ||
        !b.u32(png_height, true, header.size.height) || !b.u8(png_depth, depth) || !b.u8(png_colour, colour) ||
        !b.u8(png_interlace, interlace)) {
        header.size = {0, 0};
        header.unreadable = true;
        return true;
    }
    bool key = false;
    bool data = false;
    uint64_t at = png_first_chunk;
    uint32_t chunks = 0;
    for (; chunks < png_max_chunks_before_data && !data; ++chunks) {
        uint32_t length = 0;
        if (!b.u32(at, true, length))
            break;
        key = key || b.matches(at + 4, png_key_chunk, 4);
        data = b.matches(at + 4, png_data_chunk, 4);
        at += 12 + uint64_t(length);
    }
    // The decoder would read on through every chunk that is left: the
    // walk's count is the limit.
    uint32_t length = 0;
    if (!data && chunks == png_max_chunks_before_data && b.u32(at, true, length))
        header.beyond_limits = true;
    // A tRNS chunk not seen before the walk ended may still be there.
    key = key || !data;
    const uint64_t bits = png_decoded_bits(depth, colour, key);
    if (bits == 0 || interlace > 1) {
        header.size = {0, 0};
        header.unreadable = true;
        return true;
    }
    header.held_bytes = frame_bytes(header.size.width, header.size.height, bits);
    header.passes = interlace == 1 ? 7 : 1;
    return true;
}

}  // namespace vek
