#include "stream/caching_stream.h"
#include "stream/exception.h"
#include "stream/linked_ptr.h"
#include "tests/stream/stream_test_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using stream_testing::pattern;

// A forward-only source of pattern bytes that records each request.
class recording_source : public vek::readable {
public:
    explicit recording_source(uint64_t length, bool* destroyed = nullptr) : bytes(pattern(length)), destroyed(destroyed) {}
    ~recording_source() override
    {
        if (destroyed != nullptr)
            *destroyed = true;
    }
    uint64_t read(void* buffer, uint64_t count) override
    {
        requests.push_back(count);
        const uint64_t left = bytes.size() - at;
        const uint64_t n = count < left ? count : left;
        if (n > 0)
            std::memcpy(buffer, bytes.data() + at, n);
        at += n;
        return n;
    }
    std::vector<unsigned char> bytes;
    uint64_t at = 0;
    std::vector<uint64_t> requests;
    bool* destroyed;
};

struct fixture {
    explicit fixture(uint64_t length) : source(new recording_source(length)), stream(vek::linked_ptr<vek::readable>(source)) {}
    std::vector<unsigned char> read(uint64_t count)
    {
        std::vector<unsigned char> out(count);
        out.resize(stream.read(out.data(), count));
        return out;
    }
    recording_source* source;
    vek::caching_stream stream;
};

TEST(caching_stream, size_pulls_everything_and_keeps_the_position)
{
    fixture f(10000);
    f.read(30);
    EXPECT_EQ(f.stream.size(), 10000);
    EXPECT_EQ(f.stream.tell(), 30);
    EXPECT_EQ(f.source->at, 10000u);
    EXPECT_EQ(f.read(20000), pattern(9970, 30));
}

// Reads pass the caller's count straight to the source, once; a read that
// straddles the end of what was pulled takes the cached part first.
TEST(caching_stream, reads_come_from_the_cache_then_the_source)
{
    fixture f(10000);
    EXPECT_EQ(f.read(100), pattern(100));
    EXPECT_EQ(f.source->requests, std::vector<uint64_t>{100});
    EXPECT_EQ(f.stream.seek(50, vek::seek_origin::begin), 50);
    EXPECT_EQ(f.read(100), pattern(100, 50));
    EXPECT_EQ(f.source->requests, (std::vector<uint64_t>{100, 50}));

    // Backwards, then straddling a larger cached prefix.
    f.stream.seek(5000, vek::seek_origin::begin);
    f.stream.seek(3000, vek::seek_origin::begin);
    EXPECT_EQ(f.read(4000), pattern(4000, 3000));
    EXPECT_EQ(f.stream.tell(), 7000);
    EXPECT_EQ(f.source->at, 7000u);
    // Past the end: the rest, then nothing.
    EXPECT_EQ(f.read(5000), pattern(3000, 7000));
    EXPECT_EQ(f.read(5000), std::vector<unsigned char>());
    f.stream.rewind();
    EXPECT_EQ(f.read(20000), pattern(10000));
}

TEST(caching_stream, seek_targets)
{
    struct row {
        int64_t offset;
        int32_t origin;
        int64_t expected;  // -1: negative_seek_exception
        uint64_t pulled;   // how far the source was read
    };
    // Over a 10000-byte source, from position 10 with 100 bytes pulled.
    const row rows[] = {
        {60, vek::seek_origin::begin, 60, 100},        // inside the cache: no pull
        {5000, vek::seek_origin::begin, 5000, 5000},   // pulls exactly up to the target
        {20000, vek::seek_origin::begin, 10000, 10000},  // stops at the source's end
        {-10, vek::seek_origin::end, 9990, 10000},
        {-1, vek::seek_origin::end, 9999, 10000},
        {-11, vek::seek_origin::current, -1, 100},
        {-10, vek::seek_origin::current, 0, 100},
        {-10001, vek::seek_origin::end, -1, 10000},
        {300, 7, 300, 300},                            // unknown origins count from the start
        {INT64_MAX, vek::seek_origin::current, 10000, 10000},  // no overflow on the way
    };
    for (const row& r : rows) {
        fixture f(10000);
        f.read(100);
        f.stream.seek(10, vek::seek_origin::begin);
        if (r.expected < 0) {
            EXPECT_THROW(f.stream.seek(r.offset, r.origin), vek::negative_seek_exception) << r.offset;
            EXPECT_EQ(f.stream.tell(), 10);
            EXPECT_EQ(f.source->at, r.pulled) << r.offset;
        } else {
            EXPECT_EQ(f.stream.seek(r.offset, r.origin), r.expected) << r.offset;
            EXPECT_EQ(f.source->at, r.pulled) << r.offset;
            // The byte found there is the source's byte at that position.
            EXPECT_EQ(f.read(1), pattern(r.expected < 10000 ? 1 : 0, uint64_t(r.expected))) << r.offset;
        }
    }
}

// Pulling for a seek asks the source for at most 4096 bytes at a time.
TEST(caching_stream, seek_pulls_in_4096_byte_steps)
{
    fixture f(10000);
    EXPECT_EQ(f.stream.seek(9000, vek::seek_origin::begin), 9000);
    EXPECT_EQ(f.source->requests, (std::vector<uint64_t>{4096, 4096, 808}));
}

TEST(caching_stream, writes_overwrite_without_outgrowing_the_source)
{
    struct row {
        uint64_t pulled;    // bytes read before the write
        uint64_t at;        // where the write starts
        uint64_t count;
        uint64_t written;   // what write returns
    };
    // Over a 100-byte source.
    const row rows[] = {
        {50, 10, 20, 20},   // inside the cache
        {50, 40, 20, 20},   // replaces 10 source bytes
        {20, 95, 10, 5},    // only 5 source bytes are left to replace
        {100, 100, 10, 0},  // nothing left
    };
    for (const row& r : rows) {
        fixture f(100);
        f.read(r.pulled);
        f.stream.seek(int64_t(r.at), vek::seek_origin::begin);
        const std::vector<unsigned char> patch(r.count, 0xEE);
        EXPECT_EQ(f.stream.write(patch.data(), r.count), r.written) << r.at;
        EXPECT_EQ(f.stream.tell(), int64_t(r.at + r.written));

        std::vector<unsigned char> expected = pattern(100);
        std::fill(expected.begin() + r.at, expected.begin() + r.at + r.written, 0xEE);
        f.stream.rewind();
        EXPECT_EQ(f.read(1000), expected) << r.at;
    }
}

TEST(caching_stream, reads_nothing_until_asked_and_owns_the_source)
{
    bool destroyed = false;
    recording_source* source = new recording_source(100, &destroyed);
    {
        vek::caching_stream s{vek::linked_ptr<vek::readable>(source)};
        EXPECT_TRUE(source->requests.empty());
        EXPECT_EQ(s.seek(0, vek::seek_origin::begin), 0);
        EXPECT_TRUE(source->requests.empty());
    }
    EXPECT_TRUE(destroyed);
}

// Source failures reach the caller unchanged.
TEST(caching_stream, source_exceptions_propagate)
{
    struct failing_source : vek::readable {
        uint64_t read(void*, uint64_t) override { throw vek::read_fault_exception(0x80070017); }
    };
    vek::caching_stream s{vek::linked_ptr<vek::readable>(new failing_source())};
    unsigned char byte;
    try {
        s.read(&byte, 1);
        ADD_FAILURE() << "no exception";
    } catch (const vek::read_fault_exception& e) {
        EXPECT_EQ(e.hresult, 0x80070017);
    }
    EXPECT_THROW(s.size(), vek::read_fault_exception);
}

// A source that fails where it reaches `fails_at`: a seek or size that has to
// pull past it fails, and the position stays where it was.
TEST(caching_stream, a_failed_pull_leaves_the_position)
{
    struct failing_after : vek::readable {
        uint64_t at = 0;
        uint64_t read(void* buffer, uint64_t count) override
        {
            if (at + count > 1000)
                throw vek::read_fault_exception(0x80070017);
            std::memset(buffer, 0x5A, size_t(count));
            at += count;
            return count;
        }
    };
    struct row {
        const char* what;
        int64_t offset;
        int32_t origin;  // -1: size()
    };
    const row rows[] = {
        {"to the end", 0, vek::seek_origin::end},
        {"from the end", -10, vek::seek_origin::end},
        {"forward past the failure", 5000, vek::seek_origin::begin},
        {"forward from here", 5000, vek::seek_origin::current},
        {"size", 0, -1},
    };
    for (const row& r : rows) {
        vek::caching_stream s{vek::linked_ptr<vek::readable>(new failing_after())};
        unsigned char some[100];
        ASSERT_EQ(s.read(some, 100), 100u);
        s.seek(10, vek::seek_origin::begin);
        if (r.origin < 0)
            EXPECT_THROW(s.size(), vek::read_fault_exception) << r.what;
        else
            EXPECT_THROW(s.seek(r.offset, r.origin), vek::read_fault_exception) << r.what;
        EXPECT_EQ(s.tell(), 10) << r.what;
        // Whatever was pulled before the failure is kept and readable.
        EXPECT_EQ(s.seek(900, vek::seek_origin::begin), 900) << r.what;
        EXPECT_EQ(s.read(some, 50), 50u) << r.what;
    }
}

}  // namespace

namespace {

// A source that can tell how much it still holds, or claims a bound of its
// own choosing.
class bounded_source : public recording_source {
public:
    bounded_source(uint64_t length, uint64_t claimed) : recording_source(length), claimed(claimed) {}
    uint64_t remaining_bound() override { return claimed == 0 ? bytes.size() - at : claimed; }
    uint64_t claimed;
};

// The bound is what the cache holds and what the source says it may still
// deliver, learned without reading; a source that cannot tell leaves it
// unbounded.
TEST(caching_stream, size_bound_pulls_nothing)
{
    struct row {
        uint64_t length;
        uint64_t claimed;  // 0: the source tells the truth
        uint64_t read_first;
        int64_t bound;
    };
    const row rows[] = {
        {10000, 0, 0, 10000},
        {10000, 0, 100, 10000},
        {10000, 0, 10000, 10000},
        {10000, 50000, 100, 50100},                // a loose bound stays loose
        {10000, UINT64_MAX - 5, 100, INT64_MAX},  // saturates
        {10000, uint64_t(INT64_MAX) - 100, 100, INT64_MAX},
    };
    for (const row& r : rows) {
        bounded_source* source = new bounded_source(r.length, r.claimed);
        vek::caching_stream s{vek::linked_ptr<vek::readable>(source)};
        std::vector<unsigned char> buffer(r.read_first);
        EXPECT_EQ(s.read(buffer.data(), buffer.size()), r.read_first);
        const size_t requests = source->requests.size();
        EXPECT_EQ(s.size_bound(), r.bound) << r.length << " " << r.claimed << " " << r.read_first;
        EXPECT_EQ(source->requests.size(), requests);
        EXPECT_EQ(s.tell(), int64_t(r.read_first));
    }

    fixture unknown(100);
    EXPECT_EQ(unknown.stream.size_bound(), INT64_MAX);
    EXPECT_TRUE(unknown.source->requests.empty());
}

}  // namespace

namespace {

// Grants what it is set to, and counts what was taken.
struct set_allowance : vek::cache_allowance {
    uint64_t room = 0;
    uint64_t taken = 0;
    uint64_t cache_room() noexcept override { return room; }
    void cached(uint64_t count) noexcept override
    {
        taken += count;
        room -= count;
    }
};

// The cache takes in what the allowance grants, by every way of pulling
// (reads, seeks, writes past the end); past that the stream ends there and
// the source is not read, so nothing is lost once room is granted again.
TEST(caching_stream, the_cache_takes_in_what_its_allowance_grants)
{
    set_allowance* grant = new set_allowance();
    const vek::linked_ptr<vek::cache_allowance> allowance(grant);
    recording_source* source = new recording_source(20000);
    vek::caching_stream s(vek::linked_ptr<vek::readable>(source), allowance);
    std::vector<unsigned char> out(8000);

    grant->room = 3000;
    EXPECT_EQ(s.read(out.data(), 8000), 3000u);
    EXPECT_EQ(s.read(out.data(), 8000), 0u);
    EXPECT_EQ(source->at, 3000u);
    grant->room = 2000;
    EXPECT_EQ(s.seek(9000, vek::seek_origin::begin), 5000);
    EXPECT_EQ(s.seek(0, vek::seek_origin::end), 5000);
    grant->room = 1000;
    const std::vector<unsigned char> written(4000, 7);
    EXPECT_EQ(s.write(written.data(), written.size()), 1000u);
    EXPECT_EQ(grant->taken, 6000u);
    EXPECT_EQ(source->at, 6000u);

    grant->room = UINT64_MAX / 2;
    s.position = 6000;
    out.resize(size_t(s.read(out.data(), 8000)));
    EXPECT_EQ(out, pattern(8000, 6000));
    EXPECT_EQ(grant->taken, 14000u);
}

}  // namespace
