#pragma once

// Pictures written byte by byte, for what the platform's encoders do not
// write: palette PNGs with transparent entries, 16-bit RGBA PNGs, GIFs with
// a transparent colour, BMPs of any header and depth.

#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace hand_made {

using bytes = std::vector<uint8_t>;

inline void put16le(bytes& b, uint32_t v)
{
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}

inline void put32le(bytes& b, uint32_t v)
{
    put16le(b, v & 0xFFFF);
    put16le(b, v >> 16);
}

inline void put32be(bytes& b, uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        b.push_back(uint8_t(v >> shift));
}

inline void png_chunk(bytes& png, const char* type, const bytes& data)
{
    put32be(png, uint32_t(data.size()));
    bytes typed(type, type + 4);
    typed.insert(typed.end(), data.begin(), data.end());
    png.insert(png.end(), typed.begin(), typed.end());
    put32be(png, uint32_t(crc32(0, typed.data(), uInt(typed.size()))));
}

// A PNG's signature and its IHDR chunk with these fields.
inline bytes png_head(uint32_t width, uint32_t height, uint8_t depth, uint8_t colour_type, uint8_t interlace = 0)
{
    bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    bytes header;
    put32be(header, width);
    put32be(header, height);
    header.insert(header.end(), {depth, colour_type, 0, 0, interlace});
    png_chunk(png, "IHDR", header);
    return png;
}

// A PNG of the given bit depth and colour type (3: palette, 6: RGBA, ...)
// from its raw rows, each without its filter byte. palette: R, G, B
// triplets; alpha: the tRNS chunk's bytes, none when empty.
inline bytes png_file(uint32_t width, uint32_t height, uint8_t depth, uint8_t colour_type,
                      const std::vector<bytes>& rows, const bytes& palette = {}, const bytes& alpha = {})
{
    bytes png = png_head(width, height, depth, colour_type);
    if (!palette.empty())
        png_chunk(png, "PLTE", palette);
    if (!alpha.empty())
        png_chunk(png, "tRNS", alpha);
    bytes raw;
    for (const bytes& row : rows) {
        raw.push_back(0);
        raw.insert(raw.end(), row.begin(), row.end());
    }
    uLongf size = compressBound(uLong(raw.size()));
    bytes packed(size);
    compress2(packed.data(), &size, raw.data(), uLong(raw.size()), 9);
    packed.resize(size);
    png_chunk(png, "IDAT", packed);
    png_chunk(png, "IEND", {});
    return png;
}

// A GIF89a of one image with a global colour table (R, G, B triplets, a
// power of two of them, at least 4) and, transparent >= 0, a graphic control
// extension naming that index transparent. indices: the pixels, top row first.
inline bytes gif_file(uint16_t width, uint16_t height, const bytes& palette, int transparent,
                      const bytes& indices)
{
    const size_t colours = palette.size() / 3;
    int bits = 2;
    while ((size_t(1) << bits) < colours)
        ++bits;
    bytes gif = {'G', 'I', 'F', '8', '9', 'a'};
    put16le(gif, width);
    put16le(gif, height);
    gif.insert(gif.end(), {uint8_t(0x80 | (bits - 1)), 0, 0});
    gif.insert(gif.end(), palette.begin(), palette.end());
    gif.resize(gif.size() + 3 * ((size_t(1) << bits) - colours), 0);
    if (transparent >= 0)
        gif.insert(gif.end(), {0x21, 0xF9, 4, 1, 0, 0, uint8_t(transparent), 0});
    gif.push_back(0x2C);
    put16le(gif, 0);
    put16le(gif, 0);
    put16le(gif, width);
    put16le(gif, height);
    gif.push_back(0);
    // LZW with a clear code before every pixel: the table never grows, so
    // every code keeps the first code size.
    const uint32_t clear = 1u << bits;
    const int code_bits = bits + 1;
    bytes data;
    uint32_t pending = 0;
    int pending_bits = 0;
    const auto emit = [&](uint32_t code) {
        pending |= code << pending_bits;
        pending_bits += code_bits;
        while (pending_bits >= 8) {
            data.push_back(uint8_t(pending));
            pending >>= 8;
            pending_bits -= 8;
        }
    };
    for (uint8_t index : indices) {
        emit(clear);
        emit(index);
    }
    emit(clear + 1);
    if (pending_bits > 0)
        data.push_back(uint8_t(pending));
    gif.push_back(uint8_t(bits));
    for (size_t at = 0; at < data.size(); at += 255) {
        const size_t n = data.size() - at < 255 ? data.size() - at : 255;
        gif.push_back(uint8_t(n));
        gif.insert(gif.end(), data.begin() + ptrdiff_t(at), data.begin() + ptrdiff_t(at + n));
    }
    gif.insert(gif.end(), {0, 0x3B});
    return gif;
}

// A BMP's file header and info header of info_size bytes (12: the old core
// header with 16-bit sides; 40 and more: BITMAPINFOHEADER and its
// successors, zeros past its fields), the pixels said to follow a palette of
// palette_entries colours.
inline bytes bmp_header(int32_t width, int32_t height, int bits, uint32_t info_size = 40, uint32_t compression = 0,
                        uint32_t image_size = 0, uint32_t palette_entries = 0)
{
    const uint32_t pixels = 14 + info_size + 4 * palette_entries;
    bytes b = {'B', 'M'};
    put32le(b, pixels + image_size);
    put32le(b, 0);
    put32le(b, pixels);
    put32le(b, info_size);
    if (info_size == 12) {
        put16le(b, uint32_t(width));
        put16le(b, uint32_t(height));
        put16le(b, 1);
        put16le(b, uint32_t(bits));
        return b;
    }
    put32le(b, uint32_t(width));
    put32le(b, uint32_t(height));
    put16le(b, 1);
    put16le(b, uint32_t(bits));
    if (info_size >= 40)
        for (const uint32_t v : {compression, image_size, 2835u, 2835u, palette_entries, 0u})
            put32le(b, v);
    if (b.size() < 14 + info_size)
        b.resize(14 + info_size, 0);
    return b;
}

// A BI_RGB BMP of 24 or 32 bits from B, G, R, A words top-down, stored
// bottom-up as the format has them (32 bits decode as 32bppBGR: the fourth
// byte is kept but means nothing). Without pixels, a header with nothing
// behind it.
inline bytes bmp_file(int32_t width, int32_t height, int bits, const std::vector<uint32_t>& top_down)
{
    const uint32_t stride = bits == 32 ? 4 * uint32_t(width) : (3 * uint32_t(width) + 3) & ~3u;
    const uint32_t image = top_down.empty() ? 0 : stride * uint32_t(height);
    bytes b = bmp_header(width, height, bits, 40, 0, image);
    if (top_down.empty())
        return b;
    for (int32_t y = height - 1; y >= 0; --y) {
        const size_t start = b.size();
        for (int32_t x = 0; x < width; ++x) {
            const uint32_t c = top_down[size_t(y) * size_t(width) + size_t(x)];
            for (int k = 0; k < bits / 8; ++k)
                b.push_back(uint8_t(c >> (8 * k)));
        }
        b.resize(start + stride, 0);
    }
    return b;
}

// An 8-bit run-length BMP whose data ends at once: every pixel takes palette
// entry 0 (this colour). A picture of any size in a few dozen bytes.
inline bytes rle8_bmp(int32_t width, int32_t height, uint32_t colour)
{
    bytes b = bmp_header(width, height, 8, 40, 1, 2, 1);
    put32le(b, colour);
    b.insert(b.end(), {0, 1});  // end of bitmap
    return b;
}

// An uncompressed RGB TIFF, one strip, little-endian, from B, G, R, A words
// top-down (A dropped), with its first directory after the pixels as
// libtiff writes it, or before them. Orientation 0: no tag. A directory at
// the end may follow gap bytes of zeros after the pixels: a big file made
// of a small picture.
inline bytes tiff_file(uint32_t width, uint32_t height, const std::vector<uint32_t>& top_down,
                       uint16_t orientation, bool directory_at_end, uint32_t gap = 0)
{
    struct entry {
        uint16_t tag, type;
        uint32_t value;
    };
    constexpr uint16_t short_type = 3, long_type = 4;
    const uint32_t strip = 3 * width * height;
    std::vector<entry> entries = {{256, long_type, width},       {257, long_type, height},
                                  {258, short_type, 8},          {259, short_type, 1},
                                  {262, short_type, 2},          {273, long_type, 0},
                                  {274, short_type, orientation}, {277, short_type, 3},
                                  {278, long_type, height},      {279, long_type, strip}};
    if (orientation == 0)
        entries.erase(entries.begin() + 6);
    const uint32_t directory_size = uint32_t(2 + 12 * entries.size() + 4);
    const uint32_t directory = directory_at_end ? 8 + strip + (strip & 1) + gap : 8;
    const uint32_t pixels = directory_at_end ? 8 : 8 + directory_size;
    for (entry& e : entries)
        if (e.tag == 273)
            e.value = pixels;
    bytes b = {'I', 'I', 42, 0};
    put32le(b, directory);
    bytes ifd;
    put16le(ifd, uint32_t(entries.size()));
    for (const entry& e : entries) {
        put16le(ifd, e.tag);
        put16le(ifd, e.type);
        put32le(ifd, 1);
        put32le(ifd, e.value);
    }
    put32le(ifd, 0);
    bytes data;
    for (const uint32_t c : top_down)
        data.insert(data.end(), {uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)});
    if (!directory_at_end)
        b.insert(b.end(), ifd.begin(), ifd.end());
    b.insert(b.end(), data.begin(), data.end());
    if (directory_at_end) {
        b.resize(directory, 0);
        b.insert(b.end(), ifd.begin(), ifd.end());
    }
    return b;
}

}  // namespace hand_made
