#pragma once

// Small files whose codecs would hold or do far more than their size: huge
// frames of zeros in every format the codecs decode whole, GIFs of many
// frames or extension blocks, a progressive JPEG that repeats a scan.
// Every one is a valid picture a decoder reads to its end.

#include "tests/archive/zip_bombs.h"
#include "tests/imaging/exif_block.h"
#include "tests/imaging/hand_made_pictures.h"


#include <cstdint>
#include <iterator>
#include <vector>

namespace picture_bombs {

using bytes = std::vector<uint8_t>;
using hand_made::put16le;
using hand_made::put32be;
using hand_made::put32le;

// A zlib stream of at least size zero bytes, in whole MiB: the archive
// tests' raw deflate of zeros, framed.
inline bytes zlib_zeros(uint64_t size)
{
    const uint64_t count = (size + zip_testing::mib - 1) / zip_testing::mib;
    const bytes deflated = zip_testing::deflated_zeros(count);
    bytes out = {0x78, 0xDA};
    out.reserve(deflated.size() + 6);
    out.insert(out.end(), deflated.begin(), deflated.end());
    // Adler-32 of zeros: A stays 1, B counts the bytes.
    put32be(out, uint32_t(((count * zip_testing::mib) % 65521) << 16 | 1));
    return out;
}

// A PNG of zeros (a palette of one black entry for colour type 3): as many
// zero bytes as its rows and filter bytes take, whatever the interlace.
inline bytes png_of_zeros(uint32_t width, uint32_t height, uint8_t depth, uint8_t colour, uint8_t interlace = 0)
{
    bytes png = hand_made::png_head(width, height, depth, colour, interlace);
    if (colour == 3)
        hand_made::png_chunk(png, "PLTE", {0, 0, 0});
    const uint64_t channels = colour == 0 || colour == 3 ? 1 : colour == 2 ? 3 : colour == 4 ? 2 : 4;
    // Adam7's passes add at most a filter byte per row of each.
    const uint64_t raw = ((uint64_t(width) * channels * depth + 7) / 8 + 1) * height + (interlace ? 7 * uint64_t(height) : 0);
    const bytes data = zlib_zeros(raw);
    // IDAT chunks of at most 1 MiB, as writers split them.
    for (size_t at = 0; at < data.size(); at += size_t(1) << 20) {
        const size_t n = data.size() - at < (size_t(1) << 20) ? data.size() - at : size_t(1) << 20;
        hand_made::png_chunk(png, "IDAT", bytes(data.begin() + ptrdiff_t(at), data.begin() + ptrdiff_t(at + n)));
    }
    hand_made::png_chunk(png, "IEND", {});
    return png;
}

// LZW codes of a run of count zeros at a code size of 2, as giflib writes
// them: the longest string known each time, the code size raised once the
// next free code no longer fits, a clear code when the table is full.
inline bytes gif_zeros_data(uint64_t count)
{
    constexpr uint32_t clear = 4, end = 5, first_free = 6, largest = 4095;
    bytes data;
    uint32_t pending = 0;
    int pending_bits = 0;
    int bits = 3;
    const auto emit = [&](uint32_t code) {
        pending |= code << pending_bits;
        pending_bits += bits;
        while (pending_bits >= 8) {
            data.push_back(uint8_t(pending));
            pending >>= 8;
            pending_bits -= 8;
        }
    };
    uint32_t next = first_free;
    uint64_t known = 1;  // the longest run of zeros with a code
    emit(clear);
    while (count > 0) {
        const uint64_t run = known < count ? known : count;
        emit(run == 1 ? 0 : first_free + uint32_t(run) - 2);
        if (next >= (1u << bits) && bits < 12)
            ++bits;
        count -= run;
        if (count == 0)
            break;
        if (next >= largest) {
            emit(clear);
            next = first_free;
            bits = 3;
            known = 1;
        } else {
            ++next;
            ++known;
        }
    }
    emit(end);
    if (pending_bits > 0)
        data.push_back(uint8_t(pending));
    bytes blocks = {2};
    for (size_t at = 0; at < data.size(); at += 255) {
        const size_t n = data.size() - at < 255 ? data.size() - at : 255;
        blocks.push_back(uint8_t(n));
        blocks.insert(blocks.end(), data.begin() + ptrdiff_t(at), data.begin() + ptrdiff_t(at + n));
    }
    blocks.push_back(0);
    return blocks;
}

struct gif_frame {
    uint16_t width;
    uint16_t height;
};

// A GIF89a of these frames of zeros on a screen as large as the largest,
// with a global table of four colours; comment_blocks one-byte sub-blocks
// in a comment before the first frame.
inline bytes gif_of_zeros(const std::vector<gif_frame>& frames, uint64_t comment_blocks = 0)
{
    uint16_t screen_w = 1, screen_h = 1;
    for (const gif_frame& f : frames) {
        screen_w = f.width > screen_w ? f.width : screen_w;
        screen_h = f.height > screen_h ? f.height : screen_h;
    }
    bytes gif = {'G', 'I', 'F', '8', '9', 'a'};
    put16le(gif, screen_w);
    put16le(gif, screen_h);
    gif.insert(gif.end(), {0x81, 0, 0, 0, 0, 0, 255, 255, 255, 0, 0, 0, 0, 0, 0});
    if (comment_blocks > 0) {
        gif.insert(gif.end(), {0x21, 0xFE});
        for (uint64_t i = 0; i < comment_blocks; ++i)
            gif.insert(gif.end(), {1, 'x'});
        gif.push_back(0);
    }
    bytes cached;
    uint64_t cached_pixels = UINT64_MAX;
    for (const gif_frame& f : frames) {
        gif.push_back(0x2C);
        put16le(gif, 0);
        put16le(gif, 0);
        put16le(gif, f.width);
        put16le(gif, f.height);
        gif.push_back(0);
        const uint64_t pixels = uint64_t(f.width) * f.height;
        if (pixels != cached_pixels) {
            cached = gif_zeros_data(pixels);
            cached_pixels = pixels;
        }
        gif.insert(gif.end(), cached.begin(), cached.end());
    }
    gif.push_back(0x3B);
    return gif;
}

// A grey progressive JPEG of zeros, width and height multiples of 8: a DC
// scan, a first AC scan of the low bit, then the AC refinement scan
// `refinements` times over. Every block is zero, so each AC scan is a few
// runs of end-of-blocks, a few bytes however large the frame.
inline bytes progressive_jpeg(uint16_t width, uint16_t height, int refinements)
{
    bytes j = {0xFF, 0xD8, 0xFF, 0xDB, 0, 67, 0};
    j.insert(j.end(), 64, 1);
    j.insert(j.end(), {0xFF, 0xC2, 0, 11, 8, uint8_t(height >> 8), uint8_t(height), uint8_t(width >> 8),
                       uint8_t(width), 1, 1, 0x11, 0});
    // DC table: category 0 as the code 0. AC table: EOB0 .. EOB14 as the
    // four-bit codes 0 .. 14.
    j.insert(j.end(), {0xFF, 0xC4, 0, 20, 0x00, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00});
    j.insert(j.end(), {0xFF, 0xC4, 0, 34, 0x10, 0, 0, 0, 15, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    for (uint8_t n = 0; n <= 14; ++n)
        j.push_back(uint8_t(n << 4));
    const uint64_t blocks = uint64_t(width / 8) * (height / 8);
    // DC: one 0 bit a block, padded with ones.
    j.insert(j.end(), {0xFF, 0xDA, 0, 8, 1, 1, 0x00, 0, 0, 0x00});
    j.insert(j.end(), size_t(blocks / 8), 0x00);
    if (blocks % 8 != 0)
        j.push_back(uint8_t(0xFF >> (blocks % 8)));
    // AC: runs of at most 32,767 blocks, each EOBn and n extra bits.
    bytes run_bits;
    for (uint64_t left = blocks; left > 0;) {
        const uint64_t run = left < 32767 ? left : 32767;
        int n = 0;
        while ((uint64_t(2) << n) <= run)
            ++n;
        for (int i = 3; i >= 0; --i)
            run_bits.push_back(uint8_t((n >> i) & 1));
        for (int i = n - 1; i >= 0; --i)
            run_bits.push_back(uint8_t(((run - (uint64_t(1) << n)) >> i) & 1));
        left -= run;
    }
    bytes ac;
    for (size_t i = 0; i < run_bits.size(); i += 8) {
        uint8_t b = 0;
        for (size_t k = 0; k < 8; ++k)
            b = uint8_t(b << 1 | (i + k < run_bits.size() ? run_bits[i + k] : 1));
        ac.push_back(b);
        if (b == 0xFF)
            ac.push_back(0x00);
    }
    j.insert(j.end(), {0xFF, 0xDA, 0, 8, 1, 1, 0x00, 1, 63, 0x01});
    j.insert(j.end(), ac.begin(), ac.end());
    for (int i = 0; i < refinements; ++i) {
        j.insert(j.end(), {0xFF, 0xDA, 0, 8, 1, 1, 0x00, 1, 63, 0x10});
        j.insert(j.end(), ac.begin(), ac.end());
    }
    j.insert(j.end(), {0xFF, 0xD9});
    return j;
}

// A little-endian TIFF of zeros: RGB at 8 bits, deflated, in strips of
using exif_testing::tiff_entry;

// Appends a little-endian directory of these entries, and no next one.
inline void put_tiff_directory(bytes& t, const std::vector<tiff_entry>& entries)
{
    put16le(t, uint32_t(entries.size()));
    for (const tiff_entry& e : entries) {
        put16le(t, e.tag);
        put16le(t, e.type);
        put32le(t, e.count);
        put32le(t, e.value);
    }
    put32le(t, 0);
}

// rows_per_strip rows (one strip of the whole frame when 0).
inline bytes tiff_of_zeros(uint32_t width, uint32_t height, uint32_t rows_per_strip = 0)
{
    const uint32_t rows = rows_per_strip == 0 || rows_per_strip > height ? height : rows_per_strip;
    const uint32_t strips = (height + rows - 1) / rows;
    const bytes strip = zlib_zeros(uint64_t(width) * 3 * rows);
    bytes t = {'I', 'I', 42, 0, 0, 0, 0, 0};
    const uint32_t strip_at = 8;
    t.reserve(t.size() + strip.size() + 1 + size_t(strips) * 8 + 256);
    t.insert(t.end(), strip.begin(), strip.end());
    if (t.size() % 2)
        t.push_back(0);
    // Every strip the same bytes: one copy, named by every offset.
    const uint32_t offsets_at = uint32_t(t.size());
    for (uint32_t i = 0; i < strips; ++i)
        put32le(t, strip_at);
    const uint32_t counts_at = uint32_t(t.size());
    for (uint32_t i = 0; i < strips; ++i)
        put32le(t, uint32_t(strip.size()));
    const uint32_t bits_at = uint32_t(t.size());
    t.insert(t.end(), {8, 0, 8, 0, 8, 0});
    const uint32_t directory = uint32_t(t.size());
    t[4] = uint8_t(directory);
    t[5] = uint8_t(directory >> 8);
    t[6] = uint8_t(directory >> 16);
    t[7] = uint8_t(directory >> 24);
    const tiff_entry entries[] = {{256, 4, 1, width},
                             {257, 4, 1, height},
                             {258, 3, 3, bits_at},
                             {259, 3, 1, 8},
                             {262, 3, 1, 2},
                             {273, 4, strips, strips == 1 ? strip_at : offsets_at},
                             {277, 3, 1, 3},
                             {278, 4, 1, rows},
                             {279, 4, strips, strips == 1 ? uint32_t(strip.size()) : counts_at}};
    put_tiff_directory(t, std::vector<tiff_entry>(std::begin(entries), std::end(entries)));
    return t;
}

// An RGB TIFF of zeros in deflated tiles of tile_width x tile_length: each
// tile its own copy of the bytes, or, shared, every tile offset naming one
// copy.
inline bytes tiled_tiff_of_zeros(uint32_t width, uint32_t height, uint32_t tile_width, uint32_t tile_length,
                                 bool shared)
{
    const uint32_t across = (width + tile_width - 1) / tile_width;
    const uint32_t down = (height + tile_length - 1) / tile_length;
    const uint32_t tiles = across * down;
    const bytes tile = zlib_zeros(uint64_t(tile_width) * tile_length * 3);
    const uint32_t copies = shared ? 1 : tiles;
    bytes t = {'I', 'I', 42, 0, 0, 0, 0, 0};
    t.reserve(8 + size_t(copies) * (tile.size() + 1) + size_t(tiles) * 8 + 256);
    const uint32_t first_at = uint32_t(t.size());
    const uint32_t step = uint32_t(tile.size() + tile.size() % 2);
    for (uint32_t i = 0; i < copies; ++i) {
        t.insert(t.end(), tile.begin(), tile.end());
        if (tile.size() % 2)
            t.push_back(0);
    }
    const uint32_t offsets_at = uint32_t(t.size());
    for (uint32_t i = 0; i < tiles; ++i)
        put32le(t, first_at + (shared ? 0 : i * step));
    const uint32_t counts_at = uint32_t(t.size());
    for (uint32_t i = 0; i < tiles; ++i)
        put32le(t, uint32_t(tile.size()));
    const uint32_t bits_at = uint32_t(t.size());
    t.insert(t.end(), {8, 0, 8, 0, 8, 0});
    const uint32_t directory = uint32_t(t.size());
    for (int i = 0; i < 4; ++i)
        t[size_t(4 + i)] = uint8_t(directory >> (8 * i));
    const tiff_entry entries[] = {{256, 4, 1, width},
                             {257, 4, 1, height},
                             {258, 3, 3, bits_at},
                             {259, 3, 1, 8},
                             {262, 3, 1, 2},
                             {277, 3, 1, 3},
                             {322, 4, 1, tile_width},
                             {323, 4, 1, tile_length},
                             {324, 4, tiles, tiles == 1 ? first_at : offsets_at},
                             {325, 4, tiles, tiles == 1 ? uint32_t(tile.size()) : counts_at}};
    put_tiff_directory(t, std::vector<tiff_entry>(std::begin(entries), std::end(entries)));
    return t;
}

}  // namespace picture_bombs
