#include "stream/exception.h"
#include "stream/linked_ptr.h"
#include "stream/window_stream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// A parent over fixed bytes that counts the calls made on it. Seeks may go
// past the end, where reads return 0, as on a file.
class recording_stream : public vek::stream {
public:
    explicit recording_stream(uint64_t length, bool* destroyed = nullptr) : bytes(length), destroyed(destroyed)
    {
        for (uint64_t i = 0; i < length; ++i)
            bytes[i] = (unsigned char)(i * 7 + i / 256);
    }
    ~recording_stream() override
    {
        if (destroyed != nullptr)
            *destroyed = true;
    }
    uint64_t read(void* buffer, uint64_t count) override
    {
        ++reads;
        const uint64_t left = at < bytes.size() ? bytes.size() - at : 0;
        const uint64_t n = count < left ? count : left;
        if (n > 0)
            std::memcpy(buffer, bytes.data() + at, n);
        at += n;
        return n;
    }
    uint64_t write(const void* buffer, uint64_t count) override
    {
        const uint64_t left = at < bytes.size() ? bytes.size() - at : 0;
        const uint64_t n = count < left ? count : left;
        if (n > 0)
            std::memcpy(bytes.data() + at, buffer, n);
        at += n;
        return n;
    }
    int64_t seek(int64_t offset, int32_t origin) override
    {
        const int64_t base = origin == vek::seek_origin::current ? int64_t(at)
                             : origin == vek::seek_origin::end   ? int64_t(bytes.size())
                                                                 : 0;
        if (base + offset < 0)
            throw vek::negative_seek_exception();
        if (offset != 0 || origin != vek::seek_origin::current)
            ++moves;
        else
            ++tells;
        at = uint64_t(base + offset);
        return int64_t(at);
    }

    std::vector<unsigned char> bytes;
    uint64_t at = 0;
    int reads = 0;
    int tells = 0;
    int moves = 0;
    bool* destroyed;
};

std::vector<unsigned char> slice(const recording_stream& p, uint64_t from, uint64_t count)
{
    return std::vector<unsigned char>(p.bytes.begin() + from, p.bytes.begin() + from + count);
}

TEST(window_stream, reads_are_clamped_to_the_window)
{
    recording_stream* p = new recording_stream(1000);
    vek::window_stream w(vek::linked_ptr<vek::stream>(p), 100, 10);
    std::vector<unsigned char> got(50);
    ASSERT_EQ(w.read(got.data(), 50), 10u);
    got.resize(10);
    EXPECT_EQ(got, slice(*p, 100, 10));
    EXPECT_EQ(p->at, 110u);  // the parent was asked for 10 bytes, not 50
    EXPECT_EQ(w.read(got.data(), 50), 0u);
    EXPECT_EQ(w.size(), 10);
}

TEST(window_stream, seek_targets_stay_inside_the_window)
{
    struct row {
        int64_t offset;
        int32_t origin;
        int64_t expected;  // -1: negative_seek_exception, -2: seek_exception
    };
    // A window of 10 bytes, positioned at 4.
    const row rows[] = {
        {10, vek::seek_origin::begin, 10},
        {11, vek::seek_origin::begin, -2},
        {-1, vek::seek_origin::begin, -1},
        {0, vek::seek_origin::end, 10},
        {-10, vek::seek_origin::end, 0},
        {1, vek::seek_origin::end, -2},
        {6, vek::seek_origin::current, 10},
        {7, vek::seek_origin::current, -2},
        {-4, vek::seek_origin::current, 0},
        {-5, vek::seek_origin::current, -1},
        {3, 7, 3},                                   // unknown origins count from the start
        {INT64_MAX, vek::seek_origin::end, -2},      // no wrap-around into the window
        {INT64_MIN, vek::seek_origin::current, -1},
    };
    for (const row& r : rows) {
        recording_stream* p = new recording_stream(1000);
        vek::window_stream w(vek::linked_ptr<vek::stream>(p), 100, 10);
        w.seek(4, vek::seek_origin::begin);
        if (r.expected == -1) {
            EXPECT_THROW(w.seek(r.offset, r.origin), vek::negative_seek_exception) << r.offset;
        } else if (r.expected == -2) {
            try {
                w.seek(r.offset, r.origin);
                ADD_FAILURE() << r.offset << " did not throw";
            } catch (const vek::seek_exception& e) {
                EXPECT_EQ(uint32_t(e.hresult), 0x80070019u);
            }
        } else {
            EXPECT_EQ(w.seek(r.offset, r.origin), r.expected) << r.offset;
        }
        EXPECT_EQ(w.tell(), r.expected < 0 ? 4 : r.expected);
        EXPECT_EQ(p->moves + p->reads, 0);  // seeking never touches the parent
    }
}

// skip and set_position go through the same bounds.
TEST(window_stream, skip_past_the_end_throws_and_keeps_the_position)
{
    vek::window_stream w(vek::linked_ptr<vek::stream>(new recording_stream(1000)), 100, 10);
    w.seek(7, vek::seek_origin::begin);
    EXPECT_THROW(w.skip(5), vek::seek_exception);
    EXPECT_EQ(w.tell(), 7);
    EXPECT_EQ(w.skip(3), 3u);
    EXPECT_THROW(w.set_position(11), vek::seek_exception);
    EXPECT_EQ(w.tell(), 10);
}

TEST(window_stream, empty_window_never_calls_the_parent)
{
    recording_stream* p = new recording_stream(1000);
    vek::window_stream w(vek::linked_ptr<vek::stream>(p), 100, 0);
    unsigned char byte = 0;
    EXPECT_EQ(w.read(&byte, 1), 0u);
    EXPECT_EQ(w.write(&byte, 1), 0u);
    EXPECT_EQ(w.seek(0, vek::seek_origin::end), 0);
    EXPECT_THROW(w.seek(1, vek::seek_origin::begin), vek::seek_exception);
    EXPECT_EQ(p->reads + p->tells + p->moves, 0);
}

// Two windows and a third user share the parent; each window puts the
// parent back where it needs it, and only when it was moved.
TEST(window_stream, windows_sharing_a_parent_each_read_their_own_bytes)
{
    recording_stream* p = new recording_stream(1000);
    vek::linked_ptr<vek::stream> parent(p);
    vek::window_stream a(parent, 100, 50);
    vek::window_stream b(parent, 500, 50);
    std::vector<unsigned char> from_a, from_b;
    unsigned char buffer[7];
    // Seven reads of 7 bytes and one of the last byte each; in the middle
    // someone else moves the parent.
    for (int i = 0; i < 8; ++i) {
        uint64_t n = a.read(buffer, 7);
        from_a.insert(from_a.end(), buffer, buffer + n);
        n = b.read(buffer, 7);
        from_b.insert(from_b.end(), buffer, buffer + n);
        if (i == 4)
            parent->set_position(0);
    }
    EXPECT_EQ(from_a, slice(*p, 100, 50));
    EXPECT_EQ(from_b, slice(*p, 500, 50));
    EXPECT_EQ(a.read(buffer, 7), 0u);

    // Alone on the parent, a window reads on without repositioning it.
    const int moves = p->moves;
    vek::window_stream c(parent, 0, 1000);
    c.read(buffer, 7);
    c.read(buffer, 7);
    c.read(buffer, 7);
    EXPECT_EQ(p->moves, moves + 1);
}

TEST(window_stream, writes_land_in_the_window_only)
{
    recording_stream* p = new recording_stream(1000);
    vek::window_stream w(vek::linked_ptr<vek::stream>(p), 100, 10);
    const std::vector<unsigned char> before = p->bytes;
    const std::vector<unsigned char> patch(20, 0xEE);
    w.seek(4, vek::seek_origin::begin);
    EXPECT_EQ(w.write(patch.data(), patch.size()), 6u);
    EXPECT_EQ(w.tell(), 10);
    std::vector<unsigned char> expected = before;
    std::fill(expected.begin() + 104, expected.begin() + 110, 0xEE);
    EXPECT_EQ(p->bytes, expected);
}

// A parent shorter than the window claims (a truncated archive) gives short
// reads, then 0, without an error.
TEST(window_stream, truncated_parent_gives_short_reads)
{
    struct row {
        uint64_t start;
        uint64_t expected;
    };
    const row rows[] = {{990, 10}, {1000, 0}, {5000, 0}};
    for (const row& r : rows) {
        vek::window_stream w(vek::linked_ptr<vek::stream>(new recording_stream(1000)), r.start, 20);
        unsigned char buffer[20];
        EXPECT_EQ(w.read(buffer, 20), r.expected) << r.start;
        EXPECT_EQ(w.read(buffer, 20), 0u) << r.start;
        EXPECT_EQ(w.tell(), int64_t(r.expected));
    }
}

// The window shares the parent: it outlives the caller's owner and goes
// with the last window.
TEST(window_stream, keeps_its_parent_alive)
{
    bool destroyed = false;
    vek::linked_ptr<vek::stream> parent(new recording_stream(1000, &destroyed));
    {
        vek::window_stream w(parent, 10, 10);
        parent.reset();
        EXPECT_FALSE(destroyed);
        unsigned char buffer[10];
        EXPECT_EQ(w.read(buffer, 10), 10u);
    }
    EXPECT_TRUE(destroyed);
}

}  // namespace
