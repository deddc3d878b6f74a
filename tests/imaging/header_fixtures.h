#pragma once

// Pictures' headers made in code for the header readers' tests, and bytes
// made on request to see how far a reader goes.

#include "imaging/admit_picture.h"
#include "imaging/decode_account.h"
#include "imaging/memory_byte_source.h"
#include "imaging/picture_header.h"
#include "imaging/source_window.h"
#include "tests/imaging/exif_block.h"
#include "tests/imaging/hand_made_pictures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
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

// A JPEG XR of the pixel format whose GUID ends in pixel_format: its
// container's directory states ifd_width x ifd_height (0: the image's own),
// the image's header width x height, in 16-bit fields when short.
inline bytes jpeg_xr_of(uint32_t width, uint32_t height, uint8_t pixel_format, bool short_header = true,
                        uint32_t ifd_width = 0, uint32_t ifd_height = 0)
{
    bytes b = {'I', 'I', 0xBC, 1, 8 + 16, 0, 0, 0};
    b.insert(b.end(), {0x24, 0xC3, 0xDD, 0x6F, 0x03, 0x4E, 0xFE, 0x4B, 0xB1, 0x85, 0x3D, 0x77, 0x76, 0x8D, 0xC9,
                       pixel_format});
    const uint32_t image = 24 + 2 + 4 * 12 + 4;
    put16(b, false, 4);
    const uint32_t entries[4][4] = {{0xBC01, 1, 16, 8},
                                    {0xBC80, 4, 1, ifd_width != 0 ? ifd_width : width},
                                    {0xBC81, 4, 1, ifd_height != 0 ? ifd_height : height},
                                    {0xBCC0, 4, 1, image}};
    for (const auto& e : entries) {
        put16(b, false, e[0]);
        put16(b, false, e[1]);
        put32(b, false, e[2]);
        put32(b, false, e[3]);
    }
    put32(b, false, 0);
    b.insert(b.end(), {'W', 'M', 'P', 'H', 'O', 'T', 'O', 0, 0x11, 0x45, uint8_t(short_header ? 0xC0 : 0x40), 0x71});
    if (short_header) {
        put16(b, true, width - 1);
        put16(b, true, height - 1);
    } else {
        put32(b, true, width - 1);
        put32(b, true, height - 1);
    }
    b.resize(b.size() + 32, 0);
    return b;
}

// An ISO base media box of this type around the payload.
inline bytes iso_box(const char* type, const bytes& payload)
{
    bytes b;
    put32(b, true, uint32_t(8 + payload.size()));
    b.insert(b.end(), type, type + 4);
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
}

inline bytes joined(std::initializer_list<bytes> parts)
{
    bytes b;
    for (const bytes& p : parts)
        b.insert(b.end(), p.begin(), p.end());
    return b;
}

// An AVIF or HEIF of brand whose primary item 1, of item_type, states
// width x height in its ispe, samples of bits in its pixi; a grid item
// states grid_width x grid_height as its output, in its data in idat.
inline bytes heif_of(const char* brand, const char* item_type, uint32_t width, uint32_t height, uint8_t bits = 8,
                     uint32_t grid_width = 0, uint32_t grid_height = 0, bool others_first = false)
{
    bytes ftyp;
    ftyp.insert(ftyp.end(), brand, brand + 4);
    put32(ftyp, true, 0);
    ftyp.insert(ftyp.end(), {'m', 'i', 'f', '1'});
    ftyp.insert(ftyp.end(), brand, brand + 4);
    bytes hdlr = {0, 0, 0, 0, 0, 0, 0, 0, 'p', 'i', 'c', 't'};
    hdlr.resize(hdlr.size() + 13, 0);
    const bytes pitm = {0, 0, 0, 0, 0, 1};
    bytes infe = {2, 0, 0, 0, 0, 1, 0, 0};
    infe.insert(infe.end(), item_type, item_type + 4);
    infe.push_back(0);
    // Others first: item 2, a thumbnail of 16 x 16 stated by a property of
    // its own, listed before item 1 everywhere, its data in two extents.
    bytes other_infe = {2, 0, 0, 0, 0, 2, 0, 0};
    other_infe.insert(other_infe.end(), item_type, item_type + 4);
    other_infe.push_back(0);
    const bytes iinf = others_first ? joined({{0, 0, 0, 0, 0, 2}, iso_box("infe", other_infe), iso_box("infe", infe)})
                                    : joined({{0, 0, 0, 0, 0, 1}, iso_box("infe", infe)});
    bytes ispe = {0, 0, 0, 0};
    put32(ispe, true, width);
    put32(ispe, true, height);
    const bytes pixi = {0, 0, 0, 0, 3, bits, bits, bits};
    const bytes small_ispe = {0, 0, 0, 0, 0, 0, 0, 16, 0, 0, 0, 16};
    const bytes ipco = others_first ? joined({iso_box("ispe", small_ispe), iso_box("ispe", ispe), iso_box("pixi", pixi)})
                                    : joined({iso_box("ispe", ispe), iso_box("pixi", pixi)});
    const bytes ipma = others_first ? bytes{0, 0, 0, 0, 0, 0, 0, 2, 0, 2, 1, 0x81, 0, 1, 2, 0x82, 0x03}
                                    : bytes{0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 2, 0x81, 0x02};
    const bytes iprp = joined({iso_box("ipco", ipco), iso_box("ipma", ipma)});
    bytes grid = {0, 1, 0, 0};
    put32(grid, true, grid_width);
    put32(grid, true, grid_height);
    // iloc version 1: offsets and lengths of 4 bytes, no base; item 1 in
    // idat (construction method 1) from its start.
    bytes iloc = {1, 0, 0, 0, 0x44, 0x00, 0, uint8_t(others_first ? 2 : 1)};
    if (others_first) {
        // Item 2 in the file, in two extents of 8 bytes each.
        iloc.insert(iloc.end(), {0, 2, 0, 0, 0, 0, 0, 2});
        for (int e = 0; e < 2; ++e) {
            put32(iloc, true, 0);
            put32(iloc, true, 8);
        }
    }
    iloc.insert(iloc.end(), {0, 1, 0, 1, 0, 0, 0, 1});
    put32(iloc, true, 0);
    put32(iloc, true, uint32_t(grid.size()));
    bytes meta_children = joined({iso_box("hdlr", hdlr), iso_box("pitm", pitm), iso_box("iinf", iinf),
                                  iso_box("iprp", iprp)});
    if (grid_width != 0)
        meta_children = joined({meta_children, iso_box("iloc", iloc), iso_box("idat", grid)});
    const bytes meta = joined({{0, 0, 0, 0}, meta_children});
    return joined({iso_box("ftyp", ftyp), iso_box("meta", meta), iso_box("mdat", bytes(16, 0))});
}

// Bits written least significant first, as a JPEG XL codestream holds them.
struct bit_writer {
    bytes out;
    int used = 0;

    void put(uint32_t value, int count)
    {
        for (int i = 0; i < count; ++i) {
            if (used % 8 == 0)
                out.push_back(0);
            out.back() = uint8_t(out.back() | ((value >> i) & 1) << (used % 8));
            ++used;
        }
    }

    // A size as the size header codes it: the narrowest of 9, 13, 18, 30 bits.
    void size(uint64_t value)
    {
        const int widths[4] = {9, 13, 18, 30};
        for (uint32_t choice = 0; choice < 4; ++choice)
            if (value - 1 < (uint64_t(1) << widths[choice])) {
                put(choice, 2);
                put(uint32_t(value - 1), widths[choice]);
                return;
            }
    }
};

// A JPEG XL codestream's start: the signature and a size header stating
// width x height (a ratio code when ratio is not 0), then zeros; in the
// container's jxlc box when boxed.
inline bytes jpeg_xl_of(uint32_t width, uint32_t height, bool boxed = false, uint32_t ratio = 0)
{
    bit_writer w;
    const bool small = width % 8 == 0 && height % 8 == 0 && width <= 256 && height <= 256 && width > 0 && height > 0;
    w.put(small ? 1 : 0, 1);
    if (small) {
        w.put(height / 8 - 1, 5);
        w.put(ratio, 3);
        if (ratio == 0)
            w.put(width / 8 - 1, 5);
    } else {
        w.size(height);
        w.put(ratio, 3);
        if (ratio == 0)
            w.size(width);
    }
    bytes codestream = {0xFF, 0x0A};
    codestream.insert(codestream.end(), w.out.begin(), w.out.end());
    codestream.resize(codestream.size() + 16, 0);
    if (!boxed)
        return codestream;
    const bytes signature = {0, 0, 0, 12, 'J', 'X', 'L', ' ', 0x0D, 0x0A, 0x87, 0x0A};
    const bytes ftyp = {'j', 'x', 'l', ' ', 0, 0, 0, 0, 'j', 'x', 'l', ' '};
    return joined({signature, iso_box("ftyp", ftyp), iso_box("jxlc", codestream)});
}

// A picture, whether its header is refused, and whether a fresh account
// admits it as a member of its own size.
struct charge_case {
    const char* what;
    bytes picture;
    bool refused;
    bool admitted;
};

inline void expect_charges(const std::vector<charge_case>& cases)
{
    for (const charge_case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(header_of(c.picture).refused(), c.refused);
        vek::memory_byte_source source(c.picture.data(), c.picture.size());
        vek::decode_account account;
        vek::picture_header h;
        EXPECT_EQ(vek::admit_picture(account, source, c.picture.size(), vek::max_header_walk, h), c.admitted);
    }
}

// The windows each header is read through: a byte, a few, the default. A
// window of a byte moves at every read, a TIFF's values included.
inline const size_t window_chunks[] = {1, 5, vek::source_window::default_chunk};

// Reads each case's picture through every window and checks what it says.
template <typename Case, typename Check>
void for_every_window(const std::vector<Case>& cases, Check check)
{
    for (const Case& c : cases) {
        for (const size_t chunk : window_chunks) {
            SCOPED_TRACE(testing::Message() << c.what << ", chunk " << chunk);
            check(c, header_of(c.picture, chunk));
        }
    }
}

// A picture and the size and orientation its first frame states.
struct oriented_case {
    const char* what;
    bytes picture;
    uint32_t width;
    uint32_t height;
    int orientation;
};

// Each picture is read through every window as its case says, refused
// only for a frame over the bound.
inline void expect_oriented(const std::vector<oriented_case>& cases)
{
    for_every_window(cases, [](const oriented_case& c, const vek::picture_header& h) {
        EXPECT_FALSE(h.unreadable);
        EXPECT_EQ(h.size.width, c.width);
        EXPECT_EQ(h.size.height, c.height);
        EXPECT_EQ(h.orientation, c.orientation);
        EXPECT_EQ(h.refused(), !vek::frame_within_bound(c.width, c.height));
    });
}

// Bytes made on request that no header can be read from, and the most of
// them the walk may read.
struct endless_case {
    const char* what;
    uint64_t size;
    uint8_t (*byte_at)(uint64_t);
    uint64_t most_read;
};

// Each is unreadable, found so within the walk's bound and its case's.
inline void expect_bounded_walks(const std::vector<endless_case>& cases)
{
    for (const endless_case& c : cases) {
        SCOPED_TRACE(c.what);
        made_source source(c.size, c.byte_at);
        const vek::picture_header h = vek::read_picture_header(source);
        EXPECT_TRUE(h.unreadable);
        EXPECT_LE(source.furthest, vek::max_header_walk);
        EXPECT_LE(source.read, c.most_read);
    }
}

// A picture, the bytes its codec holds and its passes over the data.
struct held_case {
    const char* what;
    bytes picture;
    uint64_t held;
    uint64_t passes;
};

// Each picture, of this format, is admitted through every window, holding
// what its case says.
inline void expect_held(vek::picture_format format, const std::vector<held_case>& cases)
{
    for_every_window(cases, [format](const held_case& c, const vek::picture_header& h) {
        EXPECT_EQ(h.format, format);
        EXPECT_FALSE(h.refused());
        EXPECT_EQ(h.held_bytes, c.held);
        EXPECT_EQ(h.passes, c.passes);
    });
}

// A picture, the size it states and the bytes its codec holds.
struct sized_case {
    const char* what;
    bytes picture;
    uint32_t width;
    uint32_t height;
    uint64_t held;
};

// Each picture, of this format, is read through every window as one pass
// of the size and the holding its case says.
inline void expect_sizes(vek::picture_format format, const std::vector<sized_case>& cases)
{
    for_every_window(cases, [format](const sized_case& c, const vek::picture_header& h) {
        EXPECT_EQ(h.format, format);
        EXPECT_FALSE(h.unreadable);
        EXPECT_EQ(h.size.width, c.width);
        EXPECT_EQ(h.size.height, c.height);
        EXPECT_EQ(h.held_bytes, c.held);
        EXPECT_EQ(h.passes, 1u);
    });
}

struct named_picture {
    const char* what;
    bytes picture;
};

// Each picture is known as this format, and refused as unreadable.
inline void expect_unreadable(vek::picture_format format, const std::vector<named_picture>& cases)
{
    for (const named_picture& c : cases) {
        SCOPED_TRACE(c.what);
        const vek::picture_header h = header_of(c.picture);
        EXPECT_EQ(h.format, format);
        EXPECT_TRUE(h.unreadable);
        EXPECT_TRUE(h.refused());
    }
}

// A picture at one of its format's limits or past it, and whether it is
// refused for it.
struct limit_case {
    const char* what;
    bytes picture;
    bool refused;
};

// Each picture, of this format, is read, and refused beyond limits only
// where its case says.
inline void expect_limits(vek::picture_format format, const std::vector<limit_case>& cases)
{
    for (const limit_case& c : cases) {
        SCOPED_TRACE(c.what);
        const vek::picture_header h = header_of(c.picture);
        EXPECT_EQ(h.format, format);
        EXPECT_FALSE(h.unreadable);
        EXPECT_EQ(h.beyond_limits, c.refused);
        EXPECT_EQ(h.refused(), c.refused);
    }
}

}  // namespace header_testing
