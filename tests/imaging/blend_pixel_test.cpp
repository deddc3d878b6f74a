#include "imaging/blend_pixel.h"

#include <gtest/gtest.h>

namespace {

uint32_t rounded_blend(uint32_t a, uint32_t d, uint32_t v)
{
    // 255 is odd, so no exact half can occur: +127 rounds to nearest.
    return ((255 - a) * d + a * v + 127) / 255;
}

// Every destination here is grey with alpha d: d = 0 is the transparent one.
TEST(blend_pixel, is_the_rounded_blend_for_every_alpha_destination_and_value)
{
    int wrong = 0;
    for (uint32_t a = 0; a < 256; ++a)
        for (uint32_t d = 0; d < 256; ++d)
            for (uint32_t v = 0; v < 256; ++v) {
                const uint32_t source = v | v << 8 | v << 16 | a << 24;
                const uint32_t result = vek::blend_pixel(d * 0x01010101u, source);
                const uint32_t colour = rounded_blend(a, d, v);
                // Over a transparent pixel the source stays what it is.
                const uint32_t expected =
                    d == 0 ? source : colour | colour << 8 | colour << 16 | rounded_blend(a, d, a) << 24;
                if (result != expected && ++wrong <= 5)
                    ADD_FAILURE() << "a " << a << " d " << d << " v " << v << ": " << std::hex << result;
            }
    EXPECT_EQ(wrong, 0);
}

TEST(blend_pixel, keeps_the_lanes_apart)
{
    struct row {
        uint32_t destination;
        uint32_t source;
        uint32_t expected;
    };
    const row rows[] = {
        {0x00000000u, 0x80326496u, 0x80326496u},  // (150,100,50,128) onto transparent black: itself
        {0x00FFFFFFu, 0x80326496u, 0x80326496u},  // onto transparent white: itself
        {0xFFFFFFFFu, 0x80326496u, 0xBF98B1CAu},  // onto opaque white: composited
        {0x01000000u, 0x80326496u, 0x4119324Bu},  // onto alpha 1: the blend of every lane
        {0x00112233u, 0x00FFFFFFu, 0x00FFFFFFu},  // transparent onto transparent: the source's colour
        {0x11223344u, 0xFF0180FEu, 0xFF0180FEu},  // opaque source replaces
        {0x11223344u, 0x00FFFFFFu, 0x11223344u},  // transparent source leaves it
    };
    for (const row& r : rows)
        EXPECT_EQ(vek::blend_pixel(r.destination, r.source), r.expected) << std::hex << r.source;
}

}  // namespace
