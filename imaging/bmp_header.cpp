#include "imaging/bmp_header.h"

#include "imaging/codec_cost.h"
#include "imaging/png_header.h"

namespace vek {

namespace {

// BMP: "BM", a 14-byte file header, then the info header with its size.
constexpr uint8_t bmp_signature[2] = {'B', 'M'};
constexpr size_t bmp_info_size = 14;
constexpr size_t bmp_width = 18;
constexpr uint32_t bmp_core_header = 12;  // 16-bit width and height
constexpr size_t bmp_core_height = 20;
constexpr size_t bmp_core_bits = 24;
constexpr size_t bmp_height = 22;  // 32-bit fields from here on
constexpr size_t bmp_bits = 28;
constexpr size_t bmp_compression = 30;
constexpr uint32_t bmp_rle8 = 1;
constexpr uint32_t bmp_rle4 = 2;

// ICO: a 6-byte directory header whose third field is the count, then
// 16-byte entries whose last field is where the image lies.
constexpr uint8_t ico_signature[4] = {0, 0, 1, 0};
constexpr size_t ico_count = 4;
constexpr size_t ico_first_offset = 6 + 12;

// Bytes of a picture that lies inside another, from its first byte on.
class inner_source : public byte_source {
public:
    inner_source(byte_source& outer, uint64_t offset) : outer_(outer), offset_(offset) {}

    size_t read_at(uint64_t offset, uint8_t* buffer, size_t count) override
    {
        return offset > UINT64_MAX - offset_ ? 0 : outer_.read_at(offset_ + offset, buffer, count);
    }

private:
    byte_source& outer_;
    uint64_t offset_;
};

}  // namespace

bool read_bmp_header(header_input& in, picture_header& header)
{
    source_window& b = in.head;
    if (!b.matches(0, bmp_signature, sizeof bmp_signature))
        return false;
    header.format = picture_format::bmp;
    uint32_t info = 0, width = 0, height = 0, bits = 0, compression = 0;
    if (!b.u32(bmp_info_size, false, info)) {
        header.unreadable = true;
        return true;
    }
    if (info == bmp_core_header) {
        if (!b.u16(bmp_width, false, width) || !b.u16(bmp_core_height, false, height) ||
            !b.u16(bmp_core_bits, false, bits)) {
            header.unreadable = true;
            return true;
        }
    } else if (info < 16 || !b.u32(bmp_width, false, width) || !b.u32(bmp_height, false, height) ||
               !b.u16(bmp_bits, false, bits) || (info >= 20 && !b.u32(bmp_compression, false, compression))) {
        header.unreadable = true;
        return true;
    }
    // A negative height marks rows stored top-down; a negative width is no
    // picture at all.
    if (info != bmp_core_header && int32_t(width) < 0) {
        header.unreadable = true;
        return true;
    }
    if (info != bmp_core_header && int32_t(height) < 0)
        height = 0u - height;
    header.size = {width, height};
    header.held_bytes = bmp_held_bytes(width, height, bits, compression == bmp_rle8 || compression == bmp_rle4);
    header.passes = 1;
    return true;
}

bool read_ico_header(header_input& in, picture_header& header)
{
    source_window& b = in.head;
    if (!b.matches(0, ico_signature, sizeof ico_signature))
        return false;
    header.format = picture_format::ico;
    uint32_t count = 0, image = 0;
    if (!b.u16(ico_count, false, count) || count == 0 || !b.u32(ico_first_offset, false, image)) {
        header.unreadable = true;
        return true;
    }
    inner_source inner(in.bytes, image);
    source_window first(inner, max_header_walk, in.chunk);
    header_input inside_input = {inner, first, in.chunk, max_header_walk};
    picture_header inside;
    if (read_png_header(inside_input, inside)) {
        if (inside.unreadable) {
            header.unreadable = true;
            return true;
        }
        header.size = inside.size;
        header.held_bytes = ico_png_held_bytes(inside.held_bytes, inside.size.width, inside.size.height);
        header.passes = 1;
        return true;
    }
    uint32_t info = 0, width = 0, height = 0, bits = 0;
    if (!first.u32(0, false, info) || info < 16 || !first.u32(4, false, width) || !first.u32(8, false, height) ||
        !first.u16(14, false, bits) || int32_t(width) < 0) {
        header.unreadable = true;
        return true;
    }
    // The height counts the colour rows and the mask rows.
    height = (int32_t(height) < 0 ? 0u - height : height) / 2;
    header.size = {width, height};
    header.held_bytes = ico_bmp_held_bytes(width, height, bits);
    header.passes = 1;
    return true;
}

}  // namespace vek
