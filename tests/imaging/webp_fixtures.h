#pragma once

// WebP files for the tests: pictures made with libwebp's own encoder, the
// chunks they are built of, and lossless streams written bit by bit.

#include <webp/encode.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace webp_testing {

using bytes = std::vector<uint8_t>;

inline void put_le(bytes& b, uint64_t v, int count)
{
    for (int i = 0; i < count; ++i)
        b.push_back(uint8_t(v >> (8 * i)));
}

// A chunk: its tag, its size, its payload padded to an even length.
inline bytes chunk(const char* tag, const bytes& payload)
{
    bytes b(tag, tag + 4);
    put_le(b, payload.size(), 4);
    b.insert(b.end(), payload.begin(), payload.end());
    if (payload.size() & 1)
        b.push_back(0);
    return b;
}

inline bytes operator+(bytes a, const bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// RIFF, its size, WEBP, then the chunks.
inline bytes riff(const bytes& chunks)
{
    bytes b = {'R', 'I', 'F', 'F'};
    put_le(b, chunks.size() + 4, 4);
    b.insert(b.end(), {'W', 'E', 'B', 'P'});
    return b + chunks;
}

constexpr uint8_t vp8x_alpha = 0x10;
constexpr uint8_t vp8x_animation = 0x02;

inline bytes vp8x(uint8_t flags, uint32_t width, uint32_t height)
{
    bytes p = {flags, 0, 0, 0};
    put_le(p, width - 1, 3);
    put_le(p, height - 1, 3);
    return chunk("VP8X", p);
}

inline bytes anim() { return chunk("ANIM", bytes{0, 0, 0, 0, 0, 0}); }

// A frame of an animation at x, y (even) of width x height, holding the
// image chunks.
inline bytes anmf(uint32_t x, uint32_t y, uint32_t width, uint32_t height, const bytes& image)
{
    bytes p;
    put_le(p, x / 2, 3);
    put_le(p, y / 2, 3);
    put_le(p, width - 1, 3);
    put_le(p, height - 1, 3);
    put_le(p, 100, 3);
    p.push_back(0);
    return chunk("ANMF", p + image);
}

// A picture of width x height whose pixels vary, B, G, R, A, with alpha
// falling off to the right when alpha is asked for.
inline bytes bgra_pattern(uint32_t width, uint32_t height, bool alpha)
{
    bytes p(size_t(width) * height * 4);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            uint8_t* q = &p[(size_t(y) * width + x) * 4];
            q[0] = uint8_t(x * 7 + y);
            q[1] = uint8_t(y * 5);
            q[2] = uint8_t(255 - x * 3);
            q[3] = alpha ? uint8_t(255 - (x * 255) / (width > 1 ? width - 1 : 1)) : 255;
        }
    return p;
}

// The file libwebp's encoder makes of the B, G, R, A pixels.
inline bytes encoded_pixels(const bytes& pixels, uint32_t width, uint32_t height, bool lossless)
{
    uint8_t* out = nullptr;
    size_t size = 0;
    const int stride = int(width * 4);
    if (lossless)
        size = WebPEncodeLosslessBGRA(pixels.data(), int(width), int(height), stride, &out);
    else
        size = WebPEncodeBGRA(pixels.data(), int(width), int(height), stride, 90, &out);
    bytes b(out, out + size);
    WebPFree(out);
    return b;
}

// The pattern encoded, lossy or lossless.
inline bytes encoded(uint32_t width, uint32_t height, bool alpha, bool lossless)
{
    return encoded_pixels(bgra_pattern(width, height, alpha), width, height, lossless);
}

// One colour, B, G, R, A.
inline bytes solid(uint32_t width, uint32_t height, uint32_t bgra, bool lossless)
{
    bytes pixels(size_t(width) * height * 4);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = uint8_t(bgra >> (8 * (i % 4)));
    return encoded_pixels(pixels, width, height, lossless);
}

// The chunks of an encoded file after its RIFF header, less a VP8X: the
// image chunks an animation's frame holds.
inline bytes image_chunks(const bytes& file)
{
    bytes b(file.begin() + 12, file.end());
    if (std::memcmp(b.data(), "VP8X", 4) == 0)
        b.erase(b.begin(), b.begin() + 18);
    return b;
}

// An animation on a canvas of width x height whose frames are the given
// images (from image_chunks), each at its place.
struct frame {
    uint32_t x, y, width, height;
    bytes image;
};

inline bytes animation(uint32_t width, uint32_t height, const std::vector<frame>& frames, bool alpha = true)
{
    bytes b = vp8x(uint8_t(vp8x_animation | (alpha ? vp8x_alpha : 0)), width, height) + anim();
    for (const frame& f : frames)
        b = b + anmf(f.x, f.y, f.width, f.height, f.image);
    return riff(b);
}

// Bits written least significant first, as lossless streams pack them.
class bit_writer {
public:
    void put(uint32_t value, int count)
    {
        for (int i = 0; i < count; ++i) {
            if (used_ == 0)
                out.push_back(0);
            out.back() |= uint8_t(((value >> i) & 1) << used_);
            used_ = (used_ + 1) & 7;
        }
    }

    // A prefix code of one symbol (read in no bits).
    void one_symbol(uint32_t symbol)
    {
        put(1, 1);  // simple
        put(0, 1);  // one symbol
        if (symbol < 2) {
            put(0, 1);
            put(symbol, 1);
        } else {
            put(1, 1);
            put(symbol, 8);
        }
    }

    // A code whose first 256 symbols are 8 bits each, and no other: the
    // code length code has the one length 8 (read in no bits), and with a
    // larger alphabet the lengths stop after 256.
    void byte_code(uint32_t alphabet)
    {
        put(0, 1);  // normal
        put(8, 4);  // 12 code length codes, the last of which is 8's
        for (int i = 0; i < 11; ++i)
            put(0, 3);
        put(1, 3);
        if (alphabet > 256) {
            put(1, 1);
            put(3, 3);  // 8 bits of length
            put(256 - 2, 8);
        } else {
            put(0, 1);
        }
    }

    // Symbol s of byte_code.
    void byte_symbol(uint32_t s)
    {
        for (int i = 7; i >= 0; --i)
            put((s >> i) & 1, 1);
    }

    bytes out;

private:
    int used_ = 0;
};

// A lossless file of width x height whose entropy image (blocks of 4 x 4)
// names groups groups, block i group i (the rest group 0), each group's
// codes of one symbol: a few bits a group.
inline bytes vp8l_groups(uint32_t width, uint32_t height, uint32_t groups)
{
    bit_writer w;
    w.put(0x2F, 8);
    w.put(width - 1, 14);
    w.put(height - 1, 14);
    w.put(0, 1);  // alpha unused
    w.put(0, 3);  // version
    w.put(0, 1);  // no transform
    w.put(0, 1);  // no colour cache
    w.put(1, 1);  // an entropy image ...
    w.put(0, 3);  // ... of 4 x 4 blocks
    const uint64_t blocks = uint64_t((width + 3) / 4) * ((height + 3) / 4);
    w.put(0, 1);  // its own colour cache: none
    w.byte_code(280);
    w.byte_code(256);
    for (int i = 0; i < 3; ++i)
        w.one_symbol(0);
    uint32_t largest = 0;
    for (uint64_t i = 0; i < blocks; ++i) {
        const uint32_t g = i < groups ? uint32_t(i) : 0;
        largest = g > largest ? g : largest;
        w.byte_symbol(g & 0xFF);
        w.byte_symbol(g >> 8);
    }
    for (uint32_t g = 0; g <= largest; ++g)
        for (int i = 0; i < 5; ++i)
            w.one_symbol(0);
    return riff(chunk("VP8L", w.out));
}

// A lossless file of width x height with a predictor transform in blocks
// of 2^bits, its image and the picture's all of one colour: codes of one
// symbol, read in no bits.
inline bytes vp8l_predicted(uint32_t width, uint32_t height, uint32_t bits)
{
    bit_writer w;
    w.put(0x2F, 8);
    w.put(width - 1, 14);
    w.put(height - 1, 14);
    w.put(0, 1);
    w.put(0, 3);
    w.put(1, 1);  // a transform:
    w.put(0, 2);  // the predictor
    w.put(bits - 2, 3);
    w.put(0, 1);  // its image: no colour cache
    for (int i = 0; i < 5; ++i)
        w.one_symbol(0);  // mode 0, black
    w.put(0, 1);          // no more transforms
    w.put(0, 1);          // no colour cache
    w.put(0, 1);          // no entropy image
    for (int i = 0; i < 5; ++i)
        w.one_symbol(i == 3 ? 255 : 0);  // opaque black
    return riff(chunk("VP8L", w.out));
}

// A lossy picture with an uncompressed alpha plane of the given value.
inline bytes lossy_with_plain_alpha(uint32_t width, uint32_t height, uint8_t alpha)
{
    const bytes lossy = encoded(width, height, false, false);
    bytes plane(size_t(width) * height + 1, alpha);
    plane[0] = 0;  // no compression, no filter
    return riff(vp8x(vp8x_alpha, width, height) + chunk("ALPH", plane) + bytes(lossy.begin() + 12, lossy.end()));
}

}  // namespace webp_testing
