#include "imaging/row_reducer.h"

#include "imaging/orientation.h"
#include "imaging/reduce.h"
#include "stream/exception.h"
#include "reduce_kernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

// A bottom-up buffer as the kernels and DIB sections have it: 32-bit rows of
// 4 * width bytes, 24-bit rows padded to 4 bytes.
struct buffer {
    buffer(int bytes, uint32_t width, uint32_t height)
        : bytes(bytes), width(width), height(height),
          pitch(bytes == 4 ? 4 * size_t(width) : (3 * size_t(width) + 3) / 4 * 4), data(pitch * height)
    {
    }
    vek::pixel_view view() { return {data.data(), int32_t(width), int32_t(height), int32_t(pitch)}; }
    // Row y counted from the picture's top.
    uint8_t* top_row(uint32_t y) { return data.data() + (height - 1 - y) * pitch; }

    int bytes;
    uint32_t width;
    uint32_t height;
    size_t pitch;
    std::vector<uint8_t> data;
};

void fill_random(buffer& b, std::mt19937& random)
{
    for (uint8_t& v : b.data)
        v = uint8_t(random());
}

// Feeds the source's rows top first in bands of the given heights, cycled;
// a DIB's rows run bottom-up, so each band is copied into a top-down one as
// a decoder would deliver it.
void feed(vek::row_reducer& reducer, buffer& source, const std::vector<uint32_t>& bands)
{
    uint32_t y = 0;
    for (size_t n = 0; y < source.height; ++n) {
        const uint32_t rows = std::min(bands[n % bands.size()], source.height - y);
        std::vector<uint8_t> band(rows * source.pitch);
        for (uint32_t r = 0; r < rows; ++r)
            std::copy_n(source.top_row(y + r), source.pitch, band.data() + r * source.pitch);
        reducer.add_rows(band.data(), ptrdiff_t(source.pitch), rows);
        y += rows;
    }
    EXPECT_EQ(reducer.rows_left(), 0u);
}

int count_differences(const buffer& a, const buffer& b)
{
    int wrong = 0;
    for (size_t i = 0; i < a.data.size(); ++i)
        if (a.data[i] != b.data[i] && ++wrong <= 3)
            ADD_FAILURE() << "byte " << i << " (row " << i / a.pitch << "): " << int(b.data[i]) << ", expected "
                          << int(a.data[i]);
    return wrong;
}

// The source turned upright, as a viewer shows it.
buffer upright(buffer& stored, int orientation)
{
    const bool swap = vek::orientation_swaps_sides(orientation);
    buffer out(stored.bytes, swap ? stored.height : stored.width, swap ? stored.width : stored.height);
    vek::orient_pixels(stored.view(), out.view(), stored.width, stored.height, stored.bytes, orientation);
    return out;
}

struct reduction_case {
    uint32_t sw, sh, dw, dh;  // dw, dh: the upright rectangle
    int orientation;
    std::vector<uint32_t> bands;
};

// The whole-source kernel on the upright source against the row reducer fed
// the stored source in bands: every byte of the destination must agree,
// margins and padding included.
void check(const reduce_kernel& k, const reduction_case& c, std::mt19937& random, bool transparent_background)
{
    SCOPED_TRACE(testing::Message() << k.name << ": " << c.sw << "x" << c.sh << " into " << c.dw << "x" << c.dh
                                    << ", orientation " << c.orientation << ", bands of " << c.bands[0]);
    buffer stored(k.source_bytes, c.sw, c.sh);
    fill_random(stored, random);
    if (k.source_bytes == 4 && random() % 3 == 0)  // opaque pictures too
        for (size_t i = 3; i < stored.data.size(); i += 4)
            stored.data[i] = 255;
    const int32_t dx = int32_t(random() % 3), dy = int32_t(random() % 3);
    buffer expected(k.destination_bytes, c.dw + uint32_t(dx) + random() % 3, c.dh + uint32_t(dy) + random() % 3);
    if (!transparent_background)
        fill_random(expected, random);
    buffer actual = expected;

    buffer source = upright(stored, c.orientation);
    k.run(expected.view(), dx, dy, int32_t(c.dw), int32_t(c.dh), source.view(), source.width, source.height);
    vek::row_reducer reducer(actual.view(), k.destination_bytes, dx, dy, int32_t(c.dw), int32_t(c.dh),
                             k.source_bytes, c.sw, c.sh, c.orientation);
    feed(reducer, stored, c.bands);
    EXPECT_EQ(count_differences(expected, actual), 0);
}

TEST(row_reducer, matches_the_whole_source_kernel_on_many_sizes)
{
    std::mt19937 random(12);
    const auto pick = [&](uint32_t lo, uint32_t hi) { return uint32_t(lo + random() % (hi - lo + 1)); };
    const std::vector<reduction_case> fixed = {
        {7, 5, 3, 2, 1, {1}},       // coprime everywhere
        {1, 9, 1, 4, 1, {2}},       // one pixel wide
        {9, 1, 4, 1, 1, {1}},       // one pixel high
        {1, 1, 1, 1, 1, {1}},
        {13, 11, 13, 11, 1, {3}},   // same size
        {13, 11, 13, 5, 1, {4}},    // same width
        {13, 11, 6, 11, 1, {5}},    // same height
        {300, 7, 256, 5, 1, {2}},   // one pixel shorter than a footprint boundary
        {600, 1000, 3, 2, 1, {7}},  // hundreds of rows under one destination row
        {2, 700, 1, 1, 1, {300}},   // more than 256 inner rows at once
    };
    for (const reduction_case& c : fixed)
        for (const reduce_kernel& k : reduce_kernels)
            check(k, c, random, false);
    if (HasFailure())
        return;

    for (int n = 0; n < 300; ++n) {
        reduction_case c;
        c.sw = pick(1, 70);
        c.sh = pick(1, 70);
        if (n % 10 == 0)
            c.sw = 1;
        if (n % 10 == 1)
            c.sh = 1;
        c.dw = pick(1, c.sw);
        c.dh = pick(1, c.sh);
        if (n % 7 == 0)  // one pixel fewer: every footprint straddles a border
            c.dw = std::max(1u, c.sw - 1), c.dh = std::max(1u, c.sh - 1);
        c.orientation = 1;
        // Bands of one row, bands that split a destination row's footprint,
        // bands taller than it, and the whole source at once.
        c.bands = {pick(1, 5), pick(1, 9), pick(1, 3)};
        if (n % 11 == 0)
            c.bands = {c.sh};
        check(reduce_kernels[n % 4], c, random, n % 3 == 0);
        if (HasFailure())
            return;
    }
}

TEST(row_reducer, draws_every_orientation_as_the_turned_source_would)
{
    std::mt19937 random(13);
    for (int orientation = 1; orientation <= 8; ++orientation) {
        for (const reduce_kernel& k : reduce_kernels) {
            for (const auto& size : {std::pair<uint32_t, uint32_t>{7, 4}, {1, 5}, {6, 1}, {23, 17}}) {
                const bool swap = vek::orientation_swaps_sides(orientation);
                const uint32_t uw = swap ? size.second : size.first, uh = swap ? size.first : size.second;
                reduction_case c{size.first, size.second, std::max(1u, uw * 2 / 3), std::max(1u, uh / 2), orientation,
                                 {2, 1}};
                check(k, c, random, orientation % 2 == 0);
            }
        }
    }
}

// Footprints of 2^24 sub-units and more take the kernel's 64-bit sums, and
// destination rows more than 2^32 / 255 sub-units high its 64-bit column
// sums.
TEST(row_reducer, matches_the_kernel_on_large_footprints)
{
    std::mt19937 random(14);
    check(reduce_kernels[3], {8191, 2049, 2, 2, 1, {100, 37}}, random, false);
    check(reduce_kernels[0], {1, 16843011, 1, 2, 1, {65536}}, random, true);
}

TEST(row_reducer, refuses_sizes_it_cannot_reduce_before_writing)
{
    std::vector<uint8_t> pixels(64, 0xAB);
    const vek::pixel_view view = {pixels.data(), 4, 4, 12};
    struct row {
        int32_t dw, dh;
        uint32_t sw, sh;
        int orientation;
        int32_t code;
    };
    const row rows[] = {
        {0, 1, 2, 2, 1, int32_t(0xC0000094u)},
        {1, 0, 2, 2, 1, int32_t(0xC0000094u)},
        {1, 1, 0, 2, 1, int32_t(0xC0000094u)},
        {1, 1, 2, 0, 1, int32_t(0xC0000094u)},
        {3, 1, 2, 2, 1, int32_t(0x80070032u)},  // enlarging
        {2, 1, 2, 1, 6, int32_t(0x80070032u)},  // fits only turned the wrong way
    };
    for (const row& r : rows) {
        int32_t code = 0;
        try {
            vek::row_reducer reducer(view, 4, 0, 0, r.dw, r.dh, 4, r.sw, r.sh, r.orientation);
        } catch (const vek::exception& e) {
            code = e.hresult;
        }
        EXPECT_EQ(code, r.code) << r.dw << "x" << r.dh << " from " << r.sw << "x" << r.sh;
    }
    EXPECT_TRUE(std::all_of(pixels.begin(), pixels.end(), [](uint8_t v) { return v == 0xAB; }));
}

TEST(row_reducer, refuses_rows_beyond_the_source)
{
    std::vector<uint8_t> destination(4 * 2 * 2, 0);
    std::vector<uint8_t> rows(3 * 4 * 3, 7);
    vek::row_reducer reducer({destination.data(), 2, 2, 8}, 4, 0, 0, 2, 2, 3, 4, 3);
    reducer.add_rows(rows.data(), 12, 2);
    int32_t code = 0;
    try {
        reducer.add_rows(rows.data(), 12, 2);
    } catch (const vek::exception& e) {
        code = e.hresult;
    }
    EXPECT_EQ(uint32_t(code), 0xC000008Cu);
    EXPECT_EQ(reducer.rows_left(), 1u);
    reducer.add_rows(rows.data(), 12, 1);
    EXPECT_EQ(reducer.rows_left(), 0u);
    for (size_t i = 0; i < destination.size(); ++i)
        EXPECT_EQ(destination[i], i % 4 == 3 ? 255 : 7) << i;
}

// A translucent picture shrunk by one pixel keeps its colour and alpha over
// the transparent background.
TEST(row_reducer, a_translucent_picture_keeps_its_colour_and_alpha)
{
    buffer source(4, 40, 20);
    for (size_t i = 0; i < source.data.size(); i += 4) {
        source.data[i] = 200;
        source.data[i + 1] = 100;
        source.data[i + 2] = 50;
        source.data[i + 3] = 128;
    }
    buffer destination(4, 39, 39);
    vek::row_reducer reducer(destination.view(), 4, 0, 10, 39, 19, 4, 40, 20);
    feed(reducer, source, {3});
    for (uint32_t y = 10; y < 29; ++y)
        for (uint32_t x = 0; x < 39; ++x) {
            const uint8_t* p = destination.data.data() + y * destination.pitch + 4 * x;
            ASSERT_EQ(p[0], 200);
            ASSERT_EQ(p[1], 100);
            ASSERT_EQ(p[2], 50);
            ASSERT_EQ(p[3], 128);
        }
}

}  // namespace
