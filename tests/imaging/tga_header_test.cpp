#include "imaging/tga_header.h"

#include "tests/imaging/header_fixtures.h"

#include <gtest/gtest.h>

namespace {

using namespace header_testing;

// The TGA decoder expands every frame to 32 bits.
TEST(tga_header, states_what_the_codec_will_hold)
{
    struct row {
        const char* what;
        bytes picture;
        uint64_t held;
    };
    const row rows[] = {
        {"TGA, expanded to 32 bits", tga_of(300, 200, 2, 24), 300 * 200 * 4},
        {"TGA run-length", tga_of(300, 200, 10, 16), 300 * 200 * 4},
    };
    for (const row& r : rows) {
        for (const size_t chunk : {size_t(1), size_t(5), vek::source_window::default_chunk}) {
            SCOPED_TRACE(testing::Message() << r.what << ", chunk " << chunk);
            const vek::picture_header h = header_of(r.picture, chunk);
            EXPECT_EQ(h.format, vek::picture_format::tga);
            EXPECT_FALSE(h.refused());
            EXPECT_EQ(h.held_bytes, r.held);
            EXPECT_EQ(h.passes, 1u);
        }
    }
}

}  // namespace
