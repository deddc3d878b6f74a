/*
 * Reads a 1000-byte buffer through a window limited to 900 bytes, then searches it for a marker
 * byte, repeating both for chunk sizes from one byte to more than the whole buffer.
 */
#include "imaging/source_window.h"

#include "imaging/memory_byte_source.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

using bytes = std::vector<uint8_t>;

TEST(source_window, serves_any_read_as_the_bytes_hold_it)
{
    bytes b(1000);
    // The remainder is at most 0xAA, so 0xAB occurs only where it is planted below.
    for (size_t i = 0; i < b.size(); ++i)
        b[i] = uint8_t((i * 7 + i / 256) % 0xAB);
    for (const size_t chunk : {size_t(1), size_t(3), size_t(64), size_t(4096)}) {
        vek::memory_byte_source source(b.data(), b.size());
        vek::source_window window(source, 900, chunk);
        // Forwards, backwards, across the limit and past the end.
        for (const uint64_t at : {0, 500, 3, 899, 898, 62, 63, 64, 850, 900, 5000}) {
            SCOPED_TRACE(testing::Message() << "chunk " << chunk << " at " << at);
            const vek::byte_reader got = window.at(at, 100);
            // The test against 900 comes first because 900 - at is unsigned and would wrap. At 850
            // it leaves 50 bytes, at 899 one.
            const size_t expected = at >= 900 ? 0 : size_t(std::min<uint64_t>(100, 900 - at));
            ASSERT_EQ(got.size(), expected);
            for (size_t i = 0; i < got.size(); ++i)
                ASSERT_EQ(got.data()[i], b[size_t(at) + i]);
        }
        b[700] = 0xAB;
        b[950] = 0xAB;
        uint64_t found = 0;
        vek::memory_byte_source changed(b.data(), b.size());
        vek::source_window search(changed, 900, chunk);
        EXPECT_TRUE(search.find(600, 5000, 0xAB, found));
        // The end is exclusive: 700 itself is not searched, and the failed call must leave found
        // alone.
        EXPECT_FALSE(search.find(600, 700, 0xAB, found)) << "the end comes first";
        EXPECT_EQ(found, 700u);
        EXPECT_FALSE(search.find(701, 5000, 0xAB, found)) << "the one at 950 lies past the limit";
        b[700] = uint8_t((700 * 7 + 700 / 256) % 0xAB);
        b[950] = uint8_t((950 * 7 + 950 / 256) % 0xAB);
    }
}

}  // namespace
