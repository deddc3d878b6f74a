#include "imaging/dds_header.h"

#include "imaging/codec_cost.h"

namespace vek {

namespace {

// "DDS ", a 124-byte header, then an extended header when the pixel
// format's code says "DX10".
constexpr uint8_t dds_signature[4] = {'D', 'D', 'S', ' '};
constexpr size_t dds_flags = 8;
constexpr size_t dds_height = 12;
constexpr size_t dds_width = 16;
constexpr size_t dds_depth = 24;
constexpr size_t dds_mip_count = 28;
constexpr size_t dds_fourcc = 84;
constexpr size_t dds_caps2 = 112;
constexpr uint32_t dds_extended = 0x30315844;  // "DX10"
constexpr size_t dds_dxgi_format = 128;
constexpr size_t dds_dimension = 132;
constexpr size_t dds_array_size = 140;
constexpr uint32_t dds_depth_flag = 0x800000;
constexpr uint32_t dds_volume_caps = 0x200000;
constexpr uint32_t dds_texture_3d = 4;

// The levels a full chain of mips has from a largest side of this many
// pixels: 1 for 1, 15 for 16384.
uint32_t mip_levels(uint32_t side)
{
    uint32_t levels = 1;
    while (side > 1) {
        side >>= 1;
        ++levels;
    }
    return levels;
}

}  // namespace

bool read_dds_header(header_input& in, picture_header& header)
{
    source_window& b = in.head;
    if (!b.matches(0, dds_signature, sizeof dds_signature))
        return false;
    header.format = picture_format::dds;
    uint32_t width = 0, height = 0, fourcc = 0, flags = 0, depth = 0, mips = 0, caps2 = 0;
    if (!b.u32(dds_height, false, height) || !b.u32(dds_width, false, width) || !b.u32(dds_fourcc, false, fourcc) ||
        !b.u32(dds_flags, false, flags) || !b.u32(dds_depth, false, depth) || !b.u32(dds_mip_count, false, mips) ||
        !b.u32(dds_caps2, false, caps2)) {
        header.unreadable = true;
        return true;
    }
    uint32_t format = 0, dimension = 0, array_size = 1;
    if (fourcc == dds_extended && (!b.u32(dds_dxgi_format, false, format) ||
                                   !b.u32(dds_dimension, false, dimension) ||
                                   !b.u32(dds_array_size, false, array_size))) {
        header.unreadable = true;
        return true;
    }
    header.size = {width, height};
    const bool volume = (caps2 & dds_volume_caps) != 0 || dimension == dds_texture_3d;
    // The depth counts where the header says it does; writers leave 0 for
    // a single slice.
    if ((!volume && (flags & dds_depth_flag) == 0) || depth == 0)
        depth = 1;
    uint32_t largest = width > height ? width : height;
    if (volume && depth > largest)
        largest = depth;
    if (array_size == 0 || array_size > dds_max_array_size || (volume && array_size != 1) ||
        depth > dds_max_depth || mips > mip_levels(largest))
        header.beyond_limits = true;
    header.held_bytes = dds_held_bytes(width, height, format);
    header.passes = 1;
    return true;
}

}  // namespace vek
