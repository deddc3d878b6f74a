#include "stream/exception.h"
#include "stream/stream.h"

#include <gtest/gtest.h>

#include <type_traits>
#include <utility>
#include <vector>

namespace {

// Whether `s.length = n` or `s.position = n` compiles for a stream type.
template <typename S, typename = void>
struct length_assignable : std::false_type {};
template <typename S>
struct length_assignable<S, std::void_t<decltype(std::declval<S&>().length = int64_t(5))>> : std::true_type {};

template <typename S, typename = void>
struct position_assignable : std::false_type {};
template <typename S>
struct position_assignable<S, std::void_t<decltype(std::declval<S&>().position = int64_t(5))>> : std::true_type {};

// length has no setter to call: assigning it must not compile.
static_assert(!length_assignable<vek::stream>::value);
static_assert(!length_assignable<vek::seekable>::value);
static_assert(position_assignable<vek::stream>::value);

// A readable with a fixed number of bytes that records every read's size.
class counting_source : public vek::readable {
public:
    explicit counting_source(uint64_t left) : left(left) {}
    uint64_t read(void*, uint64_t count) override
    {
        requests.push_back(count);
        const uint64_t n = count < left ? count : left;
        left -= n;
        return n;
    }
    uint64_t left;
    std::vector<uint64_t> requests;
};

// A stream over nothing but a length: seeks clamp to [0, length], which is
// enough to observe the defaults of seekable and stream.
class clamping_stream : public vek::stream {
public:
    explicit clamping_stream(int64_t length) : end_(length) {}
    uint64_t read(void*, uint64_t) override { return 0; }
    uint64_t write(const void*, uint64_t) override { throw vek::not_implemented_exception(); }
    int64_t seek(int64_t offset, int32_t origin) override
    {
        ++seeks;
        int64_t base = origin == vek::seek_origin::current ? at_ : origin == vek::seek_origin::end ? end_ : 0;
        int64_t target = base + offset;
        if (target < 0)
            throw vek::negative_seek_exception();
        at_ = target > end_ ? end_ : target;
        return at_;
    }
    int64_t at_ = 0;
    int64_t end_;
    int seeks = 0;
};

TEST(readable_skip, reads_in_4096_byte_chunks_and_stops_at_a_short_read)
{
    struct row {
        uint64_t available;
        uint64_t count;
        uint64_t expected;
        std::vector<uint64_t> requests;
    };
    const row rows[] = {
        {100, 0, 0, {}},                       // no read at all
        {5000, 10000, 4096, {4096, 4096}},     // the 904-byte tail is consumed, not counted
        {4096, 4096, 4096, {4096}},            // exactly enough
        {10000, 5000, 5000, {4096, 904}},
        {0, 10, 0, {10}},
    };
    for (const row& r : rows) {
        counting_source source(r.available);
        EXPECT_EQ(source.skip(r.count), r.expected) << r.available << " " << r.count;
        EXPECT_EQ(source.requests, r.requests) << r.available << " " << r.count;
    }
}

TEST(stream_skip, returns_the_distance_the_seek_reached)
{
    clamping_stream s(100);
    s.set_position(60);
    EXPECT_EQ(s.skip(100), 40u);  // clamped at the end
    EXPECT_EQ(s.tell(), 100);
    s.rewind();
    EXPECT_EQ(s.skip(30), 30u);
}

TEST(seekable_defaults, size_keeps_the_position)
{
    clamping_stream s(1234);
    s.set_position(77);
    EXPECT_EQ(s.size(), 1234);
    EXPECT_EQ(s.tell(), 77);
    EXPECT_EQ(int64_t(s.length), 1234);
    EXPECT_EQ(int64_t(s.position), 77);
}

TEST(seekable_defaults, position_record_follows_the_concrete_stream)
{
    clamping_stream s(50);
    s.position = 20;
    EXPECT_EQ(s.at_, 20);
    EXPECT_EQ(s.position = 80, 50);  // the setter returns what seek reached
    EXPECT_EQ(s.rewind(), 0);
    EXPECT_THROW(s.set_position(-1), vek::negative_seek_exception);
}

TEST(seekable_defaults, work_through_the_base_interfaces)
{
    clamping_stream s(10);
    vek::seekable& seeker = s;
    vek::readable& reader = s;
    seeker.set_position(4);
    EXPECT_EQ(reader.skip(3), 3u);  // the stream's seek-based skip, reached virtually
    EXPECT_EQ(seeker.tell(), 7);
}

}  // namespace
