#pragma once

// Pictures' headers made in code for the header readers' tests, and bytes
// made on request to see how far a reader goes.

#include "imaging/memory_byte_source.h"
#include "imaging/picture_header.h"
#include "imaging/source_window.h"
#include "tests/imaging/exif_block.h"
#include "tests/imaging/hand_made_pictures.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace header_testing {

using namespace exif_testing;

inline void put32be(bytes& b, uint32_t v)
{
    put32(b, true, v);
}

// A PNG signature and IHDR chunk (no CRC check is needed to read the size).
inline bytes png_header(uint32_t width, uint32_t height)
{
    bytes b = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    put32be(b, width);
    put32be(b, height);
    b.insert(b.end(), {8, 6, 0, 0, 0, 0, 0, 0, 0});
    return b;
}

// A PNG's signature, IHDR of these fields and the chunks given, then an
// empty IDAT.
inline bytes png_ihdr(uint32_t width, uint32_t height, uint8_t depth, uint8_t colour, uint8_t interlace = 0,
               const std::vector<std::pair<const char*, bytes>>& chunks = {})
{
    bytes b = hand_made::png_head(width, height, depth, colour, interlace);
    for (const auto& c : chunks)
        hand_made::png_chunk(b, c.first, c.second);
    hand_made::png_chunk(b, "IDAT", {});
    return b;
}

// A GIF89a with a global colour table of 4 entries, a graphic control and a
// comment extension, then the first image descriptor.
inline bytes gif_header(uint16_t screen_w, uint16_t screen_h, uint16_t image_w, uint16_t image_h)
{
    bytes b = {'G', 'I', 'F', '8', '9', 'a'};
    put16(b, false, screen_w);
    put16(b, false, screen_h);
    b.insert(b.end(), {0x81, 0, 0});
    b.insert(b.end(), 12, 0x33);
    b.insert(b.end(), {0x21, 0xF9, 4, 0, 0, 0, 0, 0});
    b.insert(b.end(), {0x21, 0xFE, 3, 'a', 'b', 'c', 2, 'd', 'e', 0});
    b.insert(b.end(), {0x2C, 0, 0, 0, 0});
    put16(b, false, image_w);
    put16(b, false, image_h);
    b.push_back(0);
    return b;
}

inline vek::picture_header header_of(const bytes& b, size_t chunk = vek::source_window::default_chunk)
{
    vek::memory_byte_source source(b.data(), b.size());
    return vek::read_picture_header(source, chunk);
}

// Bytes made on request, as many as the test claims, with a record of how
// far they were read.
class made_source : public vek::byte_source {
public:
    made_source(uint64_t size, uint8_t (*byte_at)(uint64_t)) : size_(size), byte_at_(byte_at) {}

    size_t read_at(uint64_t offset, uint8_t* buffer, size_t count) override
    {
        size_t n = 0;
        for (; n < count && offset + n < size_; ++n)
            buffer[n] = byte_at_(offset + n);
        read += n;
        if (n > 0 && offset + n > furthest)
            furthest = offset + n;
        return n;
    }

    uint64_t read = 0;
    uint64_t furthest = 0;

private:
    uint64_t size_;
    uint8_t (*byte_at_)(uint64_t);
};

// An 8 x 8 JPEG up to its first scan's header, then entropy-coded zeros
// to the end of the bytes: SOI, a frame header of the given marker and
// components, and a scan of the first `in_scan` of them.
inline bytes jpeg_head(uint8_t frame_marker, uint8_t components, uint8_t in_scan)
{
    bytes j = {0xFF, 0xD8, 0xFF, frame_marker, 0, uint8_t(8 + 3 * components), 8, 0, 8, 0, 8, components};
    for (uint8_t c = 1; c <= components; ++c)
        j.insert(j.end(), {c, 0x11, 0});
    j.insert(j.end(), {0xFF, 0xDA, 0, uint8_t(6 + 2 * in_scan), in_scan});
    for (uint8_t c = 1; c <= in_scan; ++c)
        j.insert(j.end(), {c, 0});
    j.insert(j.end(), {0, 63, 0});
    return j;
}

inline bytes made_head;  // what made_head_then_zeros serves before its zeros

inline uint8_t made_head_then_zeros(uint64_t at) { return at < made_head.size() ? made_head[size_t(at)] : 0; }

// A TIFF of these entries whose bits per sample, three SHORTs, lie after
// its directory.
inline bytes tiff_with_bits(std::vector<tiff_entry> entries, uint16_t bits)
{
    const uint32_t after = uint32_t(8 + 2 + 12 * (entries.size() + 1) + 4);
    entries.push_back({258, short_type, 3, after});
    std::sort(entries.begin(), entries.end(), [](const tiff_entry& a, const tiff_entry& b) { return a.tag < b.tag; });
    bytes b = tiff_block(false, entries);
    for (int i = 0; i < 3; ++i)
        put16(b, false, bits);
    return b;
}

// An ICO whose one entry holds the picture.
inline bytes ico_of(const bytes& picture)
{
    bytes b = {0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 1, 0, 32, 0};
    put32(b, false, uint32_t(picture.size()));
    put32(b, false, 22);
    b.insert(b.end(), picture.begin(), picture.end());
    return b;
}

// A DDS header, and the extended one when fourcc is "DX10": a 2D texture,
// or a volume of depth slices; array_size textures; mips levels (0: none
// stated).
inline bytes dds_of(uint32_t width, uint32_t height, const char* fourcc, uint32_t dxgi_format = 0,
                    uint32_t array_size = 1, uint32_t mips = 0, uint32_t depth = 0, bool volume = false)
{
    bytes b = {'D', 'D', 'S', ' '};
    put32(b, false, 124);
    put32(b, false, 0x1007 | (mips != 0 ? 0x20000 : 0) | (depth != 0 ? 0x800000 : 0));
    put32(b, false, height);
    put32(b, false, width);
    put32(b, false, 0);
    put32(b, false, depth);
    put32(b, false, mips);
    b.resize(76, 0);
    put32(b, false, 32);
    put32(b, false, 4);
    b.insert(b.end(), fourcc, fourcc + 4);
    b.resize(108, 0);
    put32(b, false, 0x1000);
    put32(b, false, volume ? 0x200000 : 0);
    b.resize(128, 0);
    put32(b, false, dxgi_format);
    put32(b, false, volume ? 4 : 3);
    put32(b, false, 0);
    put32(b, false, array_size);
    b.resize(148, 0);
    return b;
}

inline bytes tga_of(uint16_t width, uint16_t height, uint8_t type, uint8_t depth)
{
    bytes b = {0, 0, type, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    put16(b, false, width);
    put16(b, false, height);
    b.insert(b.end(), {depth, 0});
    b.resize(b.size() + 64, 0);
    return b;
}

}  // namespace header_testing
