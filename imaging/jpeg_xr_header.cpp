/*
 * Reads a JPEG XR in two stages: the little-endian container directory gives a size, the pixel
 * format's place and the image's place, then the big-endian image header gives a second size. The
 * larger value on each side goes into the header, and the held bytes follow from it and the pixel
 * format's last byte. After the signature and version match, the result is true, with unreadable
 * cleared only once every check has passed.
 */
#include "imaging/jpeg_xr_header.h"

#include "imaging/codec_cost.h"

namespace vek {

namespace {

// "II", 0xBC, a version, then where the first directory lies; the
// directory is a TIFF one of 12-byte entries.
constexpr uint8_t jpeg_xr_signature[3] = {'I', 'I', 0xBC};
constexpr uint32_t jpeg_xr_largest_version = 1;
constexpr size_t jpeg_xr_entry_size = 12;
constexpr uint32_t pixel_format_tag = 0xBC01;
constexpr uint32_t image_width_tag = 0xBC80;
constexpr uint32_t image_height_tag = 0xBC81;
constexpr uint32_t image_offset_tag = 0xBCC0;
constexpr uint32_t short_type = 3;
constexpr uint32_t long_type = 4;
constexpr uint32_t byte_type = 1;
// The image: "WMPHOTO\0", then flags; a short header holds width - 1 and
// height - 1 in 16 bits, a long one in 32, big-endian.
constexpr uint8_t image_signature[8] = {'W', 'M', 'P', 'H', 'O', 'T', 'O', 0};
constexpr size_t image_flags = 10;
constexpr uint32_t short_header_flag = 0x80;
constexpr size_t image_width = 12;
// The pixel formats are the platform's GUIDs, which differ only in their
// last byte.
constexpr uint8_t pixel_format_stem[15] = {0x24, 0xC3, 0xDD, 0x6F, 0x03, 0x4E, 0xFE, 0x4B,
                                           0xB1, 0x85, 0x3D, 0x77, 0x76, 0x8D, 0xC9};

}  // namespace

bool read_jpeg_xr_header(header_input& in, picture_header& header)
{
    source_window& b = in.head;
    uint32_t version = 0;
    if (!b.matches(0, jpeg_xr_signature, sizeof jpeg_xr_signature) || !b.u8(3, version) ||
        version > jpeg_xr_largest_version)
        return false;
    header.format = picture_format::jpeg_xr;
    header.unreadable = true;
    uint32_t directory = 0, count = 0;
    // The directory opens with a two-byte entry count, which is why the entries start at directory
    // + 2.
    if (!b.u32(4, false, directory) || !b.u16(directory, false, count))
        return true;
    uint32_t width = 0, height = 0, image = 0, format_at = 0;
    bool sized = false, placed = false, formatted = false;
    for (uint32_t i = 0; i < count; ++i) {
        // Computed in 64 bits so that a directory near the 4 GB end cannot wrap: entry 2 lies 26
        // bytes past the directory's start.
        const uint64_t at = uint64_t(directory) + 2 + uint64_t(i) * jpeg_xr_entry_size;
        uint32_t tag = 0, type = 0, values = 0, value = 0;
        if (!b.u16(at, false, tag) || !b.u16(at + 2, false, type) || !b.u32(at + 4, false, values) ||
            !b.u32(at + 8, false, value))
            return true;
        // A short fills only the first two of the field's four bytes, which are the low half in
        // little-endian order; the rest is dropped.
        if (type == short_type)
            value &= 0xFFFF;
        const bool number = values == 1 && (type == short_type || type == long_type);
        if (tag == image_width_tag && number) {
            width = value;
            sized = true;
        } else if (tag == image_height_tag && number) {
            height = value;
        } else if (tag == image_offset_tag && number) {
            image = value;
            // Sixteen bytes do not fit in the four-byte value field, so it holds the offset of the
            // GUID instead.
            placed = true;
        } else if (tag == pixel_format_tag && type == byte_type && values == 16) {
            format_at = value;
            formatted = true;
        }
    }
    uint32_t flags = 0;
    if (!sized || !placed || !formatted || !b.matches(image, image_signature, sizeof image_signature) ||
        !b.u8(uint64_t(image) + image_flags, flags))
        return true;
    // The image's own sides, one more than it states.
    uint64_t stated_width = 0, stated_height = 0;
    uint32_t w = 0, h = 0;
    // The height follows the width directly, so it lies at image + 14 in the short form and at
    // image + 16 in the long one.
    if (flags & short_header_flag) {
        if (!b.u16(uint64_t(image) + image_width, true, w) || !b.u16(uint64_t(image) + image_width + 2, true, h))
            return true;
    } else if (!b.u32(uint64_t(image) + image_width, true, w) || !b.u32(uint64_t(image) + image_width + 4, true, h)) {
        return true;
    }
    // Widened before adding, since a stored 0xFFFFFFFF would wrap to 0 in 32 bits; as 2^32 it is
    // refused below. A stored 1023 means 1024, which wins over a container width of 1000.
    stated_width = uint64_t(w) + 1;
    stated_height = uint64_t(h) + 1;
    if (stated_width < width)
        stated_width = width;
    if (stated_height < height)
        stated_height = height;
    uint32_t last = 0;
    // The GUID's first 15 bytes must match before its last byte can be used to choose the format's
    // cost.
    if (stated_width > UINT32_MAX || stated_height > UINT32_MAX ||
        !b.matches(format_at, pixel_format_stem, sizeof pixel_format_stem) ||
        !b.u8(uint64_t(format_at) + sizeof pixel_format_stem, last))
        return true;
    header.unreadable = false;
    header.size = {uint32_t(stated_width), uint32_t(stated_height)};
    header.held_bytes = jpeg_xr_held_bytes(header.size.width, header.size.height, last);
    header.passes = 1;
    return true;
}

}  // namespace vek
