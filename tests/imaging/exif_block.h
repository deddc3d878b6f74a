#pragma once

// EXIF fixtures made byte by byte: TIFF structures with chosen IFD0 entries,
// the APP1 segment that carries one in a JPEG, and JPEGs with it spliced in.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace exif_testing {

using bytes = std::vector<uint8_t>;

constexpr uint16_t ascii_type = 2;
constexpr uint16_t short_type = 3;
constexpr uint16_t long_type = 4;
constexpr uint16_t orientation_tag = 274;

struct tiff_entry {
    uint16_t tag;
    uint16_t type;
    uint32_t count;
    uint32_t value;  // a SHORT is stored in the field's first two bytes
};

inline void put16(bytes& b, bool big_endian, uint32_t v)
{
    if (big_endian) {
        b.push_back(uint8_t(v >> 8));
        b.push_back(uint8_t(v));
    } else {
        b.push_back(uint8_t(v));
        b.push_back(uint8_t(v >> 8));
    }
}

inline void put32(bytes& b, bool big_endian, uint32_t v)
{
    if (big_endian) {
        put16(b, true, v >> 16);
        put16(b, true, v & 0xFFFF);
    } else {
        put16(b, false, v & 0xFFFF);
        put16(b, false, v >> 16);
    }
}

// A TIFF header whose IFD0 (at ifd_offset, padded with zeros up to it)
// holds the entries, then the offset of a next directory (none).
inline bytes tiff_block(bool big_endian, const std::vector<tiff_entry>& entries, uint32_t ifd_offset = 8)
{
    bytes b = big_endian ? bytes{'M', 'M', 0, 42} : bytes{'I', 'I', 42, 0};
    put32(b, big_endian, ifd_offset);
    while (b.size() < ifd_offset)
        b.push_back(0);
    put16(b, big_endian, uint32_t(entries.size()));
    for (const tiff_entry& e : entries) {
        put16(b, big_endian, e.tag);
        put16(b, big_endian, e.type);
        put32(b, big_endian, e.count);
        if (e.type == short_type && e.count == 1) {
            put16(b, big_endian, e.value);
            put16(b, big_endian, 0);
        } else {
            put32(b, big_endian, e.value);
        }
    }
    put32(b, big_endian, 0);
    return b;
}

// IFD0 as cameras write it: resolution and make around the orientation.
inline bytes orientation_block(bool big_endian, uint32_t orientation)
{
    return tiff_block(big_endian, {{271, ascii_type, 4, 0x00414141},  // Make "AAA"
                                   {orientation_tag, short_type, 1, orientation},
                                   {296, short_type, 1, 2},  // resolution unit: inches
                                   {531, short_type, 1, 1}});
}

// The APP1 segment, marker and length included.
inline bytes exif_segment(const bytes& tiff)
{
    bytes s = {0xFF, 0xE1};
    put16(s, true, uint32_t(tiff.size() + 8));
    for (char c : {'E', 'x', 'i', 'f', '\0', '\0'})
        s.push_back(uint8_t(c));
    s.insert(s.end(), tiff.begin(), tiff.end());
    return s;
}

// The JPEG with the segments inserted right after its SOI marker.
inline bytes with_segments(const bytes& jpeg, const std::vector<bytes>& segments)
{
    bytes out(jpeg.begin(), jpeg.begin() + 2);
    for (const bytes& s : segments)
        out.insert(out.end(), s.begin(), s.end());
    out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
    return out;
}

// A JPEG header without pixels: SOI, JFIF APP0, a quantisation table, a
// baseline frame header of the given size, and a scan header; enough for
// the header readers, not for a decoder.
inline bytes jpeg_header(uint32_t width, uint32_t height, uint8_t frame_marker = 0xC0)
{
    bytes b = {0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0};
    b.insert(b.end(), {0xFF, 0xDB, 0, 67, 0});
    b.insert(b.end(), 64, 1);
    b.insert(b.end(), {0xFF, frame_marker, 0, 11, 8});
    put16(b, true, height);
    put16(b, true, width);
    b.insert(b.end(), {1, 1, 0x11, 0});
    b.insert(b.end(), {0xFF, 0xDA, 0, 8, 1, 1, 0, 0, 63, 0});
    return b;
}

// The JPEG with these bytes put right before its frame header's marker
// (SOF0 or SOF2).
inline bytes before_frame(const bytes& jpeg, const bytes& inserted)
{
    bytes out = jpeg;
    for (size_t i = 0; i + 1 < out.size(); ++i) {
        if (out[i] == 0xFF && (out[i + 1] == 0xC0 || out[i + 1] == 0xC2)) {
            out.insert(out.begin() + ptrdiff_t(i), inserted.begin(), inserted.end());
            return out;
        }
    }
    return out;
}

// An application segment of the largest length, as ICC profiles and XMP
// packets fill them.
inline bytes full_segment(uint8_t marker)
{
    bytes s = {0xFF, marker, 0xFF, 0xFF};
    s.resize(2 + 0xFFFF, 0x20);
    return s;
}

// The JPEG's frame header claiming another size.
inline bytes with_frame_size(const bytes& jpeg, uint16_t width, uint16_t height)
{
    bytes out = jpeg;
    for (size_t i = 0; i + 8 < out.size(); ++i) {
        if (out[i] == 0xFF && (out[i + 1] == 0xC0 || out[i + 1] == 0xC2)) {
            out[i + 5] = uint8_t(height >> 8);
            out[i + 6] = uint8_t(height);
            out[i + 7] = uint8_t(width >> 8);
            out[i + 8] = uint8_t(width);
            break;
        }
    }
    return out;
}

}  // namespace exif_testing
