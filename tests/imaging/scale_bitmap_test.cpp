#include "imaging/scale_bitmap.h"

#include "picture_support.h"
#include "tests/imaging/fit_cases.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// A bitmap of one colour, made without a per-pixel table so large sources
// stay cheap.
HBITMAP filled_dib(int width, int height, int bit_count, uint32_t colour)
{
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = WORD(bit_count);
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (bitmap == nullptr)
        return nullptr;
    const size_t stride = bit_count == 32 ? 4 * size_t(width) : (3 * size_t(width) + 3) & ~size_t(3);
    uint8_t* row = static_cast<uint8_t*>(bits);
    const size_t bytes = size_t(bit_count / 8);
    for (int x = 0; x < width; ++x)
        for (size_t i = 0; i < bytes; ++i)
            row[size_t(x) * bytes + i] = uint8_t(colour >> (8 * i));
    for (int y = 1; y < height; ++y)
        std::memcpy(row + size_t(y) * stride, row, stride);
    return bitmap;
}

// The rectangle of memory positions (rows counted from the bottom) whose
// pixels differ from the background.
struct drawn_rect {
    int dx;
    int dy;
    int dw;
    int dh;
};

drawn_rect drawn_area(HBITMAP bitmap, uint32_t background)
{
    const dib_facts facts = dib_of(bitmap);
    int left = facts.width;
    int right = -1;
    int bottom = facts.height;
    int top = -1;
    for (int y = 0; y < facts.height; ++y)
        for (int x = 0; x < facts.width; ++x) {
            const int row = facts.height - 1 - y;
            if (pixel_at(bitmap, x, y) != background) {
                left = x < left ? x : left;
                right = x > right ? x : right;
                bottom = row < bottom ? row : bottom;
                top = row > top ? row : top;
            }
        }
    if (right < 0)
        return {0, 0, 0, 0};
    return {left, bottom, right - left + 1, top - bottom + 1};
}

// Every placement of the fit's table whose pictures are small enough to make,
// drawn: the picture covers exactly the fitted rectangle.
TEST(scale_bitmap, fits_pictures_centred_in_the_box)
{
    const uint32_t colour = bgra(10, 20, 30, 0);
    int drawn = 0;
    for (const fit_case& c : fit_cases()) {
        if (!c.new_bitmap || c.sw > 5000 || c.sh > 5000)
            continue;
        SCOPED_TRACE(testing::Message() << c.sw << " x " << c.sh << " into " << c.cx << " x " << c.cy);
        HBITMAP source = filled_dib(c.sw, c.sh, 24, colour);
        ASSERT_NE(source, nullptr);
        HBITMAP result = scale_bitmap(source, {c.cx, c.cy}, 24);
        ASSERT_NE(result, source);
        const dib_facts facts = dib_of(result);
        EXPECT_EQ(facts.width, c.cx);
        EXPECT_EQ(facts.height, c.cy);
        EXPECT_EQ(facts.bit_count, 24);
        const drawn_rect got = drawn_area(result, bgra(255, 255, 255, 0));
        EXPECT_EQ(got.dx, c.dx);
        EXPECT_EQ(got.dy, c.dy);
        EXPECT_EQ(got.dw, c.dw);
        EXPECT_EQ(got.dh, c.dh);
        // Inside the picture every pixel is the source's colour.
        EXPECT_EQ(pixel_at(result, got.dx + got.dw / 2, c.cy - 1 - (got.dy + got.dh / 2)), colour);
        ++drawn;
        DeleteObject(result);
        DeleteObject(source);
    }
    EXPECT_GE(drawn, 10);
}

TEST(scale_bitmap, hands_back_the_source_when_it_has_nothing_to_do)
{
    struct same_case {
        const char* what;
        int sw;
        int sh;
        int bit_count;
        thumbnail_size box;
        int32_t depth;
    };
    const same_case cases[] = {
        {"exactly the box, 32 bits asked for 24", 256, 256, 32, {256, 256}, 24},
        {"smaller, 24 bits asked for 32", 100, 50, 24, {256, 256}, 32},
        {"smaller in both directions", 3, 2, 24, {4, 3}, 24},
        {"box width 0", 300, 300, 24, {0, 256}, 32},
        {"box height negative", 300, 300, 32, {256, -1}, 32},
        {"depth 0", 300, 300, 24, {256, 256}, 0},
        // Wine refuses a DIB section of 4 GiB; the source comes back.
        {"result cannot be made", 32769, 1, 24, {32768, 32768}, 32},
        // A 24-bit row the kernels cannot address with a 32-bit signed length
        // is refused before any bitmap is made. (Wine also refuses a DIB
        // section of that size; Windows may not.)
        {"24-bit result row over 2^31 - 1 bytes", 3, 2, 24, {800000000, 1}, 24},
    };
    for (const same_case& c : cases) {
        HBITMAP source = filled_dib(c.sw, c.sh, c.bit_count, bgra(1, 2, 3, 4));
        ASSERT_NE(source, nullptr) << c.what;
        EXPECT_EQ(scale_bitmap(source, c.box, c.depth), source) << c.what;
        const dib_facts facts = dib_of(source);
        EXPECT_EQ(facts.width, c.sw);
        EXPECT_EQ(facts.bit_count, c.bit_count);
        EXPECT_EQ(pixel_at(source, 0, 0), bgra(1, 2, 3, c.bit_count == 32 ? 4 : 0)) << c.what;
        DeleteObject(source);
    }
    // Handles that describe no DIB section come back too.
    EXPECT_EQ(scale_bitmap(nullptr, {1, 1}, 32), nullptr);
    HBITMAP not_a_bitmap = reinterpret_cast<HBITMAP>(GetStockObject(WHITE_BRUSH));
    EXPECT_EQ(scale_bitmap(not_a_bitmap, {1, 1}, 32), not_a_bitmap);
}

TEST(scale_bitmap, only_depth_32_gives_32_bits)
{
    const int32_t depths[] = {32, 24, 16, 8, 1, -32};
    for (int32_t depth : depths) {
        HBITMAP source = filled_dib(10, 10, 32, bgra(0, 0, 0, 255));
        HBITMAP result = scale_bitmap(source, {5, 5}, depth);
        ASSERT_NE(result, source);
        EXPECT_EQ(dib_of(result).bit_count, depth == 32 ? 32 : 24) << depth;
        DeleteObject(result);
        DeleteObject(source);
    }
}

// A 4 x 2 source of one colour into a 2 x 2 box: the picture fills memory
// row 0, the margin is memory row 1.
TEST(scale_bitmap, lays_the_picture_over_the_background_of_its_depth)
{
    struct blend_case {
        const char* what;
        int source_bits;
        int32_t depth;
        uint32_t picture;
        uint32_t margin;
    };
    const blend_case cases[] = {
        {"24 to 32: opaque picture, transparent margin", 24, 32, bgra(200, 100, 50, 255), bgra(0, 0, 0, 0)},
        {"32 to 32: over transparent black, its own colour and alpha", 32, 32, bgra(200, 100, 50, 128),
         bgra(0, 0, 0, 0)},
        {"32 to 24: composited over white", 32, 24, bgra(227, 177, 152, 0), bgra(255, 255, 255, 0)},
        {"24 to 24: plain", 24, 24, bgra(200, 100, 50, 0), bgra(255, 255, 255, 0)},
    };
    for (const blend_case& c : cases) {
        SCOPED_TRACE(c.what);
        HBITMAP source = filled_dib(4, 2, c.source_bits, bgra(200, 100, 50, 128));
        HBITMAP result = scale_bitmap(source, {2, 2}, c.depth);
        ASSERT_NE(result, source);
        // Top row (memory row 1) is the margin, bottom row the picture.
        EXPECT_EQ(pixel_at(result, 0, 0), c.margin);
        EXPECT_EQ(pixel_at(result, 1, 0), c.margin);
        EXPECT_EQ(pixel_at(result, 0, 1), c.picture);
        EXPECT_EQ(pixel_at(result, 1, 1), c.picture);
        DeleteObject(result);
        DeleteObject(source);
    }
}

TEST(scale_bitmap, averages_the_source_into_the_result)
{
    // A 24-bit 2 x 2 into 1 x 1: the rounded mean of the four.
    HBITMAP source = make_dib(2, 2, 24, {bgra(0, 10, 255, 0), bgra(1, 20, 255, 0), bgra(2, 30, 0, 0), bgra(4, 41, 0, 0)});
    HBITMAP result = scale_bitmap(source, {1, 1}, 24);
    ASSERT_NE(result, source);
    EXPECT_EQ(pixel_at(result, 0, 0), bgra(2, 25, 128, 0));
    DeleteObject(result);
    DeleteObject(source);

    // Orientation survives: a 2 x 4 source, top half red and bottom half
    // blue, into a 1 x 2 box keeps red on top.
    source = make_dib(2, 4, 32,
                      {bgra(0, 0, 255, 255), bgra(0, 0, 255, 255), bgra(0, 0, 255, 255), bgra(0, 0, 255, 255),
                       bgra(255, 0, 0, 255), bgra(255, 0, 0, 255), bgra(255, 0, 0, 255), bgra(255, 0, 0, 255)});
    result = scale_bitmap(source, {1, 2}, 32);
    ASSERT_NE(result, source);
    EXPECT_EQ(pixel_at(result, 0, 0), bgra(0, 0, 255, 255));
    EXPECT_EQ(pixel_at(result, 0, 1), bgra(255, 0, 0, 255));
    DeleteObject(result);
    DeleteObject(source);
}

TEST(scale_bitmap, backgrounds_cover_the_whole_buffer)
{
    // A 24-bit box 5 pixels wide has one padding byte per row; it is white
    // too. The thin picture takes the middle row's pixels only.
    HBITMAP source = filled_dib(1000, 3, 24, bgra(9, 9, 9, 0));
    HBITMAP result = scale_bitmap(source, {5, 5}, 24);
    ASSERT_NE(result, source);
    const dib_facts facts = dib_of(result);
    for (int i = 0; i < 16 * 5; ++i)
        ASSERT_EQ(facts.pixels[i], i / 16 == 2 && i % 16 < 15 ? 9 : 0xFF) << i;
    DeleteObject(result);

    result = scale_bitmap(source, {5, 5}, 32);
    ASSERT_NE(result, source);
    const dib_facts bgra_facts = dib_of(result);
    for (int i = 0; i < 4 * 5 * 5; ++i)
        ASSERT_EQ(bgra_facts.pixels[i], i / 20 != 2 ? 0 : i % 4 == 3 ? 255 : 9) << i;
    DeleteObject(result);
    DeleteObject(source);
}

TEST(scale_bitmap, a_source_with_no_alpha_leaves_the_picture_area_empty)
{
    // 32 bits: transparent everywhere; over the transparent background the
    // picture keeps its own colour bytes, as it does when it fits.
    HBITMAP source = filled_dib(4, 4, 32, bgra(10, 200, 30, 0));
    HBITMAP result = scale_bitmap(source, {2, 2}, 32);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x)
            EXPECT_EQ(pixel_at(result, x, y), bgra(10, 200, 30, 0)) << x << "," << y;
    DeleteObject(result);
    result = scale_bitmap(source, {2, 2}, 24);
    EXPECT_EQ(drawn_area(result, bgra(255, 255, 255, 0)).dw, 0);
    DeleteObject(result);
    DeleteObject(source);
}

}  // namespace
