#include "stream/byte_ranges.h"

#include <gtest/gtest.h>

namespace {

// Each byte counts once however often and in whatever order it is added.
TEST(byte_ranges, counts_each_byte_once)
{
    vek::byte_ranges r;
    r.add(100, 50);
    r.add(120, 50);   // overlaps
    r.add(170, 10);   // touches
    r.add(0, 10);
    r.add(100, 80);   // already there
    EXPECT_EQ(r.total(), 90u);
    EXPECT_EQ(r.size(), 2u);
    EXPECT_EQ(r.covered(0, 200), 90u);
    EXPECT_EQ(r.covered(5, 100), 10u);
    EXPECT_EQ(r.covered(150, 1000), 30u);
    EXPECT_EQ(r.covered(10, 90), 0u);
    r.add(5, 200);    // joins both
    EXPECT_EQ(r.total(), 205u);
    EXPECT_EQ(r.size(), 1u);
    r.add(UINT64_MAX - 5, 100);  // clipped at the end of offsets
    EXPECT_EQ(r.covered(UINT64_MAX - 10, 100), 5u);
}

// Past its storage a range joins its nearer neighbour: the count grows by
// the gap, never past the extent of what was added.
TEST(byte_ranges, joins_a_range_to_its_nearer_neighbour_past_its_storage)
{
    vek::byte_ranges r;
    for (uint64_t n = 0; n < vek::byte_ranges::max_ranges; ++n)
        r.add(n * 10, 1);
    EXPECT_EQ(r.size(), vek::byte_ranges::max_ranges);
    // The last range ends 12 bytes before it.
    r.add(10 * vek::byte_ranges::max_ranges + 3, 1);
    EXPECT_EQ(r.size(), vek::byte_ranges::max_ranges);
    EXPECT_EQ(r.total(), vek::byte_ranges::max_ranges + 1u + 12u);
    r.add(10 * 7 + 8, 1);  // 7 bytes after one range, 1 before the next
    EXPECT_EQ(r.size(), vek::byte_ranges::max_ranges);
    EXPECT_EQ(r.total(), vek::byte_ranges::max_ranges + 13u + 2u);
    EXPECT_EQ(r.covered(78, 3), 3u);
}

}  // namespace
