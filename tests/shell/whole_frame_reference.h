#pragma once

// The thumbnail a picture gets when its whole frame is decoded and then
// scaled (decode_bitmap, scale_bitmap): the result the banded picture path
// must give byte for byte.
#include "imaging/decode_bitmap.h"
#include "imaging/scale_bitmap.h"
#include "tests/imaging/picture_support.h"

#include <cstdint>
#include <vector>

// Every byte of a bitmap's pixels, rows padded as they are; empty for null.
inline std::vector<uint8_t> bitmap_bytes(HBITMAP bitmap)
{
    const dib_facts f = dib_of(bitmap);
    if (!f.ok)
        return {};
    const size_t stride = f.bit_count == 32 ? 4 * size_t(f.width) : (3 * size_t(f.width) + 3) & ~size_t(3);
    return std::vector<uint8_t>(f.pixels, f.pixels + stride * size_t(f.height));
}

// The caller owns the result.
inline HBITMAP whole_frame_thumbnail(const std::vector<uint8_t>& picture, thumbnail_size box, int32_t depth)
{
    IStream* stream = memory_istream(picture);
    HBITMAP decoded = decode_bitmap(test_factory(), stream);
    stream->Release();
    if (decoded == nullptr)
        return nullptr;
    HBITMAP result = scale_bitmap(decoded, box, depth);
    if (result != decoded)
        DeleteObject(decoded);
    return result;
}

// Pictures that do not fit a 16 or 37 pixel box: sizes prime to it and to
// each other, a translucent one, one a pixel wider than the box.
inline std::vector<std::vector<uint8_t>> pictures_to_shrink()
{
    std::vector<std::vector<uint8_t>> pictures;
    const UINT sizes[][2] = {{97, 61}, {61, 97}, {38, 37}, {41, 3}};
    uint32_t seed = 7;
    for (const auto& s : sizes) {
        for (const bool alpha : {false, true}) {
            frame_pixels f = {s[0], s[1], alpha ? GUID_WICPixelFormat32bppBGRA : GUID_WICPixelFormat24bppBGR, {}, {}};
            for (UINT i = 0; i < s[0] * s[1] * (alpha ? 4 : 3); ++i) {
                seed = seed * 1664525u + 1013904223u;
                f.pixels.push_back(uint8_t(seed >> 24));
            }
            pictures.push_back(encode_picture(GUID_ContainerFormatPng, {f}));
        }
    }
    return pictures;
}
