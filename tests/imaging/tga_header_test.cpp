#include "imaging/tga_header.h"

#include "tests/imaging/header_fixtures.h"

#include <gtest/gtest.h>

namespace {

using namespace header_testing;

// The TGA decoder expands every frame to 32 bits.
TEST(tga_header, states_what_the_codec_will_hold)
{
    expect_held(vek::picture_format::tga, {
        {"TGA, expanded to 32 bits", tga_of(300, 200, 2, 24), 300 * 200 * 4, 1},
        {"TGA run-length", tga_of(300, 200, 10, 16), 300 * 200 * 4, 1},
    });
}

}  // namespace
