/*
 * Tells a TGA by testing five header fields at fixed offsets, and fills in the picture's header
 * only once all of them pass, so a rejection leaves no partial result.
 */
#include "imaging/tga_header.h"

#include "imaging/codec_cost.h"

namespace vek {

namespace {

constexpr size_t tga_map_type = 1;
constexpr size_t tga_image_type = 2;
// Sides are 16-bit little-endian: bytes 0x80 0x02 here give a width of 640.
constexpr size_t tga_width = 12;
constexpr size_t tga_height = 14;
constexpr size_t tga_depth = 16;

}  // namespace

bool read_tga_header(header_input& in, picture_header& header)
{
    source_window& b = in.head;
    uint32_t map_type = 0, image_type = 0, width = 0, height = 0, depth = 0;
    // The furthest byte read is the depth at offset 16, so input under 17 bytes fails here.
    if (!b.u8(tga_map_type, map_type) || !b.u8(tga_image_type, image_type) || !b.u16(tga_width, false, width) ||
        !b.u16(tga_height, false, height) || !b.u8(tga_depth, depth))
        return false;
    const bool type_known = image_type == 1 || image_type == 2 || image_type == 3 || image_type == 9 ||
                            image_type == 10 || image_type == 11;
    const bool depth_known = depth == 8 || depth == 15 || depth == 16 || depth == 24 || depth == 32;
    if (map_type > 1 || !type_known || !depth_known || width == 0 || height == 0)
        return false;
    header.format = picture_format::tga;
    header.size = {width, height};
    header.held_bytes = tga_held_bytes(width, height);
    header.passes = 1;
    return true;
}

}  // namespace vek
