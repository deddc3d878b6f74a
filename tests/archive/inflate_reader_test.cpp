#include "archive/inflate_reader.h"
#include "stream/caching_stream.h"
#include "stream/exception.h"
#include "stream/linked_ptr.h"
#include "stream/memory_stream.h"
#include "stream/window_stream.h"
#include "tests/archive/zip_builder.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using bytes = std::vector<unsigned char>;

// Compressible but irregular: letters from a small alphabet, so the deflate
// stream spans many 4096-byte input buffers and many blocks.
bytes sample(uint64_t count)
{
    bytes out(count);
    uint32_t x = 12345;
    for (uint64_t i = 0; i < count; ++i) {
        x = x * 1103515245u + 12345u;
        out[i] = (unsigned char)('a' + ((x >> 16) % 16));
    }
    return out;
}

using zip_testing::raw_deflate;

// Compressed bytes handed out at most `per_read` at a time.
class trickle_source : public vek::readable {
public:
    trickle_source(bytes data, uint64_t per_read) : data(std::move(data)), per_read(per_read) {}
    uint64_t read(void* buffer, uint64_t count) override
    {
        ++reads;
        uint64_t n = count < per_read ? count : per_read;
        const uint64_t left = data.size() - at;
        n = n < left ? n : left;
        if (n > 0)
            std::memcpy(buffer, data.data() + at, n);
        at += n;
        return n;
    }
    bytes data;
    uint64_t per_read;
    uint64_t at = 0;
    int reads = 0;
};

struct reader {
    reader(bytes compressed, uint64_t per_read = UINT64_MAX, uint64_t limit = UINT64_MAX)
        : source(new trickle_source(std::move(compressed), per_read)),
          inflate(vek::linked_ptr<vek::readable>(source), limit)
    {
    }
    // Reads `step` bytes at a time until a read delivers nothing.
    bytes drain(uint64_t step)
    {
        bytes out;
        bytes buffer(step);
        for (;;) {
            const uint64_t n = inflate.read(buffer.data(), step);
            EXPECT_LE(n, step);
            if (n == 0)
                break;
            out.insert(out.end(), buffer.begin(), buffer.begin() + n);
        }
        return out;
    }
    trickle_source* source;
    vek::inflate_reader inflate;
};

TEST(inflate_reader, delivers_what_zlib_compressed)
{
    struct row {
        uint64_t size;
        int level;
        uint64_t per_read;  // bytes the source hands out per call
        uint64_t step;      // bytes asked for per read
    };
    const row rows[] = {
        {100000, 6, UINT64_MAX, 65536},
        {100000, 9, 3, 1000},       // a source that trickles a few bytes
        {100000, 1, 4096, 1},       // one byte at a time
        {100000, 0, UINT64_MAX, 7777},  // stored blocks
        {100000, 6, 1, 100000},
        {0, 6, UINT64_MAX, 100},    // an empty stream
    };
    for (const row& r : rows) {
        const bytes data = sample(r.size);
        reader rd(raw_deflate(data, r.level), r.per_read);
        EXPECT_EQ(rd.drain(r.step), data) << r.level << " " << r.per_read << " " << r.step;
        unsigned char byte;
        EXPECT_EQ(rd.inflate.read(&byte, 1), 0u);
    }
}

TEST(inflate_reader, read_of_nothing_leaves_the_source_alone)
{
    reader rd(raw_deflate(sample(1000), 6));
    unsigned char byte;
    EXPECT_EQ(rd.inflate.read(&byte, 0), 0u);
    EXPECT_EQ(rd.source->reads, 0);
    bytes all(5000);
    EXPECT_EQ(rd.inflate.read(all.data(), all.size()), 1000u);  // larger than what is left
}

// Bytes after the last block belong to whatever follows in the archive.
TEST(inflate_reader, stops_at_the_end_of_the_deflate_stream)
{
    const bytes data = sample(30000);
    bytes compressed = raw_deflate(data, 6);
    const bytes trailer(10000, 'Z');
    compressed.insert(compressed.end(), trailer.begin(), trailer.end());
    reader rd(compressed, 1000);
    EXPECT_EQ(rd.drain(4096), data);
    unsigned char byte;
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(rd.inflate.read(&byte, 1), 0u);
}

// Truncated input: a prefix of the data, then the end; never an exception.
TEST(inflate_reader, truncated_input_ends_the_data_early)
{
    const bytes data = sample(100000);
    const bytes compressed = raw_deflate(data, 6);
    for (uint64_t cut : {uint64_t(0), uint64_t(1), uint64_t(compressed.size() / 2), uint64_t(compressed.size() - 1)}) {
        reader rd(bytes(compressed.begin(), compressed.begin() + cut), 777);
        const bytes got = rd.drain(5000);
        // The last byte may hold no more than the end-of-block code.
        if (cut < compressed.size() - 1) {
            EXPECT_LT(got.size(), data.size()) << cut;
        }
        EXPECT_TRUE(std::equal(got.begin(), got.end(), data.begin())) << cut;
        if (cut == compressed.size() / 2) {
            EXPECT_GT(got.size(), 0u);
        }
    }
}

// Corrupt input: whatever decoded before the fault, then the end.
TEST(inflate_reader, corrupt_input_ends_the_data_early)
{
    const bytes data = sample(20000);
    // A sync-flushed stream ends on a byte boundary, so a block header can
    // follow: 0x06 is a non-final block of the reserved type 3.
    bytes good_then_bad = raw_deflate(data, 6, Z_SYNC_FLUSH);
    good_then_bad.push_back(0x06);
    good_then_bad.resize(good_then_bad.size() + 100, 0);

    struct row {
        bytes compressed;
        bytes expected;
    };
    const row rows[] = {
        {bytes{0x07, 1, 2, 3}, bytes()},  // the first block has the reserved type
        {bytes(5000, 0xFF), bytes()},
        {good_then_bad, data},
    };
    for (const row& r : rows) {
        reader rd(r.compressed);
        EXPECT_EQ(rd.drain(3000), r.expected);
        unsigned char byte;
        EXPECT_EQ(rd.inflate.read(&byte, 1), 0u);
    }
}

// The limit caps what a member may expand to; within it nothing changes.
TEST(inflate_reader, delivers_no_more_than_the_limit)
{
    struct row {
        uint64_t size;
        uint64_t limit;
        uint64_t expected;
    };
    const row rows[] = {
        {10000, 0, 0},
        {10000, 1000, 1000},
        {10000, 9999, 9999},
        {10000, 10000, 10000},
        {10000, 20000, 10000},
        {4000000, 65536, 65536},  // a bomb of zeros is cut off early
    };
    for (const row& r : rows) {
        const bytes data = r.size == 4000000 ? bytes(r.size, 0) : sample(r.size);
        reader rd(raw_deflate(data, 9), UINT64_MAX, r.limit);
        const bytes got = rd.drain(300);
        EXPECT_EQ(got, bytes(data.begin(), data.begin() + r.expected)) << r.limit;
        if (r.limit == 0) {
            EXPECT_EQ(rd.source->reads, 0);
        }
    }
}

// The bound of what may still come is the limit less what was delivered,
// and never more than the account: the data itself may end sooner.
TEST(inflate_reader, remaining_bound_follows_the_limit_and_the_account)
{
    const bytes data = sample(10000);
    {
        reader rd(raw_deflate(data, 6), UINT64_MAX, 8000);
        EXPECT_EQ(rd.inflate.remaining_bound(), 8000u);
        EXPECT_EQ(rd.source->reads, 0);
        bytes buffer(3000);
        EXPECT_EQ(rd.inflate.read(buffer.data(), buffer.size()), 3000u);
        EXPECT_EQ(rd.inflate.remaining_bound(), 5000u);
        rd.drain(1000);
        EXPECT_EQ(rd.inflate.remaining_bound(), 0u);
    }
    {
        reader rd(raw_deflate(data, 6), UINT64_MAX, 1u << 20);
        rd.drain(1000);
        EXPECT_EQ(rd.inflate.remaining_bound(), (1u << 20) - data.size());  // an upper bound only
    }
    vek::linked_ptr<vek::work_account> account(new vek::work_account(9000));
    vek::inflate_reader capped(vek::linked_ptr<vek::readable>(new trickle_source(raw_deflate(data, 6), UINT64_MAX)),
                               8000, account);
    EXPECT_EQ(capped.remaining_bound(), 8000u);
    account->spend_inflated(5000);
    EXPECT_EQ(capped.remaining_bound(), 4000u);
}

// zlib counts output in 32 bits: a request of 2^32 bytes must still be served
// (short), not be taken as a request for none.
TEST(inflate_reader, request_beyond_32_bits_is_served)
{
    const bytes data = sample(10000);
    reader rd(raw_deflate(data, 6));
    bytes buffer(data.size());  // zlib writes no more than it decodes
    EXPECT_EQ(rd.inflate.read(buffer.data(), uint64_t(1) << 32), data.size());
    EXPECT_EQ(buffer, data);
}

TEST(inflate_reader, source_exceptions_propagate)
{
    struct failing_source : vek::readable {
        uint64_t read(void*, uint64_t) override { throw vek::read_fault_exception(vek::read_fault_code); }
    };
    vek::inflate_reader rd(vek::linked_ptr<vek::readable>(new failing_source()), 100);
    unsigned char byte;
    EXPECT_THROW(rd.read(&byte, 1), vek::read_fault_exception);
}

// The layering the archive reader builds for a deflated member: a window on
// the archive, inflated, cached so that it can seek.
TEST(inflate_reader, member_stack_seeks_in_decompressed_data)
{
    const bytes data = sample(200000);
    const bytes compressed = raw_deflate(data, 6);
    vek::linked_ptr<vek::stream> archive(new vek::memory_stream());
    const bytes before(1234, 'B'), after(999, 'A');
    archive->write(before.data(), before.size());
    archive->write(compressed.data(), compressed.size());
    archive->write(after.data(), after.size());

    vek::linked_ptr<vek::readable> window(new vek::window_stream(archive, before.size(), compressed.size()));
    vek::linked_ptr<vek::readable> inflate(new vek::inflate_reader(window, data.size()));
    vek::caching_stream member(inflate);

    bytes got(1000);
    EXPECT_EQ(member.seek(150000, vek::seek_origin::begin), 150000);
    archive->set_position(0);  // another user of the archive moves it
    ASSERT_EQ(member.read(got.data(), got.size()), got.size());
    EXPECT_TRUE(std::equal(got.begin(), got.end(), data.begin() + 150000));
    EXPECT_EQ(member.size(), int64_t(data.size()));
    member.rewind();
    ASSERT_EQ(member.read(got.data(), got.size()), got.size());
    EXPECT_TRUE(std::equal(got.begin(), got.end(), data.begin()));
}

}  // namespace
