#include "stream/buffered_stream.h"
#include "stream/exception.h"
#include "stream/linked_ptr.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

using bytes = std::vector<unsigned char>;

bytes numbered(uint64_t count)
{
    bytes data(count);
    for (uint64_t i = 0; i < count; ++i)
        data[i] = (unsigned char)((i * 2654435761u) >> 11);
    return data;
}

// A file-like stream over bytes that counts every call made on it: any place
// at or above 0 may be set, reading past the end delivers nothing.
class counting_stream : public vek::stream {
public:
    explicit counting_stream(bytes content) : data(std::move(content)) {}

    uint64_t read(void* buffer, uint64_t count) override
    {
        ++reads;
        read_sizes.push_back(count);
        if (fail_next_read) {
            fail_next_read = false;
            cursor = 12345;  // a failure may leave it anywhere
            throw vek::read_fault_exception(vek::read_fault_code);
        }
        if (cursor >= data.size())
            return 0;
        const uint64_t left = data.size() - cursor;
        const uint64_t n = count < left ? count : left;
        std::memcpy(buffer, data.data() + cursor, size_t(n));
        cursor += n;
        return n;
    }
    uint64_t write(const void* buffer, uint64_t count) override
    {
        ++writes;
        if (cursor + count > data.size())
            data.resize(size_t(cursor + count));
        std::memcpy(data.data() + cursor, buffer, size_t(count));
        cursor += count;
        return count;
    }
    int64_t seek(int64_t offset, int32_t origin) override
    {
        ++seeks;
        const int64_t base = origin == vek::seek_origin::current ? int64_t(cursor)
                             : origin == vek::seek_origin::end   ? int64_t(data.size())
                                                                 : 0;
        if (base + offset < 0)
            throw vek::negative_seek_exception();
        cursor = uint64_t(base + offset);
        return int64_t(cursor);
    }
    int64_t tell() override
    {
        ++tells;
        return int64_t(cursor);
    }
    int64_t size() override
    {
        ++sizes;
        return int64_t(data.size());
    }

    int calls() const { return reads + writes + seeks + tells + sizes; }

    bytes data;
    uint64_t cursor = 0;
    bool fail_next_read = false;
    int reads = 0, writes = 0, seeks = 0, tells = 0, sizes = 0;
    std::vector<uint64_t> read_sizes;
};

struct fixture {
    explicit fixture(uint64_t length, uint64_t block = 64)
        : source(new counting_stream(numbered(length))),
          stream(vek::linked_ptr<vek::stream>(source), block)
    {
    }
    std::string read(uint64_t count)
    {
        std::string out(size_t(count), '\0');
        out.resize(size_t(stream.read(&out[0], count)));
        return out;
    }
    std::string expected(uint64_t at, uint64_t count) const
    {
        const bytes& d = source->data;
        if (at >= d.size())
            return {};
        const uint64_t n = count < d.size() - at ? count : d.size() - at;
        return std::string(d.begin() + at, d.begin() + at + n);
    }
    counting_stream* source;
    vek::buffered_stream stream;
};

// A walk's small reads and seeks inside one block cost one source read.
TEST(buffered_stream, small_reads_and_seeks_inside_a_block_are_served_from_memory)
{
    fixture f(1000, 256);
    EXPECT_EQ(f.read(4), f.expected(0, 4));
    EXPECT_EQ(f.source->reads, 1);
    EXPECT_EQ(f.source->read_sizes[0], 256u);
    const int after_first = f.source->calls();

    EXPECT_EQ(f.read(26), f.expected(4, 26));
    EXPECT_EQ(f.stream.skip(100), 100u);
    EXPECT_EQ(int64_t(f.stream.position), 130);
    f.stream.position = 10;
    EXPECT_EQ(f.read(8), f.expected(10, 8));
    EXPECT_EQ(f.stream.seek(200, vek::seek_origin::current), 218);
    EXPECT_EQ(f.read(38), f.expected(218, 38));  // up to the block's end exactly
    EXPECT_EQ(f.source->calls(), after_first);

    // Past the block: one seek-free read continues where the source stands.
    EXPECT_EQ(f.read(10), f.expected(256, 10));
    EXPECT_EQ(f.source->reads, 2);
    EXPECT_EQ(f.source->seeks, 1);  // only the first fill had to place the source
}

// A walk that goes back and forth between two places, a central directory
// at the end and the members at the start, reads each block once.
TEST(buffered_stream, going_back_and_forth_reads_each_block_once)
{
    fixture f(100000, 1024);
    for (uint64_t i = 0; i < 20; ++i) {
        f.stream.position = 90000 + i * 46;
        EXPECT_EQ(f.read(46), f.expected(90000 + i * 46, 46));
        f.stream.position = i * 30;
        EXPECT_EQ(f.read(30), f.expected(i * 30, 30));
    }
    EXPECT_EQ(f.source->reads, 2);

    // More places than blocks: the one used longest ago goes.
    const uint64_t places[] = {0, 20000, 40000, 60000, 80000};
    for (uint64_t at : places) {
        f.stream.position = at;
        f.read(1);
    }
    const int reads = f.source->reads;
    f.stream.position = 80000;
    f.read(1);
    EXPECT_EQ(f.source->reads, reads);
    f.stream.position = 0;
    f.read(1);
    EXPECT_EQ(f.source->reads, reads + 1);
}

// A read that runs over the block's end is never short inside the data:
// record fields must come whole.
TEST(buffered_stream, reads_across_blocks_come_whole)
{
    fixture f(1000, 16);
    f.stream.position = 14;
    EXPECT_EQ(f.read(4), f.expected(14, 4));
    EXPECT_EQ(f.read(100), f.expected(18, 100));
    f.stream.position = 990;
    EXPECT_EQ(f.read(100), f.expected(990, 10));  // short only at the end
    EXPECT_EQ(f.read(100), "");
    EXPECT_EQ(int64_t(f.stream.position), 1000);
}

// Requests of a block or more go to the source in one call, straight into
// the caller's buffer.
TEST(buffered_stream, large_reads_go_straight_to_the_source)
{
    fixture f(100000, 4096);
    f.stream.position = 50;
    const int before = f.source->reads;
    EXPECT_EQ(f.read(70000), f.expected(50, 70000));
    EXPECT_EQ(f.source->reads, before + 1);
    EXPECT_EQ(f.source->read_sizes.back(), 70000u);
    EXPECT_EQ(int64_t(f.stream.position), 70050);
}

// Positions are the stream's own: where it says it is, the next byte comes
// from, at every block size, whatever mix of reads and seeks came first.
TEST(buffered_stream, positions_match_the_source_byte_for_byte)
{
    const bytes data = numbered(5000);
    for (uint64_t block : {1u, 7u, 64u, 4096u, 65536u}) {
        SCOPED_TRACE(block);
        counting_stream* source = new counting_stream(data);
        vek::buffered_stream buffered(vek::linked_ptr<vek::stream>(source), block);
        counting_stream reference(data);
        uint32_t seed = 99;
        for (int step = 0; step < 3000; ++step) {
            seed = seed * 1664525u + 1013904223u;
            const uint32_t r = seed >> 8;
            switch (r % 5) {
            case 0:
            case 1: {
                const uint64_t count = r % 3 == 0 ? (r >> 4) % 9000 : (r >> 4) % 40;
                bytes a(size_t(count) + 1), b(size_t(count) + 1);
                const uint64_t got = buffered.read(a.data(), count);
                ASSERT_EQ(got, reference.read(b.data(), count));
                ASSERT_EQ(0, std::memcmp(a.data(), b.data(), size_t(got)));
                break;
            }
            case 2: {
                const int64_t to = int64_t((r >> 4) % 5200);
                ASSERT_EQ(buffered.seek(to, vek::seek_origin::begin), reference.seek(to, vek::seek_origin::begin));
                break;
            }
            case 3: {
                const int64_t by = int64_t((r >> 4) % 300) - 150;
                const int64_t target = int64_t(reference.cursor) + by;
                if (target < 0) {
                    EXPECT_THROW(buffered.seek(by, vek::seek_origin::current), vek::negative_seek_exception);
                    break;
                }
                ASSERT_EQ(buffered.seek(by, vek::seek_origin::current), reference.seek(by, vek::seek_origin::current));
                break;
            }
            default: {
                const int64_t back = -int64_t((r >> 4) % 100);
                ASSERT_EQ(buffered.seek(back, vek::seek_origin::end), reference.seek(back, vek::seek_origin::end));
                break;
            }
            }
            ASSERT_EQ(buffered.tell(), int64_t(reference.cursor));
        }
    }
}

// What the stream cannot answer itself goes to the source: seeks from the
// end, places before the start, the size. The source's exception stands and
// the position stays.
TEST(buffered_stream, the_source_answers_what_the_buffer_cannot)
{
    fixture f(1000);
    f.stream.position = 30;
    EXPECT_EQ(f.stream.seek(-10, vek::seek_origin::end), 990);
    EXPECT_EQ(f.source->seeks, 1);
    EXPECT_EQ(f.read(20), f.expected(990, 10));

    f.stream.position = 30;
    EXPECT_THROW(f.stream.seek(-31, vek::seek_origin::current), vek::negative_seek_exception);
    EXPECT_THROW(f.stream.seek(-1, vek::seek_origin::begin), vek::negative_seek_exception);
    EXPECT_THROW(f.stream.seek(-1001, vek::seek_origin::end), vek::negative_seek_exception);
    EXPECT_EQ(int64_t(f.stream.position), 30);
    EXPECT_EQ(f.read(5), f.expected(30, 5));

    // Past the end is a place like any other; reading there finds nothing.
    EXPECT_EQ(f.stream.seek(5000, vek::seek_origin::begin), 5000);
    EXPECT_EQ(f.read(5), "");
    EXPECT_THROW(f.stream.seek(INT64_MAX, vek::seek_origin::current), vek::seek_exception);
    EXPECT_EQ(int64_t(f.stream.position), 5000);

    const int sizes = f.source->sizes;
    EXPECT_EQ(int64_t(f.stream.length), 1000);
    EXPECT_EQ(int64_t(f.stream.length), 1000);
    EXPECT_EQ(f.source->sizes, sizes + 2);
}

// A source that fails may stand anywhere afterwards: the next read places
// it again, and no stale block is served.
TEST(buffered_stream, a_failed_read_is_not_remembered)
{
    fixture f(1000, 64);
    EXPECT_EQ(f.read(10), f.expected(0, 10));
    f.stream.position = 500;
    f.source->fail_next_read = true;
    EXPECT_THROW(f.read(10), vek::read_fault_exception);
    EXPECT_EQ(int64_t(f.stream.position), 500);
    EXPECT_EQ(f.read(10), f.expected(500, 10));
    f.stream.position = 5;
    EXPECT_EQ(f.read(10), f.expected(5, 10));
}

// Writes go to the source at the position, and the block read before them
// is not served again.
TEST(buffered_stream, writes_pass_through_and_drop_the_block)
{
    fixture f(100, 64);
    EXPECT_EQ(f.read(4), f.expected(0, 4));
    f.stream.position = 2;
    EXPECT_EQ(f.stream.write("xyz", 3), 3u);
    EXPECT_EQ(int64_t(f.stream.position), 5);
    f.stream.rewind();
    const std::string head = f.read(6);
    EXPECT_EQ(head.substr(2, 3), "xyz");
    EXPECT_EQ(head.substr(0, 2), f.expected(0, 2));
}

TEST(buffered_stream, releases_its_source)
{
    counting_stream* source = new counting_stream(numbered(10));
    vek::linked_ptr<vek::stream> shared(source);
    {
        vek::buffered_stream buffered(shared);
        EXPECT_FALSE(shared.alone());
    }
    EXPECT_TRUE(shared.alone());
}

}  // namespace
