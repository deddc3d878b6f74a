#include "imaging/dds_header.h"

#include "tests/imaging/header_fixtures.h"

#include <gtest/gtest.h>

namespace {

using namespace header_testing;

// The DDS decoder holds the first frame at 32 bits, the wider formats of
// the extended header at their own width.
TEST(dds_header, states_what_the_codec_will_hold)
{
    struct row {
        const char* what;
        bytes picture;
        uint64_t held;
    };
    const row rows[] = {
        {"DDS of blocks, decoded to 32 bits", dds_of(256, 128, "DXT1"), 256 * 128 * 4},
        {"DDS of 128-bit pixels", dds_of(256, 128, "DX10", 2), 256 * 128 * 16},
    };
    for (const row& r : rows) {
        for (const size_t chunk : {size_t(1), size_t(5), vek::source_window::default_chunk}) {
            SCOPED_TRACE(testing::Message() << r.what << ", chunk " << chunk);
            const vek::picture_header h = header_of(r.picture, chunk);
            EXPECT_EQ(h.format, vek::picture_format::dds);
            EXPECT_FALSE(h.refused());
            EXPECT_EQ(h.held_bytes, r.held);
            EXPECT_EQ(h.passes, 1u);
        }
    }
}

TEST(dds_header, a_dds_cut_in_its_header_is_unreadable)
{
    const vek::picture_header h = header_of(bytes{'D', 'D', 'S', ' ', 124, 0, 0, 0});
    EXPECT_TRUE(h.unreadable);
    EXPECT_TRUE(h.refused());
}

}  // namespace
