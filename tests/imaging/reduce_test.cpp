#include "imaging/reduce.h"

#include "stream/exception.h"
#include "reduce_kernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <numeric>
#include <random>
#include <vector>

namespace {

// A picture in memory. 32-bit rows are 4 * (width + spare) bytes; 24-bit rows
// are padded to 4 bytes and then by spare more, so that a kernel that walks
// rows by the wrong pitch reads the wrong pixels.
struct picture {
    picture(int bytes, uint32_t width, uint32_t height, uint32_t spare = 0)
        : bytes(bytes),
          width(width),
          height(height),
          pitch(bytes == 4 ? 4 * (size_t(width) + spare) : (3 * size_t(width) + 3) / 4 * 4 + spare),
          data(pitch * height)
    {
    }

    // The fields a kernel must not use for this format hold nonsense.
    vek::pixel_view view() const
    {
        uint8_t* pixels = const_cast<uint8_t*>(data.data());
        return {pixels, bytes == 4 ? int32_t(pitch / 4) : -1, -1, bytes == 3 ? int32_t(pitch) : -1};
    }

    uint8_t* at(size_t x, size_t y) { return data.data() + y * pitch + x * bytes; }
    const uint8_t* at(size_t x, size_t y) const { return data.data() + y * pitch + x * bytes; }

    void fill_random(std::mt19937_64& random)
    {
        for (size_t i = 0; i + 8 <= data.size(); i += 8) {
            const uint64_t bits = random();
            std::copy_n(reinterpret_cast<const uint8_t*>(&bits), 8, data.data() + i);
        }
        for (size_t i = data.size() / 8 * 8; i < data.size(); ++i)
            data[i] = uint8_t(random());
    }

    void fill(std::array<uint8_t, 4> pixel)
    {
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x)
                std::copy_n(pixel.begin(), bytes, at(x, y));
    }

    int bytes;
    uint32_t width;
    uint32_t height;
    size_t pitch;
    std::vector<uint8_t> data;
};

uint64_t overlap(uint64_t a0, uint64_t a1, uint64_t b0, uint64_t b1)
{
    const uint64_t lo = std::max(a0, b0), hi = std::min(a1, b1);
    return hi > lo ? hi - lo : 0;
}

// The plain reference: both grids laid on their least common multiple, each
// source pixel weighted by the overlap of its cell with the destination
// pixel's cell, 64-bit sums, the rounded mean. A 24-bit source counts as
// opaque.
std::array<uint32_t, 4> reference_means(const picture& source, uint32_t dw, uint32_t dh, uint32_t j, uint32_t i)
{
    const uint64_t lx = std::lcm<uint64_t>(source.width, dw), ly = std::lcm<uint64_t>(source.height, dh);
    const uint64_t dxu = lx / dw, sxu = lx / source.width, dyu = ly / dh, syu = ly / source.height;
    uint64_t sums[4] = {};
    for (uint64_t y = i * dyu / syu; y * syu < (i + 1) * dyu; ++y) {
        const uint64_t wy = overlap(y * syu, (y + 1) * syu, i * dyu, (i + 1) * dyu);
        for (uint64_t x = j * dxu / sxu; x * sxu < (j + 1) * dxu; ++x) {
            const uint64_t w = wy * overlap(x * sxu, (x + 1) * sxu, j * dxu, (j + 1) * dxu);
            const uint8_t* p = source.at(x, y);
            for (int c = 0; c < 4; ++c)
                sums[c] += w * (c < source.bytes ? p[c] : 255);
        }
    }
    const uint64_t area = dxu * dyu;
    std::array<uint32_t, 4> means;
    for (int c = 0; c < 4; ++c)
        means[c] = uint32_t((sums[c] + area / 2) / area);
    return means;
}

// What the kernel must leave in one destination pixel that held `before`.
std::array<uint8_t, 4> expected_pixel(const reduce_kernel& k, const std::array<uint32_t, 4>& mean,
                                      const uint8_t* before)
{
    std::array<uint8_t, 4> result = {};
    const int bytes = k.destination_bytes == 4 ? 4 : 3;
    // Over a transparent pixel of a 32-bit destination the means stand as they are.
    const bool over_transparent = k.blends() && k.destination_bytes == 4 && before[3] == 0;
    for (int c = 0; c < bytes; ++c) {
        if (over_transparent) {
            result[c] = uint8_t(mean[c]);
        } else if (k.blends()) {
            const uint32_t a = mean[3], d = c < 3 ? before[c] : before[3];
            result[c] = uint8_t(((255 - a) * d + a * mean[c] + 127) / 255);
        } else {
            result[c] = uint8_t(mean[c]);
        }
    }
    return result;
}

using mean_grid = std::vector<std::array<uint32_t, 4>>;

mean_grid reference_grid(const picture& source, uint32_t dw, uint32_t dh)
{
    mean_grid means;
    for (uint32_t i = 0; i < dh; ++i)
        for (uint32_t j = 0; j < dw; ++j)
            means.push_back(reference_means(source, dw, dh, j, i));
    return means;
}

// Runs the kernel and compares every byte of the destination: the rectangle
// with the reference, everything else (margins, row padding) with what was
// there before.
void check_against_reference(const reduce_kernel& k, const picture& source, const mean_grid& means,
                             picture destination, int32_t dx, int32_t dy, uint32_t dw, uint32_t dh)
{
    SCOPED_TRACE(testing::Message() << k.name << ": " << source.width << "x" << source.height << " into " << dw
                                    << "x" << dh << " at " << dx << "," << dy);
    const picture before = destination;
    k.run(destination.view(), dx, dy, int32_t(dw), int32_t(dh), source.view(), source.width, source.height);

    int wrong = 0;
    std::array<uint8_t, 4> pixel = {};
    for (size_t y = 0; y < destination.height; ++y) {
        for (size_t offset = 0; offset < destination.pitch; ++offset) {
            const size_t x = offset / k.destination_bytes, c = offset % k.destination_bytes;
            const bool inside = x >= size_t(dx) && x < size_t(dx) + dw && y >= size_t(dy) && y < size_t(dy) + dh &&
                                x < destination.width;
            uint8_t expected = before.data[y * destination.pitch + offset];
            if (inside) {
                if (c == 0)
                    pixel = expected_pixel(k, means[(y - dy) * dw + (x - dx)], before.at(x, y));
                expected = pixel[c];
            }
            const uint8_t actual = destination.data[y * destination.pitch + offset];
            if (actual != expected && ++wrong <= 3)
                ADD_FAILURE() << (inside ? "pixel " : "outside the rectangle, pixel ") << x << "," << y << " byte "
                              << c << ": " << int(actual) << ", expected " << int(expected);
        }
    }
    EXPECT_EQ(wrong, 0);
}

// Grey pixels, opaque when they have an alpha byte.
picture grey_row(int bytes, const std::vector<uint8_t>& values)
{
    picture p(bytes, uint32_t(values.size()), 1);
    for (size_t x = 0; x < values.size(); ++x) {
        std::fill_n(p.at(x, 0), 3, values[x]);
        if (bytes == 4)
            p.at(x, 0)[3] = 255;
    }
    return p;
}

TEST(reduce, worked_example_three_greys_into_two)
{
    // (0 * 2 + 90 * 1 + 1) / 3 = 30 and (90 * 1 + 255 * 2 + 1) / 3 = 200.
    for (const reduce_kernel& k : reduce_kernels) {
        SCOPED_TRACE(k.name);
        picture source = grey_row(k.source_bytes, {0, 90, 255});
        picture destination(k.destination_bytes, 2, 1);
        k.run(destination.view(), 0, 0, 2, 1, source.view(), 3, 1);
        for (int c = 0; c < 3; ++c) {
            EXPECT_EQ(destination.at(0, 0)[c], 30);
            EXPECT_EQ(destination.at(1, 0)[c], 200);
        }
        if (k.destination_bytes == 4) {
            EXPECT_EQ(destination.at(0, 0)[3], 255);
            EXPECT_EQ(destination.at(1, 0)[3], 255);
        }
    }
}

TEST(reduce, two_by_two_into_one_is_the_rounded_mean_of_four)
{
    struct row {
        std::array<uint8_t, 4> values;
        uint8_t mean;  // (sum + 2) / 4
    };
    const row rows[] = {
        {{0, 0, 0, 1}, 0},         // a quarter rounds down
        {{0, 0, 1, 1}, 1},         // a half rounds up
        {{0, 1, 1, 1}, 1},
        {{1, 2, 3, 4}, 3},         // 2.5
        {{255, 255, 255, 254}, 255},
        {{255, 255, 255, 255}, 255},
        {{7, 200, 13, 99}, 80},    // 79.75
    };
    for (const reduce_kernel& k : reduce_kernels) {
        for (const row& r : rows) {
            SCOPED_TRACE(testing::Message() << k.name << " mean " << int(r.mean));
            picture source(k.source_bytes, 2, 2);
            for (int n = 0; n < 4; ++n) {
                uint8_t* p = source.at(n % 2, n / 2);
                std::fill_n(p, 3, r.values[n]);
                if (k.source_bytes == 4)
                    p[3] = 255;
            }
            picture destination(k.destination_bytes, 1, 1);
            k.run(destination.view(), 0, 0, 1, 1, source.view(), 2, 2);
            for (int c = 0; c < 3; ++c)
                EXPECT_EQ(destination.at(0, 0)[c], r.mean);
        }
    }
}

TEST(reduce, translucent_pixels_are_blended_onto_the_destination)
{
    struct row {
        const reduce_kernel& k;
        std::array<uint8_t, 4> background;
        std::array<uint8_t, 4> expected;
    };
    const row rows[] = {
        // onto transparent black: the picture's own colour and alpha, as when it fits
        {reduce_kernels[0], {0, 0, 0, 0}, {200, 100, 50, 128}},
        {reduce_kernels[0], {9, 9, 9, 0}, {200, 100, 50, 128}},
        // onto a partly transparent pixel: every lane blended, alpha too
        {reduce_kernels[0], {0, 0, 0, 1}, {100, 50, 25, 65}},
        // composited over white, the 24-bit background
        {reduce_kernels[2], {255, 255, 255, 0}, {227, 177, 152, 0}},
        {reduce_kernels[0], {255, 255, 255, 255}, {227, 177, 152, 191}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.k.name);
        picture source(4, 2, 2);
        source.fill({200, 100, 50, 128});
        picture destination(r.k.destination_bytes, 1, 1);
        destination.fill(r.background);
        r.k.run(destination.view(), 0, 0, 1, 1, source.view(), 2, 2);
        for (int c = 0; c < r.k.destination_bytes; ++c)
            EXPECT_EQ(destination.at(0, 0)[c], r.expected[c]) << "byte " << c;
    }
}

TEST(reduce, same_size_copies_each_pixel)
{
    std::mt19937_64 random(3);
    for (const reduce_kernel& k : reduce_kernels) {
        for (const uint8_t alpha : {255, 0}) {
            SCOPED_TRACE(testing::Message() << k.name << " alpha " << int(alpha));
            picture source(k.source_bytes, 3, 2, 1);
            source.fill_random(random);
            if (k.source_bytes == 4)
                for (uint32_t n = 0; n < 6; ++n)
                    source.at(n % 3, n / 3)[3] = alpha;
            picture destination(k.destination_bytes, 5, 4);
            destination.fill_random(random);
            if (k.destination_bytes == 4)
                destination.at(2, 3)[3] = 0;  // one transparent pixel under the picture
            const picture before = destination;
            k.run(destination.view(), 1, 2, 3, 2, source.view(), 3, 2);
            for (uint32_t n = 0; n < 6; ++n) {
                const uint32_t x = n % 3, y = n / 3;
                // A transparent source pixel leaves the blending kernels' destination as it was,
                // unless that was transparent too.
                const bool kept = k.blends() && alpha == 0 &&
                                  !(k.destination_bytes == 4 && before.at(x + 1, y + 2)[3] == 0);
                const uint8_t* expected = kept ? before.at(x + 1, y + 2) : source.at(x, y);
                for (int c = 0; c < 3; ++c)
                    EXPECT_EQ(destination.at(x + 1, y + 2)[c], expected[c]) << x << "," << y;
                if (k.destination_bytes == 4) {
                    EXPECT_EQ(destination.at(x + 1, y + 2)[3], k.blends() ? expected[3] : 255);
                }
            }
        }
    }
}

TEST(reduce, zero_size_raises_before_writing)
{
    struct row {
        int32_t dw, dh;
        uint32_t sw, sh;
    };
    const row rows[] = {{0, 1, 2, 2}, {1, 1, 0, 2}, {1, 0, 2, 2}, {1, 1, 2, 0}, {0, 0, 0, 0}};
    std::mt19937_64 random(4);
    for (const reduce_kernel& k : reduce_kernels) {
        for (const row& r : rows) {
            SCOPED_TRACE(testing::Message() << k.name << " " << r.dw << "x" << r.dh << " from " << r.sw << "x" << r.sh);
            picture source(k.source_bytes, 2, 2);
            source.fill_random(random);
            picture destination(k.destination_bytes, 2, 2);
            destination.fill_random(random);
            const picture before = destination;
            int32_t code = 0;
            try {
                k.run(destination.view(), 0, 0, r.dw, r.dh, source.view(), r.sw, r.sh);
            } catch (const vek::integer_division_by_zero_exception& e) {
                code = e.hresult;
            }
            EXPECT_EQ(uint32_t(code), 0xC0000094u);
            EXPECT_TRUE(destination.data == before.data);
        }
    }
}

// Random sizes, most of them sharing no factor, random pixels and alphas, a
// random destination that the rectangle sits inside.
TEST(reduce, matches_the_reference_on_random_sizes)
{
    std::mt19937_64 random(7);
    const auto pick = [&](uint32_t lo, uint32_t hi) { return uint32_t(lo + random() % (hi - lo + 1)); };
    for (int n = 0; n < 400; ++n) {
        uint32_t sw, sh;
        switch (n % 4) {
        case 0:  // long rows: footprints cross the kernels' working chunks
            sw = pick(900, 5000), sh = pick(1, 3);
            break;
        case 1:  // tall columns: hundreds of whole rows under one pixel
            sw = pick(1, 4), sh = pick(250, 1500);
            break;
        default:
            sw = pick(1, 60), sh = pick(1, 60);
        }
        uint32_t dw = pick(1, sw), dh = pick(1, sh);
        switch (n % 7) {
        case 0:  // same width: columns map one to one
            dw = sw;
            break;
        case 1:  // same height
            dh = sh;
            break;
        case 2:
            dw = 1, dh = 1;
            break;
        case 3:  // one pixel fewer: every footprint straddles a border
            dw = std::max(1u, sw - 1), dh = std::max(1u, sh - 1);
            break;
        }
        const reduce_kernel& k = reduce_kernels[n % 4];
        picture source(k.source_bytes, sw, sh, pick(0, 2));
        source.fill_random(random);
        if (n % 3 == 0 && k.source_bytes == 4)  // opaque pictures too
            for (uint32_t y = 0; y < sh; ++y)
                for (uint32_t x = 0; x < sw; ++x)
                    source.at(x, y)[3] = 255;
        const int32_t dx = int32_t(pick(0, 3)), dy = int32_t(pick(0, 3));
        picture destination(k.destination_bytes, dw + dx + pick(0, 3), dh + dy + pick(0, 2), pick(0, 2));
        destination.fill_random(random);
        if (n % 5 == 0)  // the transparent background a 32-bit thumbnail starts from
            std::fill(destination.data.begin(), destination.data.end(), uint8_t(0));
        check_against_reference(k, source, reference_grid(source, dw, dh), destination, dx, dy, dw, dh);
        if (HasFailure())
            return;
    }
}

// Footprints of 2^24 sub-units and more (sizes that share no factor with the
// destination's): the means stay exact, and an opaque picture stays opaque.
TEST(reduce, large_footprints_keep_exact_means)
{
    struct row {
        uint32_t sw, sh, dw, dh;
    };
    const row rows[] = {
        {4099, 4097, 7, 5},   // area 4099 * 4097 > 2^24
        {1, 16843011, 1, 2},  // a column sum beyond 32 bits
    };
    std::mt19937_64 random(9);
    for (const row& r : rows) {
        for (const int bytes : {4, 3}) {
            picture source(bytes, r.sw, r.sh);
            source.fill_random(random);
            const mean_grid means = reference_grid(source, r.dw, r.dh);
            for (const reduce_kernel& k : reduce_kernels) {
                if (k.source_bytes != bytes)
                    continue;
                picture destination(k.destination_bytes, r.dw + 1, r.dh + 1);
                destination.fill_random(random);
                check_against_reference(k, source, means, destination, 1, 0, r.dw, r.dh);
            }
            source.fill({10, 20, 30, 255});
            for (const reduce_kernel& k : reduce_kernels) {
                if (k.source_bytes != bytes)
                    continue;
                SCOPED_TRACE(testing::Message() << k.name << " uniform " << r.sw << "x" << r.sh);
                picture destination(k.destination_bytes, r.dw, r.dh);
                k.run(destination.view(), 0, 0, int32_t(r.dw), int32_t(r.dh), source.view(), r.sw, r.sh);
                for (uint32_t y = 0; y < r.dh; ++y)
                    for (uint32_t x = 0; x < r.dw; ++x) {
                        const uint8_t* p = destination.at(x, y);
                        EXPECT_EQ(p[0], 10);
                        EXPECT_EQ(p[1], 20);
                        EXPECT_EQ(p[2], 30);
                        if (k.destination_bytes == 4) {
                            EXPECT_EQ(p[3], 255);
                        }
                    }
            }
        }
    }
}

}  // namespace
