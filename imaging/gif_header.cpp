#include "imaging/gif_header.h"

#include "imaging/codec_cost.h"
#include "imaging/saturated_math.h"

namespace vek {

namespace {

// A 6-byte signature, the logical screen and its colour table, then
// extensions and images as blocks.
constexpr uint8_t gif87_signature[6] = {'G', 'I', 'F', '8', '7', 'a'};
constexpr uint8_t gif89_signature[6] = {'G', 'I', 'F', '8', '9', 'a'};
constexpr size_t gif_screen_flags = 10;
constexpr size_t gif_screen_end = 13;
constexpr uint32_t gif_colour_table_flag = 0x80;
constexpr uint32_t gif_extension = 0x21;
constexpr uint32_t gif_image = 0x2C;
constexpr size_t gif_image_width = 5;  // after the separator, left and top
constexpr size_t gif_image_height = 7;
constexpr size_t gif_image_flags = 9;
constexpr size_t gif_image_end = 10;
constexpr uint32_t gif_trailer = 0x3B;

}  // namespace

bool read_gif_header(header_input& in, picture_header& header)
{
    if (!in.head.matches(0, gif87_signature, 6) && !in.head.matches(0, gif89_signature, 6))
        return false;
    header.format = picture_format::gif;
    // Each step moves on by at least one byte, as far as the bytes go.
    source_window b(in.bytes, UINT64_MAX, in.chunk);
    uint32_t flags = 0;
    if (!b.u8(gif_screen_flags, flags)) {
        header.unreadable = true;
        return true;
    }
    uint64_t at = gif_screen_end;
    if (flags & gif_colour_table_flag)
        at += 3 * (uint64_t(2) << (flags & 7));
    uint64_t frames = 0;
    uint64_t extension_blocks = 0;
    uint64_t frame_pixels = 0;
    // Steps over sub-blocks, each led by its length, to the 0 that ends
    // them, counting them in counted up to most_blocks, and their bytes up
    // to most_bytes. False at the end of the bytes or past a limit.
    const auto sub_blocks = [&](uint64_t& counted, uint64_t most_blocks, uint64_t most_bytes) {
        uint64_t data = 0;
        for (;;) {
            uint32_t length = 0;
            if (!b.u8(at, length))
                return false;
            at += 1 + length;
            if (length == 0)
                return true;
            data += length;
            if (++counted > most_blocks || data > most_bytes) {
                header.beyond_limits = true;
                return false;
            }
        }
    };
    for (;;) {
        uint32_t block = 0;
        if (!b.u8(at, block) || block == gif_trailer)
            break;
        if (block == gif_image) {
            uint32_t width = 0, height = 0, image_flags = 0;
            if (!b.u16(at + gif_image_width, false, width) || !b.u16(at + gif_image_height, false, height) ||
                !b.u8(at + gif_image_flags, image_flags))
                break;
            if (frames == 0)
                header.size = {width, height};
            if (++frames > max_gif_frames) {
                header.beyond_limits = true;
                break;
            }
            frame_pixels = saturated_sum(frame_pixels, uint64_t(width) * height);
            at += gif_image_end;
            if (image_flags & gif_colour_table_flag)
                at += 3 * (uint64_t(2) << (image_flags & 7));
            at += 1;  // the LZW code size
            const uint64_t pixels = uint64_t(width) * height;
            uint64_t data_blocks = 0;
            if (!sub_blocks(data_blocks, gif_max_data_blocks(pixels), gif_max_data_bytes(pixels)))
                break;
        } else if (block == gif_extension) {
            at += 2;  // the label
            if (!sub_blocks(extension_blocks, max_gif_extension_blocks, UINT64_MAX))
                break;
        } else {
            break;
        }
    }
    if (frames == 0 && !header.beyond_limits) {
        header.unreadable = true;
        return true;
    }
    // Past the frame limit, the one frame too many is not held.
    header.held_bytes = gif_held_bytes(frame_pixels, frames > max_gif_frames ? max_gif_frames : frames,
                                       extension_blocks);
    header.passes = frames;
    return true;
}

}  // namespace vek
