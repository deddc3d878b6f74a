#include "stream/exception.h"
#include "stream/memory_stream.h"
#include "tests/stream/stream_test_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define QUESSEL_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUESSEL_ASAN 1
#endif
#endif

#ifdef QUESSEL_ASAN
// The sanitizer's allocator refuses every block above 1 GiB with a null
// result, so a growth whose chunk table alone is larger fails in the
// allocator itself. Nothing else in this program asks for that much.
extern "C" const char* __asan_default_options()
{
    return "allocator_may_return_null=1:max_allocation_size_mb=1024";
}
#endif

namespace {

using stream_testing::pattern;

std::vector<unsigned char> read_all(vek::memory_stream& s, uint64_t step)
{
    std::vector<unsigned char> out;
    std::vector<unsigned char> buffer(step);
    for (;;) {
        const uint64_t n = s.read(buffer.data(), step);
        if (n == 0)
            break;
        out.insert(out.end(), buffer.begin(), buffer.begin() + n);
    }
    return out;
}

TEST(memory_stream, new_stream_is_empty)
{
    vek::memory_stream s;
    unsigned char byte = 0;
    EXPECT_EQ(s.size(), 0);
    EXPECT_EQ(s.tell(), 0);
    EXPECT_EQ(s.read(&byte, 1), 0u);
    EXPECT_EQ(s.seek(0, vek::seek_origin::end), 0);
}

// Sequences of writes around the 16384-byte switch to chunks and across
// chunk boundaries; everything must read back in order in any read size.
TEST(memory_stream, writes_read_back_across_shapes_and_chunks)
{
    const std::vector<std::vector<uint64_t>> rows = {
        {5000},                      // one block
        {4096, 4096, 8192},          // exactly the largest block
        {16384, 1},                  // the full block becomes the first chunk
        {16385},                     // straight from nothing to two chunks
        {10000, 10000},              // 6384 bytes end chunk 0, 3616 start chunk 1
        {1, 16383, 16384, 16385},    // writes ending exactly on boundaries
        {100, 70000, 3},             // one write spanning five chunks
    };
    for (const std::vector<uint64_t>& writes : rows) {
        vek::memory_stream s;
        uint64_t total = 0;
        for (uint64_t w : writes) {
            const std::vector<unsigned char> piece = pattern(w, total);
            ASSERT_EQ(s.write(piece.data(), w), w);
            total += w;
            ASSERT_EQ(s.tell(), int64_t(total));
        }
        EXPECT_EQ(s.size(), int64_t(total));
        const std::vector<unsigned char> expected = pattern(total);
        for (uint64_t step : {total + 10, uint64_t(5000), uint64_t(16384), uint64_t(1)}) {
            s.rewind();
            EXPECT_EQ(read_all(s, step), expected) << writes.size() << " writes, reads of " << step;
        }
    }
}

// Overwriting inside the content, across a chunk boundary, changes only
// those bytes and does not grow the stream.
TEST(memory_stream, overwrites_in_place)
{
    vek::memory_stream s;
    std::vector<unsigned char> expected = pattern(40000);
    s.write(expected.data(), expected.size());
    const std::vector<unsigned char> patch(1000, 0xAA);
    ASSERT_EQ(s.seek(16000, vek::seek_origin::begin), 16000);
    EXPECT_EQ(s.write(patch.data(), patch.size()), 1000u);
    std::fill(expected.begin() + 16000, expected.begin() + 17000, 0xAA);
    EXPECT_EQ(s.size(), 40000);
    s.rewind();
    EXPECT_EQ(read_all(s, 7000), expected);
}

TEST(memory_stream, seek_targets)
{
    struct row {
        int64_t offset;
        int32_t origin;
        int64_t expected;  // -1: negative_seek_exception
    };
    // From position 40 of 100 bytes.
    const row rows[] = {
        {0, vek::seek_origin::end, 100},
        {-30, vek::seek_origin::end, 70},
        {-40, vek::seek_origin::current, 0},
        {-41, vek::seek_origin::current, -1},
        {-1, vek::seek_origin::begin, -1},
        {-101, vek::seek_origin::end, -1},
        {INT64_MIN, vek::seek_origin::end, -1},  // no overflow on the way
        {25, 7, 25},                             // unknown origins count from the start
    };
    const std::vector<unsigned char> bytes = pattern(100);
    for (const row& r : rows) {
        vek::memory_stream s;
        s.write(bytes.data(), bytes.size());
        s.set_position(40);
        if (r.expected < 0) {
            EXPECT_THROW(s.seek(r.offset, r.origin), vek::negative_seek_exception) << r.offset;
            EXPECT_EQ(s.tell(), 40);
        } else {
            EXPECT_EQ(s.seek(r.offset, r.origin), r.expected) << r.offset;
            EXPECT_EQ(s.tell(), r.expected);
        }
        EXPECT_EQ(s.size(), 100);
    }
}

// Moving past the end extends the content; what was there stays.
TEST(memory_stream, positioning_past_the_end_grows)
{
    const std::vector<unsigned char> head = pattern(100);
    const std::vector<unsigned char> tail = pattern(10, 500);
    vek::memory_stream s;
    s.write(head.data(), head.size());
    EXPECT_EQ(s.set_position(200), 200);
    EXPECT_EQ(s.size(), 200);
    EXPECT_EQ(s.skip(100), 100u);
    EXPECT_EQ(s.size(), 300);
    // Across the switch to chunks by positioning alone.
    EXPECT_EQ(s.seek(50000, vek::seek_origin::current), 50300);
    EXPECT_EQ(s.write(tail.data(), tail.size()), 10u);
    EXPECT_EQ(s.size(), 50310);

    std::vector<unsigned char> got(100);
    s.rewind();
    ASSERT_EQ(s.read(got.data(), 100), 100u);
    EXPECT_EQ(got, head);
    got.resize(10);
    s.set_position(50300);
    ASSERT_EQ(s.read(got.data(), 100), 10u);
    EXPECT_EQ(got, tail);
}

// A growth no memory can satisfy throws and leaves the stream as it was:
// still readable, writable and (under the sanitizers) freed exactly once.
TEST(memory_stream, impossible_growth_throws_out_of_memory_and_keeps_the_content)
{
    for (uint64_t held : {uint64_t(0), uint64_t(5000), uint64_t(16384), uint64_t(20000)}) {
        vek::memory_stream s;
        const std::vector<unsigned char> bytes = pattern(held);
        s.write(bytes.data(), held);
        s.set_position(int64_t(held / 2));

        EXPECT_THROW(s.set_position(int64_t(1) << 62), vek::out_of_memory_exception) << held;
        EXPECT_THROW(s.seek(INT64_MAX, vek::seek_origin::end), vek::out_of_memory_exception) << held;
        // A count no buffer can have; nothing is copied.
        EXPECT_THROW(s.write(bytes.data(), UINT64_MAX), vek::out_of_memory_exception) << held;

        EXPECT_EQ(s.size(), int64_t(held));
        EXPECT_EQ(s.tell(), int64_t(held / 2));
        s.rewind();
        EXPECT_EQ(read_all(s, 4096), bytes);
        const std::vector<unsigned char> more = pattern(30000, held);
        EXPECT_EQ(s.write(more.data(), more.size()), more.size());
        EXPECT_EQ(s.size(), int64_t(held + 30000));
    }
}

// The allocator itself fails (past the bound on any content): the stream is
// left as it was, in either shape.
TEST(memory_stream, a_failed_allocation_keeps_the_content)
{
#ifndef QUESSEL_ASAN
    GTEST_SKIP() << "needs an allocator that refuses large blocks: the sanitizer build";
#endif
    // 2^46 bytes take a table of 2^32 chunk pointers, 32 GiB.
    const int64_t far = int64_t(1) << 46;
    for (uint64_t held : {uint64_t(0), uint64_t(5000), uint64_t(16384), uint64_t(20000)}) {
        vek::memory_stream s;
        const std::vector<unsigned char> bytes = pattern(held);
        s.write(bytes.data(), held);
        s.set_position(int64_t(held / 2));

        EXPECT_THROW(s.set_position(far), vek::out_of_memory_exception) << held;
        EXPECT_THROW(s.seek(far, vek::seek_origin::end), vek::out_of_memory_exception) << held;

        EXPECT_EQ(s.size(), int64_t(held));
        EXPECT_EQ(s.tell(), int64_t(held / 2));
        s.rewind();
        EXPECT_EQ(read_all(s, 4096), bytes);
        const std::vector<unsigned char> more = pattern(30000, held);
        EXPECT_EQ(s.write(more.data(), more.size()), more.size());
        EXPECT_EQ(s.size(), int64_t(held + 30000));
        s.rewind();
        EXPECT_EQ(read_all(s, 7000), pattern(held + 30000));
    }
}

}  // namespace
