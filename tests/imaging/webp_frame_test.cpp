/*
 * Checks vek::webp_frame against libwebp's own decode of WebP files built in memory. A test opens
 * a frame on the file's bytes, reads the canvas size and bytes per pixel, then decodes at a chosen
 * size against a decode_account and compares the rows. The scaled tests take that size from
 * webp_decode_size and pass both decodes through the same row_reducer, so that libwebp's scaling
 * is what differs. The last tests hold the decoder to its memory charges and to refusing damaged
 * input.
 */
#include "imaging/webp_frame.h"

#include "imaging/admit_picture.h"
#include "imaging/memory_byte_source.h"
#include "imaging/row_reducer.h"
#include "imaging/thumbnail_fit.h"
#include "tests/imaging/webp_fixtures.h"
#include "tests/support/malloc_peak.h"

#include <gtest/gtest.h>
#include <webp/decode.h>

#include <cstdlib>

namespace {

using namespace webp_testing;

// libwebp's own decode of the whole file, B, G, R(, A).
bytes libwebp_rows(const bytes& file, bool alpha)
{
    int w = 0, h = 0;
    // The file must be a still picture that libwebp can decode: these calls give null for an
    // animation, and the pointer is read just below.
    uint8_t* p = alpha ? WebPDecodeBGRA(file.data(), file.size(), &w, &h)
                       : WebPDecodeBGR(file.data(), file.size(), &w, &h);
    // The rows are packed without padding, so 37 x 21 in BGR is 37 * 21 * 3 = 2331 bytes. Widening
    // w first keeps the product in size_t.
    bytes rows(p, p + size_t(w) * h * (alpha ? 4 : 3));
    // libwebp allocated the pixels, so its own free releases them, after the copy is made.
    WebPFree(p);
    return rows;
}

// The stride is part of what is compared: 37 pixels of three bytes are 111, and a stride padded to
// 112 would make the copy longer than libwebp_rows and fail the equality.
bytes rows_of(const vek::webp_frame& f) { return bytes(f.rows(), f.rows() + f.stride() * f.height()); }

TEST(webp_frame, decodes_the_picture_whole_as_libwebp_does)
{
    struct row {
        const char* what;
        bytes file;
        // Four when the file has alpha; it also chooses BGRA or BGR for the reference decode.
        unsigned bytes_per_pixel;
    };
    const row rows[] = {
        {"lossy", encoded(37, 21, false, false), 3},
        {"lossy with alpha", encoded(37, 21, true, false), 4},
        {"lossless with alpha", encoded(37, 21, true, true), 4},
        {"lossless without", encoded(37, 21, false, true), 3},
        {"1 x 1", encoded(1, 1, false, false), 3},
    };
    for (const row& r : rows) {
        // A fresh frame and account for each file, so neither rows nor charges carry over from the
        // one before.
        vek::webp_frame frame;
        ASSERT_TRUE(frame.open(r.file.data(), r.file.size())) << r.what;
        EXPECT_EQ(frame.bytes_per_pixel(), r.bytes_per_pixel) << r.what;
        vek::decode_account account;
        ASSERT_TRUE(frame.decode(frame.canvas_width(), frame.canvas_height(), account)) << r.what;
        EXPECT_EQ(rows_of(frame), libwebp_rows(r.file, r.bytes_per_pixel == 4)) << r.what;
        // A lower bound, as decode may charge for more than the rows. At 37 x 21 with alpha the
        // rows alone are 37 * 4 * 21 = 3108 bytes.
        EXPECT_GE(account.held(), uint64_t(frame.stride()) * frame.height()) << r.what;
    }
}

TEST(webp_frame, the_decode_size_is_the_smallest_of_the_aspect_that_covers_the_rectangle)
{
    struct row {
        uint32_t width, height, dw, dh;
        vek::picture_size size;
    };
    // The side that needs the larger scale decides. For 6000 x 4000 in 256 x 170, a height of 170
    // would give a width of 255, too narrow, so the width decides. For 3000 x 2 in 256 x 1, a
    // width of 256 would leave a sixth of a row, so the height decides and the width is 1500. A
    // rectangle larger than the picture gives the picture's own size.
    const row rows[] = {
        {6000, 4000, 256, 170, {256, 171}},  // 170.67 rounded up
        {4000, 6000, 170, 256, {171, 256}},
        {600, 600, 256, 256, {256, 256}},
        // A side kept at one pixel is no reduction of it: the aspect keeps
        // the other whole too.
        {1, 300, 1, 256, {1, 300}},
        {3000, 1, 256, 1, {3000, 1}},
        {3000, 2, 256, 1, {1500, 1}},
        {100, 80, 100, 80, {100, 80}},  // no reduction
        {100, 80, 120, 90, {100, 80}},
    };
    for (const row& r : rows) {
        const vek::picture_size s = vek::webp_decode_size(r.width, r.height, r.dw, r.dh);
        EXPECT_EQ(s.width, r.size.width) << r.width << " x " << r.height;
        EXPECT_EQ(s.height, r.size.height) << r.width << " x " << r.height;
    }
}

// The kernels' thumbnail of the rows, in a 24-bit box.
bytes thumbnail_of(const bytes& rows, unsigned bpp, uint32_t width, uint32_t height, const vek::thumbnail_fit& fit,
                   thumbnail_size box)
{
    // Rows of the box are padded to four bytes: 64 pixels take 192 as they are, 65 would take 195
    // and be rounded up to 196.
    const int32_t stride = (box.cx * 3 + 3) & ~3;
    // Both thumbnails start from the same fill, so bytes the reducer leaves alone, such as those
    // outside the fitted rectangle, compare equal.
    bytes out(size_t(stride) * box.cy, 0xFF);
    const vek::pixel_view to = {out.data(), box.cx, box.cy, stride};
    vek::row_reducer reducer(to, 3, fit.dx, fit.dy, fit.dw, fit.dh, int(bpp), width, height);
    // The source stride is width * bpp, so the rows must be packed. They all go in with one call.
    reducer.add_rows(rows.data(), ptrdiff_t(width) * bpp, height);
    return out;
}

TEST(webp_frame, a_scaled_decode_gives_the_thumbnail_of_the_whole_one)
{
    const thumbnail_size box = {64, 64};
    for (const bool lossless : {false, true}) {
        const bytes file = encoded(600, 400, false, lossless);
        const vek::thumbnail_fit fit = vek::fit_thumbnail(600, 400, box, 24);
        vek::webp_frame frame;
        ASSERT_TRUE(frame.open(file.data(), file.size()));
        // At the box's width of 64 the height is 400 * 64 / 600 = 42.67, rounded up to the 43
        // expected below.
        const vek::picture_size at = vek::webp_decode_size(600, 400, uint32_t(fit.dw), uint32_t(fit.dh));
        vek::decode_account account;
        ASSERT_TRUE(frame.decode(at.width, at.height, account));
        EXPECT_EQ(frame.width(), 64u);
        EXPECT_EQ(frame.height(), 43u);
        // The 64 x 43 rows are reduced once more into the same fit as the whole picture's, since
        // the decode size may exceed the rectangle by a fraction of a pixel.
        const bytes scaled = thumbnail_of(rows_of(frame), 3, frame.width(), frame.height(), fit, box);
        const bytes whole = thumbnail_of(libwebp_rows(file, false), 3, 600, 400, fit, box);
        ASSERT_EQ(scaled.size(), whole.size());
        uint64_t difference = 0;
        for (size_t i = 0; i < scaled.size(); ++i)
            difference += uint64_t(std::abs(int(scaled[i]) - int(whole[i])));
        // The mean difference of a byte, out of 255. The box has 64 * 3 * 64 = 12288 bytes, so the
        // differences must add up to less than 36864. The margins count in the mean too.
        EXPECT_LT(double(difference) / double(scaled.size()), 3.0) << lossless;
    }
}

TEST(webp_frame, an_animation_gives_its_first_frame_where_it_lies_on_a_transparent_canvas)
{
    const bytes first = encoded(8, 6, false, true);
    const bytes second = encoded(20, 10, false, true);
    // The first frame is 8 x 6 at (4, 2). The second covers the whole canvas, so drawing it by
    // mistake would show at once.
    const bytes file = animation(20, 10, {{4, 2, 8, 6, image_chunks(first)}, {0, 0, 20, 10, image_chunks(second)}});
    vek::webp_frame frame;
    ASSERT_TRUE(frame.open(file.data(), file.size()));
    EXPECT_EQ(frame.canvas_width(), 20u);
    EXPECT_EQ(frame.canvas_height(), 10u);
    // Neither frame has alpha, yet the rows need it for the canvas around the first one.
    EXPECT_EQ(frame.bytes_per_pixel(), 4u);
    vek::decode_account account;
    ASSERT_TRUE(frame.decode(20, 10, account));
    // Read as BGRA although the source is opaque, to have the same four bytes a pixel as the
    // canvas.
    const bytes own = libwebp_rows(first, true);
    for (uint32_t y = 0; y < 10; ++y)
        for (uint32_t x = 0; x < 20; ++x) {
            const uint8_t* p = frame.rows() + y * frame.stride() + x * 4;
            const bool inside = x >= 4 && x < 12 && y >= 2 && y < 8;
            // Canvas coordinates are moved to the frame's own: pixel (5, 3) is at ((3 - 2) * 8 +
            // 1) * 4 = 36 in its rows.
            const uint8_t* want = inside ? &own[((y - 2) * 8 + (x - 4)) * 4] : nullptr;
            for (int c = 0; c < 4; ++c)
                ASSERT_EQ(p[c], want != nullptr ? want[c] : 0) << x << ", " << y;
        }
    // Halved, the frame covers its rectangle halved.
    ASSERT_TRUE(frame.decode(10, 5, account));
    // The frame now covers x 2 to 5 and y 1 to 3. The alpha of (0, 0) and (9, 4) must be clear and
    // that of (3, 2) opaque. This also shows that an open frame can be decoded again at another
    // size.
    EXPECT_EQ(frame.rows()[(0 * 10 + 0) * 4 + 3], 0);
    EXPECT_EQ(frame.rows()[(2 * 10 + 3) * 4 + 3], 255);
    EXPECT_EQ(frame.rows()[(4 * 10 + 9) * 4 + 3], 0);
}

TEST(webp_frame, the_rows_are_charged_before_they_are_made)
{
    const bytes file = encoded(64, 64, true, false);
    vek::webp_frame frame;
    ASSERT_TRUE(frame.open(file.data(), file.size()));
    vek::decode_account account;
    // Leaves 64 * 64 * 4 = 16384 bytes up to the floor, the size of the whole picture's rows.
    ASSERT_TRUE(account.admit(0, vek::decode_account::floor - 64 * 64 * 4));
    EXPECT_FALSE(frame.decode(64, 64, account));
    // A refused decode leaves no rows behind and, as the next line checks, no charge.
    EXPECT_EQ(frame.rows(), nullptr);
    EXPECT_EQ(account.held(), vek::decode_account::floor - 64 * 64 * 4);
    // The refusal does not spoil the frame: at 32 x 32 the rows take 4096 bytes and fit.
    EXPECT_TRUE(frame.decode(32, 32, account));
}

TEST(webp_frame, bytes_libwebp_cannot_read_are_refused)
{
    const bytes lossy = encoded(16, 16, false, false);
    // Nothing at all, a RIFF header one byte short of its 12, the headers of a plain lossy file
    // without their data (12 + 8 + 10 bytes), and all but the last byte.
    for (size_t cut : {size_t(0), size_t(11), size_t(30), lossy.size() - 1}) {
        vek::webp_frame frame;
        vek::decode_account account;
        const bool opened = frame.open(lossy.data(), cut);
        // Either step may refuse: a cut file can still open on its headers, and then the decode
        // has to fail.
        EXPECT_FALSE(opened && frame.decode(16, 16, account)) << cut;
    }
}

// What libwebp allocates at its peak, decoding whole or scaled, is within
// what the header charged (less the file's bytes, which are the caller's
// here) and the rows.
TEST(webp_frame, libwebp_holds_no_more_than_it_was_charged)
{
    if (!malloc_peak::available())
        GTEST_SKIP() << "mallocs are counted under the address sanitizer only";
    const bytes lossless = encoded(300, 200, true, true);
    struct row {
        const char* what;
        bytes file;
    };
    // The wide pictures weigh the buffers that grow with the width rather than the area. The
    // Huffman groups weigh tables that the picture's size does not foretell.
    const row rows[] = {
        {"lossy", encoded(300, 200, false, false)},
        {"lossy with alpha", encoded(300, 200, true, false)},
        {"lossless with alpha", lossless},
        {"1 x 1", encoded(1, 1, true, true)},
        {"lossy, wide", encoded(4000, 40, false, false)},
        {"lossy with alpha, wide", encoded(4000, 40, true, false)},
        {"1,200 Huffman groups", vp8l_groups(256, 256, 1200)},
        {"an animation", animation(400, 300, {{10, 10, 300, 200, image_chunks(lossless)},
                                              {0, 0, 300, 200, image_chunks(lossless)}})},
        {"an animation of lossy frames with alpha",
         animation(400, 300, {{10, 10, 300, 200, image_chunks(encoded(300, 200, true, false))},
                              {0, 0, 300, 200, image_chunks(lossless)}})},
    };
    for (const row& r : rows) {
        vek::memory_byte_source source(r.file.data(), r.file.size());
        vek::decode_account account;
        vek::picture_header header;
        ASSERT_TRUE(vek::admit_picture(account, source, r.file.size(), vek::max_header_walk, header)) << r.what;
        for (const bool scaled : {false, true}) {
            // Taken after the header's charge and anew for each decode, so that the difference
            // below is what this decode added.
            const uint64_t before = account.held();
            malloc_peak::start();
            {
                vek::webp_frame frame;
                ASSERT_TRUE(frame.open(r.file.data(), r.file.size())) << r.what;
                const uint32_t w = frame.canvas_width(), h = frame.canvas_height();
                // A quarter, rounded up so that no side becomes zero: 300 x 200 gives 75 x 50, and
                // 1 x 1 stays 1 x 1.
                ASSERT_TRUE(frame.decode(scaled ? (w + 3) / 4 : w, scaled ? (h + 3) / 4 : h, account)) << r.what;
            }
            const uint64_t peak = malloc_peak::stop();
            // A peak of zero would mean that nothing was counted, and the bound below would then
            // pass without proving anything.
            EXPECT_GT(peak, 0u) << r.what;
            // The file's bytes were allocated before counting began, so they are taken out of
            // held_bytes.
            EXPECT_LE(peak, header.held_bytes - r.file.size() + (account.held() - before))
                << r.what << (scaled ? ", scaled" : ", whole");
        }
    }
}

}  // namespace
