#pragma once

// The page the comic-book benchmarks store: what a scanner or a comic tool
// writes, a 1200x1800 JPEG.

#include "tests/imaging/picture_support.h"

#include <cstdint>
#include <vector>

inline std::vector<uint8_t> page_picture()
{
    frame_pixels f{1200, 1800, GUID_WICPixelFormat24bppBGR, {}, {}};
    f.pixels.resize(size_t(f.width) * f.height * 3);
    for (UINT y = 0; y < f.height; ++y)
        for (UINT x = 0; x < f.width; ++x) {
            uint8_t* p = &f.pixels[(size_t(y) * f.width + x) * 3];
            p[0] = uint8_t(x * 7 + y);
            p[1] = uint8_t(y * 3);
            p[2] = uint8_t((x ^ y) * 5);
        }
    return encode_picture(GUID_ContainerFormatJpeg, {f});
}
