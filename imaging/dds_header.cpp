#include "imaging/dds_header.h"

#include "imaging/codec_cost.h"

namespace vek {

namespace {

// "DDS ", a 124-byte header, then an extended header when the pixel
// format's code says "DX10".
constexpr uint8_t dds_signature[4] = {'D', 'D', 'S', ' '};
constexpr size_t dds_height = 12;
constexpr size_t dds_width = 16;
constexpr size_t dds_fourcc = 84;
constexpr uint32_t dds_extended = 0x30315844;  // "DX10"
constexpr size_t dds_dxgi_format = 128;

}  // namespace

bool read_dds_header(header_input& in, picture_header& header)
{
    source_window& b = in.head;
    if (!b.matches(0, dds_signature, sizeof dds_signature))
        return false;
    header.format = picture_format::dds;
    uint32_t width = 0, height = 0, fourcc = 0;
    if (!b.u32(dds_height, false, height) || !b.u32(dds_width, false, width) || !b.u32(dds_fourcc, false, fourcc)) {
        header.unreadable = true;
        return true;
    }
    header.size = {width, height};
    uint32_t format = 0;
    if (fourcc != dds_extended || !b.u32(dds_dxgi_format, false, format))
        format = 0;
    header.held_bytes = dds_held_bytes(width, height, format);
    header.passes = 1;
    return true;
}

}  // namespace vek
