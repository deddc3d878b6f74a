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

// A PNG of the given bit depth and colour type (3: palette, 6: RGBA, ...)
// from its raw rows, each without its filter byte. palette: R, G, B
// triplets; alpha: the tRNS chunk's bytes, none when empty.
inline bytes png_file(uint32_t width, uint32_t height, uint8_t depth, uint8_t colour_type,
                      const std::vector<bytes>& rows, const bytes& palette = {}, const bytes& alpha = {})
{
    bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    bytes header;
    put32be(header, width);
    put32be(header, height);
    header.insert(header.end(), {depth, colour_type, 0, 0, 0});
    png_chunk(png, "IHDR", header);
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

}  // namespace hand_made
